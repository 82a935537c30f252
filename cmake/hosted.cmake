# The library linked into programs: natively over the POSIX platform layer, or with mingw for the
# unit tests under Wine. Library sources are compiled without the C++ standard library's headers,
# which enforces the code rule of the product.
set(_sources ${QUORIN_LIBRARY_SOURCES} ${PROJECT_SOURCE_DIR}/frame/linked_start.cpp)
set_source_files_properties(${_sources} PROPERTIES COMPILE_OPTIONS "-nostdinc++")
if(QUORIN_BUILD STREQUAL "native")
  file(GLOB _posix CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/posix/*.cpp)
  list(APPEND _sources ${_posix})
endif()

if(QUORIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

add_library(quorin STATIC ${_sources})
quorin_library_headers(quorin PUBLIC)
target_include_directories(quorin INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
if(QUORIN_BARE_INCLUDES)
  target_include_directories(quorin INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/quorin>)
endif()
target_compile_features(quorin PUBLIC cxx_std_17)
target_compile_options(quorin PRIVATE -Wall -Wextra)
if(QUORIN_BUILD STREQUAL "native")
  # The PAC engine and the POSIX WinINet's libcurl (platform/posix/wininet.cpp) are the library's
  # own business: linked, never seen by its users' headers.
  include(${PROJECT_SOURCE_DIR}/cmake/duktape.cmake)
  find_package(CURL REQUIRED)
  target_link_libraries(quorin PUBLIC ${CMAKE_DL_LIBS} Threads::Threads PRIVATE quorin_duktape CURL::libcurl)
else()
  target_link_libraries(quorin PUBLIC kernel32 user32 advapi32 wsock32)
endif()
set_target_properties(quorin PROPERTIES EXPORT_NAME archive OUTPUT_NAME quorin)

# Programs take every object of the library, so that its static objects and its start-up are
# always there. quorin::quorin carries that: it links the archive whole.
add_library(quorin_linked INTERFACE)
target_link_libraries(quorin_linked INTERFACE
  "$<BUILD_INTERFACE:$<LINK_LIBRARY:WHOLE_ARCHIVE,quorin>>"
  "$<INSTALL_INTERFACE:$<LINK_LIBRARY:WHOLE_ARCHIVE,quorin::archive>>")
set_target_properties(quorin_linked PROPERTIES EXPORT_NAME quorin)
add_library(quorin::quorin ALIAS quorin_linked)
set(QUORIN_LINK quorin::quorin)

if(QUORIN_BUILD STREQUAL "win32-gnu")
  # The message table as a resource of each program (the library's module is the program there).
  quorin_message_resource(QUORIN_MESSAGE_OBJECT ${PROJECT_SOURCE_DIR}/errors/messages.mc library)
  add_custom_target(quorin_message_object DEPENDS ${QUORIN_MESSAGE_OBJECT})
else()
  set(QUORIN_MESSAGE_OBJECT)
endif()
