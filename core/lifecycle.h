// What the subsystems see of the library's load: the module that error texts come from. The entry
// point and the order of the static objects are the frame's (frame/entry_point.h).
#pragma once

#include "quorin/core/system_types.h"
#include "quorin/core/types.h"

namespace quorin {

// The module whose message table every error text is formatted from: the library itself or a
// language module. Set once at load, read-only afterwards.
extern HMODULE messageModule;

// The two-letter file-name prefix of language modules ("QS0407.DLL", "QSmsg0407.DLL", ...).
extern const char LanguageModulePrefix[];

}  // namespace quorin
