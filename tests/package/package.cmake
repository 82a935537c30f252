# The library used from outside the tree: installed (find_package, pkg-config, the Debian package),
# added with add_subdirectory, and taken with FetchContent. Each builds in a folder of its own.
set(_package_args -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER})
set(_package_work ${PROJECT_BINARY_DIR}/package-tests)
add_test(NAME package.installed
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_package.py installed
          ${PROJECT_BINARY_DIR} ${_package_work}/installed ${_package_args})
add_test(NAME package.add-subdirectory
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_package.py add-subdirectory
          ${PROJECT_SOURCE_DIR} ${_package_work}/add-subdirectory ${_package_args})
add_test(NAME package.fetch-content
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_package.py fetch-content
          ${PROJECT_SOURCE_DIR} ${_package_work}/fetch-content ${_package_args})
set_tests_properties(package.installed package.add-subdirectory package.fetch-content PROPERTIES TIMEOUT 900)
set_tests_properties(package.add-subdirectory PROPERTIES PROCESSORS 4)
