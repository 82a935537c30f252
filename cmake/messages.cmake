# The message table: errors/messages.mc is the one source. The native build compiles the committed
# errors/message_table.inc into the library; the Windows builds turn the source into MESSAGETABLE
# resources (our own generator writes the .bin files, since windmc cannot write the German table).
set(QUORIN_MESSAGES_GENERATOR ${PROJECT_SOURCE_DIR}/scripts/gen_messages.py)

# quorin_message_resource(OUT_OBJECT MC_FILE NAME): a COFF object holding the MESSAGETABLE of MC_FILE.
function(quorin_message_resource out_var mc_file name)
  set(dir ${PROJECT_BINARY_DIR}/messages/${name})
  add_custom_command(
    OUTPUT ${dir}/messages.rc
    COMMAND ${Python3_EXECUTABLE} ${QUORIN_MESSAGES_GENERATOR} --mc ${mc_file} --rc-dir ${dir}
    DEPENDS ${mc_file} ${QUORIN_MESSAGES_GENERATOR}
    COMMENT "Generating message resources ${name}")
  add_custom_command(
    OUTPUT ${dir}/messages.res.o
    COMMAND i686-w64-mingw32-windres -O coff -I ${dir} ${dir}/messages.rc -o ${dir}/messages.res.o
    WORKING_DIRECTORY ${dir}
    # The .bin files the .rc names change with the source even when the .rc itself does not.
    DEPENDS ${dir}/messages.rc ${mc_file}
    COMMENT "Compiling message resources ${name}")
  set(${out_var} ${dir}/messages.res.o PARENT_SCOPE)
endfunction()

# quorin_language_module(TARGET MC_FILE DLL_NAME): a resource-only library holding a message table,
# as language modules are; built with lld-link on every build so the tests can load it.
function(quorin_language_module target mc_file dll_name)
  quorin_message_resource(res ${mc_file} ${target})
  set(out ${PROJECT_BINARY_DIR}/langmod/${dll_name})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/langmod
    COMMAND lld-link /nologo /dll /noentry /machine:x86 /safeseh:no /out:${out} ${res}
    DEPENDS ${res}
    COMMENT "Linking language module ${dll_name}")
  add_custom_target(${target} ALL DEPENDS ${out})
endfunction()
