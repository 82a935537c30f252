// The library's static objects, in the one order in which they are built at load. They are defined
// in this single translation unit because only within one unit does the language fix the order of
// construction; the runtime destroys them in the reverse order at unload.
//
// Each slot is followed by a marker that reports the slot to a lifecycle observer (tests watch the
// order through it); a marker is built right after its object and destroyed right before it.
#include "quorin/core/data_objects.h"
#include "quorin/core/shared_string.h"
#include "quorin/frame/entry_point.h"
#include "quorin/fs/file_layer.h"
#include "quorin/http/progress_listener.h"
#include "quorin/http/wininet_binding.h"
#include "quorin/net/winsock_startup.h"
#include "quorin/url/url.h"

namespace quorin {
namespace {

struct SlotMarker {
    explicit SlotMarker(u32 slot) : slot(slot) { reportLifecycle(slot, true); }
    ~SlotMarker() { reportLifecycle(slot, false); }
    u32 slot;
};

}  // namespace

// 1: the shared-string intern table. As the first ordered table it also creates the container lock
// that every ordered table shares; the last table destroyed, normally this one, deletes it.
SharedStringTable sharedStringTable;
static SlotMarker sharedStringTableMarker(SlotSharedStringTable);

// 2: the tick constants. They are constants, initialised before any code runs, so their slot has
// nothing to build; the marker keeps the order visible.
static SlotMarker tickConstantsMarker(SlotTickConstants);

// 3: the file layer's settings: the code page of file names and whether the system is NT.
// Computed once; nothing to destroy.
FileApiMode fileApiMode;
static SlotMarker fileApiModeMarker(SlotFileLayerSettings);

// 4: the WinINet binding: WININET loaded by name and its entry points looked up; the module is
// freed at unload.
WinInetApi winInetApi;
static SlotMarker winInetApiMarker(SlotWinInetBinding);

// 5: the do-nothing progress listener that the HTTP transports use when a caller passes none.
// Stateless; nothing to destroy.
NullProgressListener nullProgressListener;
static SlotMarker nullProgressListenerMarker(SlotNullProgressListener);

// 6: WinSock, started for the library's lifetime.
WinSockStartup WinSockData;
static SlotMarker winSockMarker(SlotWinSockStartup);

// 7: the URL intern table, built last and destroyed first, while the container lock exists.
UrlInternTable urlInternTable;
static SlotMarker urlTableMarker(SlotUrlTable);

#if !defined(QUORIN_PRODUCT_DLL)
// Linked into a program: run the loader's part, the entry point with process attach, now that every
// static object exists.
namespace {
struct LinkedLibraryStart {
    LinkedLibraryStart() { startLinkedLibrary(); }
};
LinkedLibraryStart linkedLibraryStart;
}  // namespace
#endif

}  // namespace quorin
