// Fault injection for tests: a small table of armed points behind one mutex, with an atomic count of
// armed points so that services pay nothing when no test has armed anything.
#include "platform/posix/faults.h"

#include <pthread.h>

namespace quorin {
namespace posix {

namespace {

struct ArmedFault {
    bool armed;
    DWORD error;
    unsigned passesLeft;
    unsigned failuresLeft;
};

pthread_mutex_t faultLock = PTHREAD_MUTEX_INITIALIZER;
ArmedFault faults[static_cast<int>(FaultPoint::Count)];
int armedCount = 0;  // read without the lock through __atomic_load_n

void disarm(ArmedFault& fault) {
    if (fault.armed) {
        fault.armed = false;
        __atomic_store_n(&armedCount, armedCount - 1, __ATOMIC_RELEASE);
    }
}

}  // namespace

void injectFault(FaultPoint point, DWORD error, unsigned afterCalls, unsigned times) {
    int index = static_cast<int>(point);
    if (index < 0 || index >= static_cast<int>(FaultPoint::Count)) return;
    pthread_mutex_lock(&faultLock);
    ArmedFault& fault = faults[index];
    disarm(fault);
    if (times != 0) {
        fault.error = error;
        fault.passesLeft = afterCalls;
        fault.failuresLeft = times;
        fault.armed = true;
        __atomic_store_n(&armedCount, armedCount + 1, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&faultLock);
}

void clearFaults() {
    pthread_mutex_lock(&faultLock);
    for (ArmedFault& fault : faults) disarm(fault);
    pthread_mutex_unlock(&faultLock);
}

bool takeFault(FaultPoint point, DWORD* error) {
    if (__atomic_load_n(&armedCount, __ATOMIC_ACQUIRE) == 0) return false;
    int index = static_cast<int>(point);
    if (index < 0 || index >= static_cast<int>(FaultPoint::Count)) return false;
    bool fail = false;
    pthread_mutex_lock(&faultLock);
    ArmedFault& fault = faults[index];
    if (fault.armed) {
        if (fault.passesLeft > 0) {
            --fault.passesLeft;
        } else {
            fail = true;
            if (error) *error = fault.error;
            if (fault.failuresLeft != FaultForever && --fault.failuresLeft == 0) disarm(fault);
        }
    }
    pthread_mutex_unlock(&faultLock);
    return fail;
}

}  // namespace posix
}  // namespace quorin
