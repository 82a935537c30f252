// Start-up and shut-down of a module built with clang in the MSVC ABI without the Microsoft C
// runtime's static part (see msvc_runtime.cpp).
#pragma once

namespace quorin {
namespace startup {

typedef void(__cdecl* InitFunction)();
typedef void(__cdecl* ExitFunction)();

// Runs the static initialisers of the module, in link order.
void runInitialisers();

// Runs the registered exit functions in the reverse order of their registration, each once.
void runExitList();

}  // namespace startup
}  // namespace quorin
