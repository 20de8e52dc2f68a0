# Compares the functions that a shared library exports with a list of names.
#   cmake -DLIBRARY=<libdlgkit.so> -DEXPECTED=<exports.txt> -P check_exports.cmake
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only --demangle ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(exported "")
set(others "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>": code symbols only; data and the loader's own entries are reported.
  if(line MATCHES "^[0-9a-f]+ ([A-Za-z]) (.*)$")
    set(type "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(type STREQUAL "T" AND name MATCHES "^dlgkit::(OVX[A-Z0-9_]+)\\(")
      list(APPEND exported "${CMAKE_MATCH_1}")
    elseif(NOT name MATCHES "^(_init|_fini|_edata|_end|__bss_start)$")
      list(APPEND others "${type} ${name}")
    endif()
  endif()
endforeach()

file(STRINGS ${EXPECTED} expected REGEX "^OVX")
list(SORT exported)
list(SORT expected)
list(REMOVE_DUPLICATES expected)
set(duplicates ${exported})
list(REMOVE_DUPLICATES exported)
list(LENGTH expected n_expected)
list(LENGTH exported n_exported)

set(missing ${expected})
list(REMOVE_ITEM missing ${exported})
set(extra ${exported})
list(REMOVE_ITEM extra ${expected})

# A routine may have C++ overloads (a bound and a copied text); it is still one routine.
if(missing OR extra OR others)
  message(FATAL_ERROR "exports differ from ${EXPECTED}\n missing: ${missing}\n extra: ${extra}\n"
                      " other symbols: ${others}\n overloaded: ${duplicates}")
endif()
message(STATUS "${n_exported} routines exported, as listed")
