# credix.dll exports exactly its five functions, by their plain names, as the
# program looks them up. Run with -DOBJDUMP=... -DDLL=...
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE tabela RESULT_VARIABLE codigo)
if(NOT codigo EQUAL 0)
  message(FATAL_ERROR "objdump -p ${DLL} failed (${codigo})")
endif()
# The lines of the name table: "\t[   0] +base[   1] 0000 nameDB".
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([^\n]*\\[ *[0-9]+\\][^\n]*\n)*)" _ "${tabela}")
set(linhas "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "[A-Za-z_@0-9]+\n" nomes "${linhas}")
list(TRANSFORM nomes STRIP)
list(SORT nomes)
set(esperados nameDB passDB portDB serverDB userNameDB)
if(NOT nomes STREQUAL esperados)
  message(FATAL_ERROR "credix.dll exports [${nomes}], expected [${esperados}]\n${tabela}")
endif()
message(STATUS "credix.dll exports ${nomes}")
