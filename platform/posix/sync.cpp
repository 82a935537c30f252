// Critical sections over pthread mutexes. The mutex lives inside the caller's CRITICAL_SECTION, so a
// section needs no allocation and cannot fail to initialise for want of memory. Windows critical
// sections may be entered again by their owner, so the mutex is a recursive one.
#include <new>

#include <pthread.h>

#include "quorin/platform/win32.h"

namespace quorin {
namespace win32 {

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION),
              "a pthread mutex fits in a CRITICAL_SECTION");
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION),
              "a CRITICAL_SECTION is aligned for a pthread mutex");

namespace {

pthread_mutex_t* mutexOf(CRITICAL_SECTION* section) {
    return reinterpret_cast<pthread_mutex_t*>(section);
}

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(new (section) pthread_mutex_t, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_lock(mutexOf(section)); }

void LeaveCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_unlock(mutexOf(section)); }

void DeleteCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_destroy(mutexOf(section)); }

}  // namespace win32
}  // namespace quorin
