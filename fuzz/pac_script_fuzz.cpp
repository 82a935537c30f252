// Proxy auto-configuration scripts: the input is the script, run with a budget of 100 ms and
// 8 MiB and asked for one URL. Every outcome is fine except a crash, a leak past the budget or a
// run that the budget does not end. Names are never looked up (the resolver fails them).
#include <stddef.h>
#include <stdint.h>

#include "quorin/platform/posix/faults.h"
#include "quorin/platform/posix/pac_engine.h"

using namespace quorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        posix::injectFault(posix::FaultPoint::Resolve, win32::WSAHOST_NOT_FOUND, 0, posix::FaultForever);
        return true;
    }();
    (void)ready;
    char answer[256], detail[256];
    posix::evaluateProxyScript(reinterpret_cast<const char*>(data), size, "http://www.example.test/a?b",
                               "www.example.test", 100, 8 << 20, answer, sizeof answer, detail, sizeof detail);
    return 0;
}
