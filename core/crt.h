// The C runtime functions that library code may call. They come from msvcrt.dll on Windows and from
// libc on POSIX; the library declares them itself because it includes no system header.
#pragma once

#include <stdarg.h>
#include <stddef.h>

extern "C" {
void* memcpy(void* dst, const void* src, size_t n);
void* memmove(void* dst, const void* src, size_t n);
void* memset(void* dst, int value, size_t n);
int memcmp(const void* a, const void* b, size_t n);
size_t strlen(const char* text);
int strcmp(const char* a, const char* b);
void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void* realloc(void* block, size_t size);
void free(void* block);
void abort(void);
}
