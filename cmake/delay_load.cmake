# Delay-loaded system DLLs (Windows build).
#
# The start of the client needs only the window and registry DLLs; HTTP, the
# IP Helper, RAS, sockets, cryptography, the shell and OLE are first used after
# the login window is up. Each of those DLLs is loaded on the first call into
# it rather than before wWinMain, which takes their loading and start-up work
# off the way to the login window. mingw's linker has no /DELAYLOAD, so a
# delay-import library is made here for each, with dlltool, from the export
# list of the toolchain's own import library (functions only: data exports
# cannot be delay-loaded). The delay-load helper comes from mingw's
# libdelayimp. The DLLs are loaded from the system folder (the program
# restricts the DLL search to it at its first step).
#
#   qz_delay_import_libs(<out-var> <lib>...)   the delay-import libraries, in
#                                               the order given, then delayimp

set(QZ_DELAY_LIB_DIR ${CMAKE_BINARY_DIR}/delay-import)

function(qz_delay_import_lib out name)
  set(lib ${QZ_DELAY_LIB_DIR}/lib${name}_delay.a)
  set(def ${QZ_DELAY_LIB_DIR}/${name}.def)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${name}.a
                  OUTPUT_VARIABLE implib OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${implib}" OR NOT EXISTS "${implib}")
    message(FATAL_ERROR "delay loading: no import library lib${name}.a in the toolchain")
  endif()
  if(EXISTS ${lib} AND NOT ${implib} IS_NEWER_THAN ${lib} AND NOT ${CMAKE_CURRENT_FUNCTION_LIST_FILE} IS_NEWER_THAN ${lib})
    set(${out} ${lib} PARENT_SCOPE)
    return()
  endif()
  file(MAKE_DIRECTORY ${QZ_DELAY_LIB_DIR})
  # The DLL's own name, as the import library records it.
  execute_process(COMMAND ${CMAKE_OBJDUMP} -s -j .idata$7 ${implib}
                  OUTPUT_VARIABLE dump ERROR_QUIET)
  string(REGEX MATCH "[A-Za-z0-9_-]+\\.[dD][lL][lL]" dll "${dump}")
  if(NOT dll)
    set(dll ${name}.dll)
  endif()
  # Its functions: each has both a thunk (T) and an import pointer (I __imp_).
  execute_process(COMMAND ${CMAKE_NM} ${implib} OUTPUT_VARIABLE symbols ERROR_QUIET
                  RESULT_VARIABLE nm_failed)
  if(nm_failed)
    message(FATAL_ERROR "delay loading: ${CMAKE_NM} could not read ${implib}")
  endif()
  string(REGEX MATCHALL "[0-9a-fA-F]+ T [A-Za-z0-9_@?$]+" thunks "${symbols}")
  string(REGEX MATCHALL "[0-9a-fA-F]+ I __imp_[A-Za-z0-9_@?$]+" pointers "${symbols}")
  set(functions "")
  set(imported "")
  foreach(p ${pointers})
    string(REGEX REPLACE "^.* I __imp_" "" p "${p}")
    list(APPEND imported ${p})
  endforeach()
  foreach(t ${thunks})
    string(REGEX REPLACE "^.* T " "" t "${t}")
    if(t IN_LIST imported)
      list(APPEND functions ${t})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES functions)
  list(SORT functions)
  if(NOT functions)
    message(FATAL_ERROR "delay loading: no functions found in ${implib}")
  endif()
  list(JOIN functions "\n" body)
  file(WRITE ${def} "LIBRARY \"${dll}\"\nEXPORTS\n${body}\n")
  execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${def} --output-delaylib ${lib}
                  RESULT_VARIABLE failed ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "delay loading: dlltool could not make ${lib}: ${err}")
  endif()
  set(${out} ${lib} PARENT_SCOPE)
endfunction()

function(qz_delay_import_libs out)
  set(libs "")
  foreach(name ${ARGN})
    qz_delay_import_lib(lib ${name})
    list(APPEND libs ${lib})
  endforeach()
  list(APPEND libs delayimp)
  set(${out} ${libs} PARENT_SCOPE)
endfunction()
