// Heap strings: texts in fixed blocks of the library heap, reassigned in place by the caller.
#include "quorin/core/crt.h"
#include "quorin/core/strings.h"
#include "quorin/platform/win32.h"

namespace quorin {
namespace {

// True when `src` lies inside the live block `old`, which reallocating would free under it.
bool pointsInto(const void* old, const void* src) {
    uintptr_t start = reinterpret_cast<uintptr_t>(old);
    uintptr_t at = reinterpret_cast<uintptr_t>(src);
    return at >= start && at - start < LocalSize(const_cast<void*>(old));
}

template <typename Unit>
Unit* assignUnits(Unit* old, const Unit* src, u32 length) {
    if (!src) {
        if (old) LocalFree(old);
        return nullptr;
    }
    // The heap takes 32-bit sizes: a block that would not fit counts as exhaustion.
    if (length > 0xFFFFFFFFu / sizeof(Unit) - 1) return nullptr;
    u32 bytes = (length + 1) * static_cast<u32>(sizeof(Unit));

    Unit* block;
    bool freeOld = false;
    if (!old) {
        block = static_cast<Unit*>(LocalAlloc(LMEM_FIXED, bytes));
    } else if (pointsInto(old, src)) {
        block = static_cast<Unit*>(LocalAlloc(LMEM_FIXED, bytes));
        freeOld = true;
    } else {
        block = static_cast<Unit*>(LocalReAlloc(old, bytes, LMEM_MOVEABLE));
    }
    if (!block) return nullptr;  // a failed LocalReAlloc leaves `old` as it was
    if (length) memcpy(block, src, length * sizeof(Unit));
    block[length] = 0;
    if (freeOld) LocalFree(old);
    return block;
}

}  // namespace

char* assignText(char* old, const char* src) {
    if (!src) return assignUnits<char>(old, nullptr, 0);
    return assignUnits(old, src, static_cast<u32>(lstrlenA(src)));
}

char* assignTextN(char* old, const char* src, u32 length) { return assignUnits(old, src, length); }

char16_t* assignWide(char16_t* old, const char16_t* src) {
    if (!src) return assignUnits<char16_t>(old, nullptr, 0);
    u32 length = 0;
    while (src[length]) ++length;
    return assignUnits(old, src, length);
}

char16_t* assignWideN(char16_t* old, const char16_t* src, u32 length) {
    return assignUnits(old, src, length);
}

}  // namespace quorin
