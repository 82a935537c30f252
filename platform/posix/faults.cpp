// Fault injection for tests: a small table of armed points and transfer limits behind one mutex,
// with an atomic count of armed points and set limits so that services pay nothing when no test
// has armed anything.
#include "quorin/platform/posix/faults.h"

#include <pthread.h>

namespace quorin {
namespace posix {

namespace {

// The two counters run down in order: passesLeft must reach 0 before failuresLeft is touched. With
// passesLeft 2 and failuresLeft 1, two calls pass, the third fails and the fourth passes again.
struct ArmedFault {
    bool armed;
    DWORD error;
    unsigned passesLeft;
    unsigned failuresLeft;
};

pthread_mutex_t faultLock = PTHREAD_MUTEX_INITIALIZER;
ArmedFault faults[static_cast<int>(FaultPoint::Count)];
unsigned transferLimits[static_cast<int>(FaultPoint::Count)];  // 0: no limit
int armedCount = 0;  // armed faults plus set limits; read without the lock through __atomic_load_n

bool validPoint(int index) { return index >= 0 && index < static_cast<int>(FaultPoint::Count); }

// The caller holds faultLock. Checking `armed` first keeps armedCount exact when an idle entry is
// disarmed.
void disarm(ArmedFault& fault) {
    if (fault.armed) {
        fault.armed = false;
        // The plain read is fine because writers hold faultLock; the store is atomic for
        // takeTransferFault, which reads without it.
        __atomic_store_n(&armedCount, armedCount - 1, __ATOMIC_RELEASE);
    }
}

}  // namespace

// Disarming first means that re-arming a point counts it once, and that `times` of 0 just disarms
// it. An out-of-range point is ignored.
void injectFault(FaultPoint point, DWORD error, unsigned afterCalls, unsigned times) {
    int index = static_cast<int>(point);
    if (!validPoint(index)) return;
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

void limitTransfer(FaultPoint point, unsigned bytes) {
    int index = static_cast<int>(point);
    if (!validPoint(index)) return;
    pthread_mutex_lock(&faultLock);
    // Yields 1, 0 or -1: going from no limit to 200 adds one, 500 to 200 changes nothing, 200 to 0
    // takes one away.
    int change = (bytes != 0) - (transferLimits[index] != 0);
    transferLimits[index] = bytes;
    __atomic_store_n(&armedCount, armedCount + change, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&faultLock);
}

void clearFaults() {
    pthread_mutex_lock(&faultLock);
    for (ArmedFault& fault : faults) disarm(fault);
    for (unsigned& limit : transferLimits) {
        if (limit != 0) {
            limit = 0;
            __atomic_store_n(&armedCount, armedCount - 1, __ATOMIC_RELEASE);
        }
    }
    pthread_mutex_unlock(&faultLock);
}

// The null length leaves any transfer limit unapplied, but the call still uses up a pass or a
// failure.
bool takeFault(FaultPoint point, DWORD* error) {
    return takeTransferFault(point, error, nullptr);
}

bool takeTransferFault(FaultPoint point, DWORD* error, int* length) {
    if (__atomic_load_n(&armedCount, __ATOMIC_ACQUIRE) == 0) return false;
    int index = static_cast<int>(point);
    if (!validPoint(index)) return false;
    bool fail = false;
    pthread_mutex_lock(&faultLock);
    ArmedFault& fault = faults[index];
    if (fault.armed) {
        if (fault.passesLeft > 0) {
            --fault.passesLeft;
        } else {
            fail = true;
            if (error) *error = fault.error;
            // A FaultForever entry is never counted down. Any other disarms itself on its last
            // failure, which lets the lock-free early return work again once nothing else is set.
            if (fault.failuresLeft != FaultForever && --fault.failuresLeft == 0) disarm(fault);
        }
    }
    unsigned limit = transferLimits[index];
    // A failing call leaves *length as it was.
    if (!fail && length && limit != 0 && static_cast<unsigned>(*length) > limit) {
        *length = static_cast<int>(limit);
    }
    pthread_mutex_unlock(&faultLock);
    return fail;
}

}  // namespace posix
}  // namespace quorin
