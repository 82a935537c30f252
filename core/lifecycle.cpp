/*
 * Holds the message module handle, zero until set, and the prefix.
 */
#include "quorin/core/lifecycle.h"

namespace quorin {

HMODULE messageModule = 0;
const char LanguageModulePrefix[] = "QS";

}  // namespace quorin
