// The library's entry point and the order of its static objects (frame/static_objects.cpp).
//
// At load the static objects are built in a fixed order, then the entry point records the library's
// own module as the message module and the language-module search may replace it. At unload the
// static objects are destroyed in the reverse order. Nothing of the library may be used after that.
#pragma once

#include "quorin/core/types.h"
#include "quorin/platform/win32.h"

// The entry point: the one export by name. On process attach it chooses the message module; for
// every other reason it does nothing. Always returns TRUE.
extern "C" quorin::win32::BOOL WINAPI DllMain(quorin::win32::HINSTANCE instance,
                                              quorin::win32::DWORD reason, void* reserved);

namespace quorin {

// Slots of the static objects, in the order they are built at load.
enum StaticSlot : u32 {
    SlotSharedStringTable = 1,
    SlotTickConstants = 2,
    SlotFileLayerSettings = 3,
    SlotWinInetBinding = 4,
    SlotNullProgressListener = 5,
    SlotWinSockStartup = 6,
    SlotUrlTable = 7,
};

// Tells an observer that a static object was built or destroyed. The observer is a function that
// the host program exports by the name "quorinLifecycleEvent" (void(unsigned slot, int built));
// programs that do not export it see nothing. Used by the tests of the load order.
void reportLifecycle(u32 slot, bool built);

// On the builds where the library is linked into a program rather than loaded as a DLL, the last
// static object calls this to run what the system's loader would: DllMain with process attach.
void startLinkedLibrary();

}  // namespace quorin
