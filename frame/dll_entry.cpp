// The product DLL's real entry: what the C runtime's DLL start-up would do around DllMain. On
// process attach the static objects are built first; on detach they are destroyed after DllMain
// has returned.
#include "quorin/frame/entry_point.h"
#include "quorin/frame/msvc_runtime.h"

extern "C" quorin::BOOL WINAPI _DllMainCRTStartup(quorin::HINSTANCE instance, quorin::DWORD reason,
                                                  void* reserved) {
    if (reason == quorin::DLL_PROCESS_ATTACH) quorin::startup::runInitialisers();
    quorin::BOOL result = DllMain(instance, reason, reserved);
    if (reason == quorin::DLL_PROCESS_DETACH) quorin::startup::runExitList();
    return result;
}
