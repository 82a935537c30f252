# The library's headers are named with the prefix quorin/ (#include <quorin/url/url.h>), so that
# they never meet a program's own core/ or url/ headers. In the source tree the library's folders
# sit at the top; the build gives them the prefix through an include root of links,
# <build>/include/quorin/<folder> -> <source>/<folder>. Installed, the public headers are in
# <prefix>/include/quorin/.
set(QUORIN_INCLUDE_ROOT ${PROJECT_BINARY_DIR}/include)
set(QUORIN_HEADER_FOLDERS ${QUORIN_SUBSYSTEMS} frame platform)
file(MAKE_DIRECTORY ${QUORIN_INCLUDE_ROOT}/quorin)
foreach(_entry ${QUORIN_HEADER_FOLDERS})
  file(REMOVE ${QUORIN_INCLUDE_ROOT}/quorin/${_entry})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${_entry} ${QUORIN_INCLUDE_ROOT}/quorin/${_entry} SYMBOLIC)
endforeach()

# ON: the folders are also reached by their bare names (the top of the source tree on the include
# path, include/quorin/ too when installed), for sources that still write #include "core/types.h".
# scripts/prefix-includes gives every include of the tree the prefix and turns this OFF.
set(QUORIN_BARE_INCLUDES OFF)

# quorin_library_headers(TARGET SCOPE): TARGET sees the library's headers, its users too when SCOPE
# is PUBLIC or INTERFACE.
function(quorin_library_headers target scope)
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${QUORIN_INCLUDE_ROOT}>)
  if(QUORIN_BARE_INCLUDES)
    target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  endif()
endfunction()

# The public headers: every header of the subsystem folders except those of the system binding and
# placement new for library sources, which declare the Windows subset (WINAPI,
# INVALID_HANDLE_VALUE, HKEY_CURRENT_USER, CreateFileW ...) or what <new> declares, and which no
# program using the library should meet. platform/ and frame/ are internal whole.
set(QUORIN_INTERNAL_HEADERS core/lifecycle.h core/placement.h fs/file_layer.h http/wininet_binding.h
  net/winsock_startup.h)
# Files that public headers include besides headers.
set(QUORIN_PUBLIC_INCLUDED_FILES http/http_header_ids.inc)
set(QUORIN_PUBLIC_HEADERS)
foreach(dir ${QUORIN_SUBSYSTEMS})
  file(GLOB _headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.h)
  list(SORT _headers)
  list(APPEND QUORIN_PUBLIC_HEADERS ${_headers})
endforeach()
list(REMOVE_ITEM QUORIN_PUBLIC_HEADERS ${QUORIN_INTERNAL_HEADERS})

# <quorin/quorin.h>: every public header, made from the list above.
set(_umbrella "// Every public header of the library, made by the build (cmake/includes.cmake).\n#pragma once\n\n")
foreach(_header ${QUORIN_PUBLIC_HEADERS})
  string(APPEND _umbrella "#include <quorin/${_header}>\n")
endforeach()
if(IS_SYMLINK ${QUORIN_INCLUDE_ROOT}/quorin/quorin.h)
  file(REMOVE ${QUORIN_INCLUDE_ROOT}/quorin/quorin.h)  # a link of older build trees
endif()
file(CONFIGURE OUTPUT ${QUORIN_INCLUDE_ROOT}/quorin/quorin.h CONTENT "${_umbrella}")
list(APPEND QUORIN_PUBLIC_HEADERS ${QUORIN_PUBLIC_INCLUDED_FILES})
