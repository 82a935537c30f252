# The JavaScript engine that runs proxy auto-configuration scripts (platform/posix/pac_engine.cpp):
# Debian's duktape-dev ships the engine as one source file. It is compiled here rather than linked
# from libduktape because a script is outside input and must be stoppable: this build turns on the
# engine's execution time-out check (asked of quorin_pac_timed_out) and caps one regular-expression
# match at 10 million steps instead of a billion, so that no single built-in call outlasts the
# script's time budget by much.
set(_duktape_source_dir /usr/share/duktape)
if(NOT EXISTS ${_duktape_source_dir}/duktape.c)
  message(FATAL_ERROR "duktape's source is missing: install duktape-dev (scripts/install-deps)")
endif()
set(_duktape_dir ${PROJECT_BINARY_DIR}/duktape)

file(READ ${_duktape_source_dir}/duk_config.h _config)
string(REPLACE "#undef DUK_USE_EXEC_TIMEOUT_CHECK"
  "#if defined(__cplusplus)\nextern \"C\"\n#endif\nint quorin_pac_timed_out(void *udata);\n#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) quorin_pac_timed_out((udata))"
  _config "${_config}")
string(REPLACE "#undef DUK_USE_INTERRUPT_COUNTER" "#define DUK_USE_INTERRUPT_COUNTER" _config "${_config}")
file(WRITE ${_duktape_dir}/duk_config.h.new "${_config}")
configure_file(${_duktape_dir}/duk_config.h.new ${_duktape_dir}/duk_config.h COPYONLY)

file(READ ${_duktape_source_dir}/duktape.c _engine)
string(REPLACE "#define DUK_RE_EXECUTE_STEPS_LIMIT 1000000000L" "#define DUK_RE_EXECUTE_STEPS_LIMIT 10000000L"
  _engine "${_engine}")
file(WRITE ${_duktape_dir}/duktape.c.new "${_engine}")
configure_file(${_duktape_dir}/duktape.c.new ${_duktape_dir}/duktape.c COPYONLY)
configure_file(${_duktape_source_dir}/duktape.h ${_duktape_dir}/duktape.h COPYONLY)

add_library(quorin_duktape STATIC ${_duktape_dir}/duktape.c)
target_include_directories(quorin_duktape PUBLIC $<BUILD_INTERFACE:${_duktape_dir}>)
set_target_properties(quorin_duktape PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
target_compile_options(quorin_duktape PRIVATE -w)
if(QUORIN_SANITIZE)
  # The engine's own code is not ours to mend; memory errors are still caught in it.
  target_compile_options(quorin_duktape PRIVATE -fno-sanitize=undefined)
endif()
target_link_libraries(quorin_duktape PUBLIC m)
