// The client suite's shared strings: handles in client memory, built, copied, interned and released
// through the ordinals, as the client does.
#include "quorin/core/shared_string.h"
#include "tests/client/client.h"

namespace {

typedef unsigned short Unit;
typedef void* (__thiscall* ConstructFn)(void* self, const char16_t* text);
typedef void (__thiscall* DestroyFn)(void* self);
typedef Unit* (__cdecl* AddRefFn)(Unit* block);
// A SharedString comes back by value through a hidden result pointer, which is also returned.
typedef void* (__cdecl* InternFn)(void* result, const char16_t* text);
typedef void* (__thiscall* TableConstructFn)(void* self);
typedef void (__thiscall* TableDestroyFn)(void* self);

ConstructFn construct;
DestroyFn destroy;
AddRefFn addRef;
InternFn intern;

// The block's text (after its header) is `text`, terminator included.
bool holds(const Unit* block, const char16_t* text) {
    const Unit* units = block + 1;
    for (;; ++units, ++text) {
        if (*units != static_cast<Unit>(*text)) return false;
        if (*text == 0) return true;
    }
}

void constructAndRelease() {
    Unit* handle = 0;  // the handle, one pointer in the client's memory
    CHECK(construct(&handle, u"abc") == &handle);
    CHECK(handle != 0);
    if (!handle) return;
    CHECK(handle[0] == 1);  // one reference, not interned
    CHECK(holds(handle, u"abc"));

    Unit* copy = addRef(handle);  // a copy takes its reference with addRef
    CHECK(copy == handle && handle[0] == 2);
    destroy(&copy);
    CHECK(handle[0] == 1);
    destroy(&handle);

    Unit* null = reinterpret_cast<Unit*>(1);
    construct(&null, 0);
    CHECK(null == 0);
    destroy(&null);  // releasing the null handle does nothing
    CHECK(addRef(0) == 0);
}

void internTwice() {
    Unit* first = 0;
    Unit* second = 0;
    CHECK(intern(&first, u"client text") == &first);
    intern(&second, u"client text");
    CHECK(first != 0 && first == second);
    if (!first) return;
    CHECK(first[0] == (0x8000 | 3));  // interned: the table's reference and two handles
    CHECK(holds(first, u"client text"));
    Unit* block = first;
    destroy(&first);
    destroy(&second);
    CHECK(block[0] == (0x8000 | 1));  // the table keeps the block

    Unit* third = 0;
    intern(&third, u"client text");
    CHECK(third == block);
    Unit* upper = 0;
    intern(&upper, u"CLIENT TEXT");
    CHECK(upper != 0 && upper != block);
    Unit* constructed = 0;
    construct(&constructed, u"client text");
    CHECK(constructed != 0 && constructed != block && constructed[0] == 1);
    destroy(&third);
    destroy(&upper);
    destroy(&constructed);

    Unit* null = reinterpret_cast<Unit*>(1);
    intern(&null, 0);
    CHECK(null == 0);
}

void tableType() {
    TableConstructFn tableConstruct = client::bind<TableConstructFn>(27);
    TableDestroyFn tableDestroy = client::bind<TableDestroyFn>(62);
    CHECK(tableConstruct && tableDestroy);
    if (!tableConstruct || !tableDestroy) return;
    // A second, empty table: built and destroyed beside the library's own, which stays intact.
    alignas(void*) unsigned char storage[sizeof(quorin::SharedStringTable)];
    CHECK(tableConstruct(storage) == storage);
    tableDestroy(storage);
    Unit* again = 0;
    intern(&again, u"client text");
    CHECK(again != 0 && again[0] == (0x8000 | 2));
    destroy(&again);
}

}  // namespace

extern "C" int main() {
    CHECK(client::loadLibrary());
    if (!client::library()) return client::finish();
    construct = client::bind<ConstructFn>(1);
    destroy = client::bind<DestroyFn>(270);
    addRef = client::bind<AddRefFn>(70);
    intern = client::bind<InternFn>(109);
    CHECK(construct && destroy && addRef && intern);
    if (!(construct && destroy && addRef && intern)) return client::finish();
    constructAndRelease();
    internTwice();
    tableType();
    return client::finish();
}
