// Placement new for library sources. Library code includes no standard header, so it declares the
// placement forms itself; only library .cpp files include this (never a public header, which may
// meet <new> in a client's or a test's translation unit).
#pragma once

#include <stddef.h>

inline void* operator new(size_t, void* where) noexcept { return where; }
inline void operator delete(void*, void*) noexcept {}
