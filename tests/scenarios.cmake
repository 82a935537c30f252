# Scenario tests: the probe program started in a prepared directory with a chosen language
# environment, its output matched. They cover what only a fresh process shows: the order in which
# static objects are built and destroyed, and the language-module search at load.
#
# quorin_scenarios(PROBE [LAUNCHER...]) adds them for a probe program (the unit-test build's probe,
# or a client-suite program that answers the same commands).
set(QUORIN_SCENARIO_ROOT ${PROJECT_BINARY_DIR}/scenarios)

# Directories with language modules in them, made once per build tree.
set(_langmod ${PROJECT_BINARY_DIR}/langmod)
foreach(dir empty both primary badonly badfirst hostile)
  file(MAKE_DIRECTORY ${QUORIN_SCENARIO_ROOT}/${dir})
endforeach()
file(WRITE ${QUORIN_SCENARIO_ROOT}/badonly/QSbad0407.DLL "not a library, only its name matches\n")
file(WRITE ${QUORIN_SCENARIO_ROOT}/badfirst/QSaaa0407.DLL "not a library, only its name matches\n")
if(NOT TARGET scenario_dirs)
  add_custom_target(scenario_dirs ALL
    COMMAND ${CMAKE_COMMAND} -E copy ${_langmod}/QSmsg0407.DLL ${_langmod}/QSmsg0409.DLL ${QUORIN_SCENARIO_ROOT}/both/
    COMMAND ${CMAKE_COMMAND} -E copy ${_langmod}/QSde0007.DLL ${QUORIN_SCENARIO_ROOT}/primary/
    COMMAND ${CMAKE_COMMAND} -E copy ${_langmod}/QSmsg0409.DLL ${QUORIN_SCENARIO_ROOT}/badonly/
    COMMAND ${CMAKE_COMMAND} -E copy ${_langmod}/QSmsg0407.DLL ${QUORIN_SCENARIO_ROOT}/badfirst/
    COMMAND ${CMAKE_COMMAND} -E copy ${_langmod}/QShostile0409.DLL ${QUORIN_SCENARIO_ROOT}/hostile/
    DEPENDS langmod_0407 langmod_0409 langmod_0007 langmod_hostile)
endif()

set(_english "LC_ALL=" "LC_MESSAGES=" "LANGUAGE=" "LANG=en_US.UTF-8")
set(_german "LC_ALL=" "LC_MESSAGES=" "LANGUAGE=" "LANG=de_DE.UTF-8")
# User German (Germany), system English.
set(_user_german "LC_ALL=" "LANGUAGE=" "LC_MESSAGES=de_DE.UTF-8" "LANG=en_US.UTF-8")
# User German (Switzerland), system English.
set(_user_swiss "LC_ALL=" "LANGUAGE=" "LC_MESSAGES=de_CH.UTF-8" "LANG=en_US.UTF-8")

function(quorin_scenario prefix name dir environment regex)
  add_test(NAME ${prefix}.${name} COMMAND ${ARGN} WORKING_DIRECTORY ${QUORIN_SCENARIO_ROOT}/${dir})
  set_tests_properties(${prefix}.${name} PROPERTIES
    ENVIRONMENT "${environment}" PASS_REGULAR_EXPRESSION "${regex}" TIMEOUT 120)
endfunction()

macro(quorin_scenarios prefix)
  set(_probe ${ARGN})
  quorin_scenario(${prefix} lifecycle-order empty "${_english}"
    "built 1\r?\nbuilt 2\r?\nbuilt 3\r?\nbuilt 4\r?\nbuilt 5\r?\nbuilt 6\r?\nbuilt 7\r?\nmain\r?\ndestroyed 7\r?\ndestroyed 6\r?\ndestroyed 5\r?\ndestroyed 4\r?\ndestroyed 3\r?\ndestroyed 2\r?\ndestroyed 1\r?\n" ${_probe} events)
  quorin_scenario(${prefix} english-text empty "${_english}"
    "code=0xE1000001 message=Unexpected EOF\r?\n" ${_probe} raise 0xE1000001 0)
  quorin_scenario(${prefix} german-text empty "${_german}"
    "code=0xE1000001 message=Verfr\\\\xfchte EOF\r?\n" ${_probe} raise 0xE1000001 0)
  quorin_scenario(${prefix} german-file-text empty "${_german}"
    "message=Die Datei 'C:\\\\x5cb\\\\xe4r.txt' kann nicht ge\\\\xf6ffnet werden\\\\r\\\\n[^\\\\]+" 
    ${_probe} raise 0xE1010002 0x42 "w:C:\\bär.txt" n:2)
  quorin_scenario(${prefix} socks-inserts empty "${_english}"
    "message=Cannot connect to SOCKS server proxy.test:1080\\\\r\\\\nSOCKS server send back invalid error code 5b\r?\n"
    ${_probe} raise 0xE1040005 0x111 s:proxy.test n:1080 n:0x5B)
  quorin_scenario(${prefix} socket-text empty "${_english}"
    "message=Cannot find network server 'h'\\\\r\\\\nConnection refused\r?\n"
    ${_probe} raise 0xE1030005 0x51 s:h n:10061)
  quorin_scenario(${prefix} user-language-module both "${_user_german}"
    "message=\\[0407\\] Unexpected EOF\r?\n" ${_probe} raise 0xE1000001 0)
  quorin_scenario(${prefix} primary-language-module primary "${_user_swiss}"
    "message=\\[0007\\] Unexpected EOF\r?\n" ${_probe} raise 0xE1000001 0)
  quorin_scenario(${prefix} unloadable-module-passed-over badonly "${_user_german}"
    "message=\\[0409\\] Unexpected EOF\r?\n" ${_probe} raise 0xE1000001 0)
  quorin_scenario(${prefix} unloadable-module-next-match badfirst "${_user_german}"
    "message=\\[0407\\] Unexpected EOF\r?\n" ${_probe} raise 0xE1000001 0)
  quorin_scenario(${prefix} module-lacks-socket-text badfirst "${_user_german}"
    "message=\\[0407\\] Cannot find network server 'h'\\\\r\\\\nECONNREFUSED\r?\n"
    ${_probe} raise 0xE1030005 0x51 s:h n:10061)
  # A module from outside never makes the formatter read a number as text or past the inserts.
  quorin_scenario(${prefix} hostile-module-socks hostile "${_english}"
    "message=\\[hostile\\] proxy.test:1080 code 5b as text 1080 1080 91   0X5B 1080  \\| host as\\\\r\\\\nnumber proxy.test missing %4 %9 %12 %99 100% done\\\\r\\\\n\\+1080\r?\n"
    ${_probe} raise 0xE1040005 0x111 s:proxy.test n:1080 n:0x5B)
  quorin_scenario(${prefix} hostile-module-text-formats hostile "${_english}"
    "message=\\[hostile\\] Invalid UTF-8 UTF-8 UTF-8 sequence%2 UTF-82!S!\r?\n" ${_probe} raise 0xE1000002 1 s:UTF-8)
  quorin_scenario(${prefix} hostile-module-number-as-text hostile "${_english}"
    "message=\\[hostile\\] line 42 42 42 expected '>' > %3 %8\r?\n" ${_probe} raise 0xE1050001 0x21 n:42 "w:>")
endmacro()
