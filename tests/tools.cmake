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
