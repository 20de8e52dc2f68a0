# The reach check (CheckReach.cmake) on two faulty copies of wkob92's target, built beside it in the fuzz
# build: one with its call of WRITESHELXFILE under "#if 0", one that drops every input with a "/" again
# (so every SHELX .ins and .res). Each must fail the check of wkob92's rows and name the row of
# programs/wkob92/src/program/shell.cpp, the reader of the .ins and .res:
#   cmake -DSOURCE_DIR=<repository> -DSEEDS=<wkob92's seed folder> -DWORK_DIR=<scratch>
#         -Dunreached=<program> -Dslash=<program> -P fuzz/CheckReachTest.cmake
cmake_minimum_required(VERSION 3.25)
set(source "programs/wkob92/src/program/shell.cpp")
file(STRINGS "${SOURCE_DIR}/fuzz/readers.txt" lines)
set(number 0)
set(row "")
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(line MATCHES "^${source}[ \t]+WRITESHELXFILE[ \t]+wkob92_commands")
    set(row "readers.txt line ${number}: ${source} (WRITESHELXFILE)")
  endif()
endforeach()
if(NOT row)
  message(FATAL_ERROR "fuzz/readers.txt has no row of ${source} with WRITESHELXFILE and wkob92_commands")
endif()

set(faults "")
foreach(way IN ITEMS unreached slash)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${SOURCE_DIR} -DTARGET=planted_${way} -DROWS_OF=wkob92_commands
                          -DPROGRAM=${${way}} -DSEEDS=${SEEDS} -DWORK_DIR=${WORK_DIR}/${way}
                          -P "${CMAKE_CURRENT_LIST_DIR}/CheckReach.cmake"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${out}${err}" "${row}" at)
  if(result EQUAL 0)
    list(APPEND faults "the copy with the fault \"${way}\" passes the check:\n${out}${err}")
  elseif(at EQUAL -1)
    list(APPEND faults "the copy with the fault \"${way}\" fails without naming \"${row}\":\n${out}${err}")
  else()
    string(SUBSTRING "${out}${err}" ${at} -1 named)
    string(REGEX REPLACE "\n.*" "" named "${named}")
    message(STATUS "The fault \"${way}\": ${named}")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "The reach check misses a planted fault:\n${text}")
endif()
