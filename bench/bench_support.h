// What the benchmark programs share: the system allocator for the peers.
//
// Every program links the library, whose operator new (the Local heap) replaces the global one, so
// a peer's std::set or std::vector with the default allocator would pay the library's heap. A
// peer's user has the C library's malloc behind operator new; SystemAllocator gives a peer exactly
// that, and counts the calls and bytes while `counting` is set (the peers' side of the heap
// counters).
#pragma once

#include <cstdlib>
#include <new>
#include <string>

namespace bench {

struct SystemHeapCounters {
    unsigned long long calls = 0;
    unsigned long long bytes = 0;
};

inline SystemHeapCounters& systemHeap() {
    static SystemHeapCounters counters;
    return counters;
}

template <typename T>
struct SystemAllocator {
    typedef T value_type;
    SystemAllocator() = default;
    template <typename U>
    SystemAllocator(const SystemAllocator<U>&) {}
    T* allocate(size_t n) {
        void* block = std::malloc(n * sizeof(T));
        if (!block) throw std::bad_alloc();
        ++systemHeap().calls;
        systemHeap().bytes += n * sizeof(T);
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) { std::free(block); }
    template <typename U>
    bool operator==(const SystemAllocator<U>&) const { return true; }
    template <typename U>
    bool operator!=(const SystemAllocator<U>&) const { return false; }
};

typedef std::basic_string<char, std::char_traits<char>, SystemAllocator<char>> SystemString;
typedef std::basic_string<char16_t, std::char_traits<char16_t>, SystemAllocator<char16_t>> SystemU16String;

}  // namespace bench
