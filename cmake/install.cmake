# What `cmake --install` puts into a prefix, and the Debian package that cpack makes of it:
#   lib/libquorin.a                      the library
#   include/quorin/...                   the public headers (#include <quorin/url/url.h>)
#   lib/cmake/quorin/                    find_package(quorin): the target quorin::quorin
#   lib/pkgconfig/quorin.pc              pkg-config --cflags --libs quorin
#   bin/quorin-tool                      when the tool is built
# quorin::quorin and the pkg-config file link the archive whole, so that its static objects and its
# start-up are always linked; quorin::archive is the archive alone.
include(CMakePackageConfigHelpers)

# Packages that the library's own link dependencies come from: find_dependency() names for the CMake
# package, pkg-config module names for quorin.pc.
set(QUORIN_PACKAGE_DEPENDENCIES Threads CURL)
set(QUORIN_PKGCONFIG_REQUIRES "libcurl")

set(QUORIN_HEADER_DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorin)
foreach(_header ${QUORIN_PUBLIC_HEADERS})
  get_filename_component(_dir ${_header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${_header} DESTINATION ${QUORIN_HEADER_DESTINATION}/${_dir}
    COMPONENT development)
endforeach()
install(FILES ${QUORIN_INCLUDE_ROOT}/quorin/quorin.h DESTINATION ${QUORIN_HEADER_DESTINATION}
  COMPONENT development)

set(QUORIN_CMAKE_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quorin)
# The archives that the library links privately come along (quorin::duktape, the PAC engine).
set(_archives quorin quorin_linked)
if(TARGET quorin_duktape)
  set_target_properties(quorin_duktape PROPERTIES EXPORT_NAME duktape)
  list(APPEND _archives quorin_duktape)
endif()
install(TARGETS ${_archives} EXPORT quorinTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(EXPORT quorinTargets NAMESPACE quorin:: DESTINATION ${QUORIN_CMAKE_DESTINATION}
  COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/quorinConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/quorinConfig.cmake INSTALL_DESTINATION ${QUORIN_CMAKE_DESTINATION})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/quorinConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/quorinConfig.cmake
              ${PROJECT_BINARY_DIR}/package/quorinConfigVersion.cmake
  DESTINATION ${QUORIN_CMAKE_DESTINATION} COMPONENT development)

# pkg-config: the prefix is found from the file's own place, so the installed tree can move.
file(RELATIVE_PATH QUORIN_PC_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" QUORIN_PC_PREFIX "${QUORIN_PC_PREFIX}")
set(QUORIN_PC_CFLAGS "-I\${includedir}")
if(QUORIN_BARE_INCLUDES)
  string(APPEND QUORIN_PC_CFLAGS " -I\${includedir}/quorin")
endif()
set(QUORIN_PC_LIBS "")
if(TARGET quorin_duktape)
  string(APPEND QUORIN_PC_LIBS "-lquorin_duktape -lm ")
endif()
string(APPEND QUORIN_PC_LIBS "-pthread")
foreach(_lib ${CMAKE_DL_LIBS})
  string(APPEND QUORIN_PC_LIBS " -l${_lib}")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/quorin.pc.in ${PROJECT_BINARY_DIR}/package/quorin.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/quorin.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

if(TARGET quorin-tool)
  install(TARGETS quorin-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
endif()

# cpack -G DEB: one package with the library, its headers, its CMake and pkg-config files and the
# tool. Only for quorin's own build: a project that adds quorin keeps its own packaging.
if(PROJECT_IS_TOP_LEVEL)
  set(CPACK_PACKAGE_NAME quorin-support)
  set(CPACK_PACKAGE_VENDOR "quorin-support")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Support library of the Quorin bookmark-synchronisation client (static library, headers, quorin-tool)")
  set(CPACK_PACKAGE_CONTACT "quorin-support developers <quorin-support@localhost>")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL OFF)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
  # The tool's shared-library dependencies, as dpkg-shlibdeps finds them, and what a program
  # linking the static library needs besides.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4-openssl-dev | libcurl-dev")
  include(CPack)
endif()
