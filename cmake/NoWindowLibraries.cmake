# Fails when one of the programs in PROGRAMS (separated by ":") needs a window library at run time:
# Qt, the window engine (liborvexgui), dlgkit, winkit, plotkit or giza. Run with cmake -P; LIBRARY_DIR
# names the folder of the suite's own shared libraries.
if(NOT PROGRAMS)
  message(FATAL_ERROR "no PROGRAMS given")
endif()
string(REPLACE ":" ";" PROGRAMS "${PROGRAMS}")
set(window_libraries "Qt[0-9]|orvexgui|dlgkit|winkit|plotkit|giza")
set(found "")
foreach(program IN LISTS PROGRAMS)
  if(NOT EXISTS "${program}")
    message(FATAL_ERROR "${program} does not exist")
  endif()
  file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES "${program}"
    DIRECTORIES "${LIBRARY_DIR}"
    RESOLVED_DEPENDENCIES_VAR resolved
    UNRESOLVED_DEPENDENCIES_VAR unresolved)
  foreach(library IN LISTS resolved unresolved)
    get_filename_component(name "${library}" NAME)
    if(name MATCHES "${window_libraries}")
      list(APPEND found "${program}: ${name}")
    endif()
  endforeach()
  list(LENGTH resolved count)
  message(STATUS "${program}: ${count} shared libraries, none of the windows")
endforeach()
if(found)
  list(JOIN found "\n  " lines)
  message(FATAL_ERROR "window libraries linked:\n  ${lines}")
endif()
