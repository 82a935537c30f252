# The command-line tool, run as a user would: output and exit status.
function(quorin_tool_test name environment regex)
  add_test(NAME tool.${name} COMMAND $<TARGET_FILE:quorin-tool> ${ARGN})
  set_tests_properties(tool.${name} PROPERTIES ENVIRONMENT "${environment}" PASS_REGULAR_EXPRESSION "${regex}")
endfunction()

quorin_tool_test(version "" "^quorin-tool [0-9]+\\.[0-9]+\\.[0-9]+ " --version)
quorin_tool_test(errors-english "LC_ALL=;LC_MESSAGES=;LANG=en_US.UTF-8"
  "^0xE1010002 Cannot open file '%1'" errors 0xE1010002)
quorin_tool_test(errors-german "LC_ALL=;LC_MESSAGES=;LANG=de_DE.UTF-8"
  "^0xE1000001 Verfrühte EOF\n$" errors 0xE1000001)
add_test(NAME tool.errors-unknown COMMAND $<TARGET_FILE:quorin-tool> errors 0xE1999999)
set_tests_properties(tool.errors-unknown PROPERTIES WILL_FAIL TRUE)
add_test(NAME tool.usage COMMAND $<TARGET_FILE:quorin-tool> frobnicate)
set_tests_properties(tool.usage PROPERTIES WILL_FAIL TRUE)

# The process-level tests of the tool (tests/tools/*_test.cpp): each runs quorin-tool with words,
# input and environment and checks its output and exit status; some against nginx on 127.0.0.1.
file(GLOB _tool_tests CONFIGURE_DEPENDS ${QUORIN_TESTS_DIR}/tools/*_test.cpp)
add_executable(quorin-tool-tests ${_tool_tests} ${QUORIN_TESTS_DIR}/tools/tool_runner.cpp
               ${QUORIN_TESTS_DIR}/http/nginx_fixture.cpp ${QUORIN_TESTS_DIR}/http/test_authority.cpp
               ${QUORIN_TESTS_DIR}/support/scripted_server.cpp)
target_include_directories(quorin-tool-tests PRIVATE ${QUORIN_TESTS_DIR} ${PROJECT_SOURCE_DIR})
quorin_library_headers(quorin-tool-tests PRIVATE)
target_compile_definitions(quorin-tool-tests PRIVATE ${_test_definitions}
  QUORIN_TOOL_PATH="$<TARGET_FILE:quorin-tool>")
target_link_libraries(quorin-tool-tests PRIVATE ${QUORIN_GTEST})
add_dependencies(quorin-tool-tests quorin-tool)
gtest_discover_tests(quorin-tool-tests DISCOVERY_TIMEOUT 120 TEST_PREFIX tool.
  PROPERTIES TIMEOUT 300 ENVIRONMENT "LC_ALL=;LC_MESSAGES=;LANGUAGE=;LANG=en_US.UTF-8")
