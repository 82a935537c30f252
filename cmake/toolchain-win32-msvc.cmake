# The product: clang in the MSVC C++ ABI for 32-bit Windows, linked by lld-link against Wine's
# import libraries. No Microsoft C runtime is linked; the library brings its own start-up
# (frame/) and takes the C runtime functions from msvcrt.dll.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QUORIN_WINE_LIBS /usr/lib/i386-linux-gnu/wine/i386-windows CACHE PATH "Wine's i386 import libraries")

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_AR llvm-ar CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib CACHE FILEPATH "")
set(CMAKE_LINKER lld-link CACHE FILEPATH "")
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres CACHE FILEPATH "")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

execute_process(COMMAND clang++ -print-resource-dir OUTPUT_VARIABLE _clang_resource OUTPUT_STRIP_TRAILING_WHITESPACE)
set(QUORIN_MSVC_FLAGS "-nostdinc -isystem ${_clang_resource}/include -fexceptions -fcxx-exceptions -fno-threadsafe-statics -fno-stack-protector")
set(CMAKE_C_FLAGS_INIT "${QUORIN_MSVC_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${QUORIN_MSVC_FLAGS}")

set(CMAKE_CROSSCOMPILING_EMULATOR wine CACHE STRING "")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
