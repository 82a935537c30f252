# The library linked into programs: natively over the POSIX platform layer, or with mingw for the
# unit tests under Wine. Library sources are compiled without the C++ standard library's headers,
# which enforces the code rule of the product.
set(_sources ${QUORIN_LIBRARY_SOURCES} ${CMAKE_SOURCE_DIR}/core/startup/linked_start.cpp)
set_source_files_properties(${_sources} PROPERTIES COMPILE_OPTIONS "-nostdinc++")
if(QUORIN_BUILD STREQUAL "native")
  file(GLOB _posix CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/posix/*.cpp)
  list(APPEND _sources ${_posix})
endif()

if(QUORIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

add_library(quorin STATIC ${_sources})
target_include_directories(quorin PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(quorin PRIVATE -Wall -Wextra)
if(QUORIN_BUILD STREQUAL "native")
  include(cmake/duktape.cmake)
  # The POSIX WinINet (platform/posix/wininet.cpp) carries HTTP and HTTPS over libcurl.
  find_package(CURL REQUIRED)
  target_link_libraries(quorin PUBLIC dl pthread quorin_duktape CURL::libcurl)
else()
  target_link_libraries(quorin PUBLIC kernel32 user32 advapi32 wsock32)
endif()

# Programs take every object of the library, so its static objects and start-up are always there.
set(QUORIN_LINK "$<LINK_LIBRARY:WHOLE_ARCHIVE,quorin>")

if(QUORIN_BUILD STREQUAL "win32-gnu")
  # The message table as a resource of each program (the library's module is the program there).
  quorin_message_resource(QUORIN_MESSAGE_OBJECT ${CMAKE_SOURCE_DIR}/errors/messages.mc library)
  add_custom_target(quorin_message_object DEPENDS ${QUORIN_MESSAGE_OBJECT})
else()
  set(QUORIN_MESSAGE_OBJECT)
  add_subdirectory(tools)
endif()
