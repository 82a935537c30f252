/*
 * Forwards static-object build and destroy events to an optional host-program export, and on
 * process attach settles which module supplies error texts.
 */
#include "quorin/frame/entry_point.h"

#include "quorin/core/lifecycle.h"
#include "quorin/errors/message_module.h"

namespace quorin {

void reportLifecycle(u32 slot, bool built) {
    typedef void (*Observer)(unsigned slot, int built);
    DWORD lastError = GetLastError();  // looking the observer up must not disturb the caller
    HMODULE program = GetModuleHandleA(0);
    Observer observer =
        program ? reinterpret_cast<Observer>(reinterpret_cast<void*>(
                      GetProcAddress(program, "quorinLifecycleEvent")))
                : 0;
    if (observer) observer(slot, built ? 1 : 0);
    // Also undoes whatever the observer, or a failed lookup, left as last error.
    SetLastError(lastError);
}

}  // namespace quorin

extern "C" quorin::BOOL WINAPI DllMain(quorin::HINSTANCE instance, quorin::DWORD reason, void*) {
    if (reason == quorin::DLL_PROCESS_ATTACH) {
        // Set before the search, which keeps this module when no language file loads.
        quorin::messageModule = instance;
        quorin::selectMessageModule(quorin::LanguageModulePrefix);
    }
    return quorin::TRUE;
}
