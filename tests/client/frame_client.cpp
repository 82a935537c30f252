// The client suite's frame checks: the allocation functions and the data objects, bound by ordinal.
#include "tests/client/client.h"

extern "C" int __cdecl memcmp(const void* a, const void* b, unsigned n);

namespace {

typedef void* (*MemAlloc)(unsigned size);
typedef void* (*MemCalloc)(unsigned count, unsigned size);
typedef void* (*MemRealloc)(void* block, unsigned size);
typedef void* (*MemFree)(void* block);

void allocationFunctions() {
    MemAlloc memAlloc = client::bind<MemAlloc>(292);
    MemCalloc memCalloc = client::bind<MemCalloc>(290);
    MemRealloc memRealloc = client::bind<MemRealloc>(293);
    MemFree memFree = client::bind<MemFree>(291);
    CHECK(memAlloc && memCalloc && memRealloc && memFree);
    if (!(memAlloc && memCalloc && memRealloc && memFree)) return;

    // 4 elements of 8 bytes: the 32 bytes that the loop and the size check below go through.
    unsigned char* zeros = static_cast<unsigned char*>(memCalloc(4, 8));
    CHECK(zeros != 0);
    bool allZero = true;
    for (int i = 0; i < 32; ++i) allZero = allZero && zeros[i] == 0;
    CHECK(allZero);
    // At least 32, not exactly, since the heap may round a block up.
    CHECK(quorin::LocalSize(zeros) >= 32);  // a block of the process's Local heap
    // Null is the result for a block that was freed, as with LocalFree.
    CHECK(memFree(zeros) == 0);

    char* block = static_cast<char*>(memAlloc(4));
    CHECK(block != 0);
    for (int i = 0; i < 4; ++i) block[i] = static_cast<char>('a' + i);
    // From 4 bytes to 1 MB, so the block may well move: from here on grown is the pointer to use,
    // and the first four bytes must have come along.
    char* grown = static_cast<char*>(memRealloc(block, 1 << 20));
    CHECK(grown != 0 && memcmp(grown, "abcd", 4) == 0);
    // A block the client got from the library is freed by the client's own LocalFree, too.
    CHECK(quorin::LocalFree(grown) == 0);

    // Freeing null is allowed and gives null, too.
    CHECK(memFree(0) == 0);
    CHECK(memRealloc(memAlloc(8), 0x7FFFFFF0u) == 0);  // exhaustion: null, nothing thrown
}

void dataObjects() {
    // An ordinal of exported data yields the address of the variable, so each value is read
    // through the pointer.
    const long long* perSecond = static_cast<const long long*>(client::ordinal(127));
    const long long* perMinute = static_cast<const long long*>(client::ordinal(118));
    const long long* perHour = static_cast<const long long*>(client::ordinal(107));
    const long long* perDay = static_cast<const long long*>(client::ordinal(84));
    // Ticks of 100 ns: 10,000,000 a second, then times 60, 60 and 24 for the minute, hour and day.
    CHECK(perSecond && *perSecond == 10000000LL);
    CHECK(perMinute && *perMinute == 600000000LL);
    CHECK(perHour && *perHour == 36000000000LL);
    CHECK(perDay && *perDay == 864000000000LL);

    const char* hex = static_cast<const char*>(client::ordinal(85));
    CHECK(hex && memcmp(hex, "0123456789ABCDEF", 16) == 0);
    const char* method = static_cast<const char*>(client::ordinal(101));
    // Four bytes take in the terminator, so a longer word that starts with GET would fail.
    CHECK(method && memcmp(method, "GET", 4) == 0);

    // WinSock was started at load with version 1.1.
    const quorin::WSADATA* winsock = static_cast<const quorin::WSADATA*>(client::ordinal(213));
    // The low byte is the major version and the high byte the minor one.
    CHECK(winsock && winsock->wVersion == 0x0101);
}

void entryPointByName() {
    // The decoration is that of __stdcall: 12 is the size in bytes of its three arguments.
    CHECK(quorin::GetProcAddress(client::library(), "_DllMain@12") != 0);
    CHECK(quorin::GetProcAddress(client::library(), "memAlloc") == 0);  // ordinals only
}

}  // namespace

extern "C" int main() {
    CHECK(client::loadLibrary());
    if (!client::library()) return client::finish();
    allocationFunctions();
    dataObjects();
    entryPointByName();
    return client::finish();
}
