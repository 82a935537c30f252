# The product: quorin.dll in the MSVC C++ ABI, exporting by ordinal only (the .def is generated
# from frame/ordinals.tsv), DllMain by name, with the message table as a MESSAGETABLE resource.
# Link with lld-link directly: the clang driver would ask for the Microsoft C runtime.
set(_link_common "lld-link /nologo /machine:x86 /safeseh:no /nodefaultlib /opt:ref /libpath:${QUORIN_WINE_LIBS}")
set(CMAKE_CXX_CREATE_SHARED_LIBRARY "${_link_common} /dll <LINK_FLAGS> <OBJECTS> <LINK_LIBRARIES> /out:<TARGET> /implib:<TARGET_IMPLIB>")
set(CMAKE_CXX_CREATE_SHARED_MODULE "${CMAKE_CXX_CREATE_SHARED_LIBRARY}")
set(CMAKE_CXX_LINK_EXECUTABLE "${_link_common} <LINK_FLAGS> <OBJECTS> <LINK_LIBRARIES> /out:<TARGET>")
set(CMAKE_C_CREATE_SHARED_LIBRARY "${CMAKE_CXX_CREATE_SHARED_LIBRARY}")
set(CMAKE_C_LINK_EXECUTABLE "${CMAKE_CXX_LINK_EXECUTABLE}")
set(CMAKE_CREATE_CONSOLE_EXE "")

set(QUORIN_DEF ${PROJECT_BINARY_DIR}/quorin.def)
add_custom_command(
  OUTPUT ${QUORIN_DEF}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/frame/gen_def.py
          ${PROJECT_SOURCE_DIR}/frame/ordinals.tsv ${QUORIN_DEF}
  DEPENDS ${PROJECT_SOURCE_DIR}/frame/ordinals.tsv ${PROJECT_SOURCE_DIR}/frame/gen_def.py
  COMMENT "Generating quorin.def from the ordinal table")
add_custom_target(quorin_def DEPENDS ${QUORIN_DEF})

quorin_message_resource(_messages ${PROJECT_SOURCE_DIR}/errors/messages.mc library)

set(QUORIN_RUNTIME_SOURCE ${PROJECT_SOURCE_DIR}/frame/msvc_runtime.cpp)
set(QUORIN_SYSTEM_LIBS
  ${QUORIN_WINE_LIBS}/libkernel32.a ${QUORIN_WINE_LIBS}/libuser32.a
  ${QUORIN_WINE_LIBS}/libadvapi32.a ${QUORIN_WINE_LIBS}/libwsock32.a
  ${QUORIN_WINE_LIBS}/libmsvcrt.a ${QUORIN_WINE_LIBS}/libntdll.a)

add_library(quorin SHARED
  ${QUORIN_LIBRARY_SOURCES}
  ${QUORIN_RUNTIME_SOURCE}
  ${PROJECT_SOURCE_DIR}/frame/dll_entry.cpp
  ${_messages})
add_dependencies(quorin quorin_def)
quorin_library_headers(quorin PRIVATE)
target_compile_definitions(quorin PRIVATE QUORIN_PRODUCT_DLL)
target_compile_options(quorin PRIVATE -Wall -Wextra -O2)
target_link_libraries(quorin PRIVATE ${QUORIN_SYSTEM_LIBS})
set_target_properties(quorin PROPERTIES
  PREFIX "" SUFFIX ".dll" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib"
  LINK_FLAGS "/entry:_DllMainCRTStartup /def:${QUORIN_DEF}"
  LINK_DEPENDS ${QUORIN_DEF}
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
  ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
