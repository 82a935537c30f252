# The library's headers are named with the prefix quorin/ (#include <quorin/url/url.h>), so that
# they never meet a program's own core/ or url/ headers. In the source tree the library's folders
# sit at the top; the build gives them the prefix through an include root of links,
# <build>/include/quorin/<folder> -> <source>/<folder>. Installed, the public headers are in
# <prefix>/include/quorin/.
set(QUORIN_INCLUDE_ROOT ${PROJECT_BINARY_DIR}/include)
set(QUORIN_HEADER_FOLDERS ${QUORIN_SUBSYSTEMS} frame platform)
file(MAKE_DIRECTORY ${QUORIN_INCLUDE_ROOT}/quorin)
foreach(_entry ${QUORIN_HEADER_FOLDERS} quorin.h)
  file(REMOVE ${QUORIN_INCLUDE_ROOT}/quorin/${_entry})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${_entry} ${QUORIN_INCLUDE_ROOT}/quorin/${_entry} SYMBOLIC)
endforeach()

# Until scripts/prefix-includes has given every include of the tree the prefix, the folders are
# reached by their bare names too (the source tree's top on the include path).
set(QUORIN_BARE_INCLUDES ON)

# quorin_library_headers(TARGET SCOPE): TARGET sees the library's headers, its users too when SCOPE
# is PUBLIC or INTERFACE.
function(quorin_library_headers target scope)
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${QUORIN_INCLUDE_ROOT}>)
  if(QUORIN_BARE_INCLUDES)
    target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  endif()
endfunction()
