// The choice of the module that error texts come from.
#pragma once

namespace quorin {

// The language-module search, run once by the entry point after messageModule has been set to the
// library's own module. Looks in the current directory for "<prefix>*<id>.DLL" with the user's
// language id, its primary language, the system's language id and its primary language, in that
// order; the first file that loads as a library becomes messageModule. Files that do not load are
// passed over. A library module of null is replaced by the program's module. Raises nothing.
void selectMessageModule(const char* prefix);

}  // namespace quorin
