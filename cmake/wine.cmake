# Wine keeps the user's locale in its prefix and rewrites it when a program starts under another
# one, so programs with different languages must not share a prefix while they run in parallel.
# Every test of a Windows build therefore runs in the prefix of its language (from LC_ALL,
# LC_MESSAGES or LANG in its ENVIRONMENT; en_US when it sets none), made once by the wine.prefixes
# fixture.
set(QUORIN_WINE_ROOT ${PROJECT_BINARY_DIR}/wine)
set(QUORIN_WINE_LOCALES en_US de_DE de_CH)

function(quorin_wine_prefix_fixture)
  get_property(made GLOBAL PROPERTY QUORIN_WINE_FIXTURE)
  if(made)
    return()
  endif()
  set_property(GLOBAL PROPERTY QUORIN_WINE_FIXTURE ON)
  # Each prefix gets a server that outlives its programs by a minute: with Wine's default, the
  # server ends with the last program, and a program that starts in that instant loses its
  # connection ("wine client error: recvmsg"). One test after the other would meet that gap at
  # random; the cleanup ends the servers when the tests are done.
  set(commands "")
  set(stops "")
  foreach(locale ${QUORIN_WINE_LOCALES})
    set(prefix ${QUORIN_WINE_ROOT}/${locale})
    string(APPEND commands "mkdir -p ${prefix} || exit 1; WINEPREFIX=${prefix} wineserver -k >/dev/null 2>&1; "
      "WINEPREFIX=${prefix} wineserver -p60 || exit 1; "
      "WINEPREFIX=${prefix} LC_ALL= LC_MESSAGES= LANG=${locale}.UTF-8 wineboot -i >/dev/null 2>&1 || exit 1; ")
    string(APPEND stops "WINEPREFIX=${prefix} wineserver -k >/dev/null 2>&1; ")
  endforeach()
  add_test(NAME wine.prefixes COMMAND sh -c "${commands}")
  set_tests_properties(wine.prefixes PROPERTIES FIXTURES_SETUP wine_prefixes TIMEOUT 300
    ENVIRONMENT "WINEDEBUG=-all")
  add_test(NAME wine.servers-end COMMAND sh -c "${stops} exit 0")
  set_tests_properties(wine.servers-end PROPERTIES FIXTURES_CLEANUP wine_prefixes TIMEOUT 60
    ENVIRONMENT "WINEDEBUG=-all")
endfunction()

# Gives every test of the current directory its language's prefix.
function(quorin_wine_isolate_tests)
  quorin_wine_prefix_fixture()
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    if(test STREQUAL "wine.prefixes" OR test STREQUAL "wine.servers-end")
      continue()
    endif()
    get_test_property(${test} ENVIRONMENT environment)
    if(NOT environment)
      set(environment "")
    endif()
    set(locale en_US)
    foreach(variable LANG LC_MESSAGES LC_ALL)  # later ones win
      foreach(entry ${environment})
        if(entry MATCHES "^${variable}=([A-Za-z_]+)")
          set(locale ${CMAKE_MATCH_1})
        endif()
      endforeach()
    endforeach()
    if(NOT locale IN_LIST QUORIN_WINE_LOCALES)
      message(FATAL_ERROR "test ${test}: no Wine prefix for locale ${locale}")
    endif()
    list(APPEND environment "WINEPREFIX=${QUORIN_WINE_ROOT}/${locale}" "WINEDEBUG=-all")
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}" FIXTURES_REQUIRED wine_prefixes)
  endforeach()
endfunction()
