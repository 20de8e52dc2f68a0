# The reach check (CheckReach.cmake) on faults planted in copies of targets, of readers and of the reader table,
# each of which must fail the check of its target's rows, naming the row of the reader that no longer parses:
#   cmake -DSOURCE_DIR=<repository> -DSEEDS_DIR=<the seed folders> -DPROGRAMS_DIR=<the fuzz programs>
#         -DWORK_DIR=<scratch> -DOBJECTS=<the build> -DPLANTED_OBJECTS=<the planted programs' object folders>
#         [-DOBJDUMP=<objdump>] -D<fault>=<planted program>... -P fuzz/CheckReachTest.cmake
# The faults (PlantReachFault.cmake plants them in the build):
#   unreached   wkob92's target with its call of WRITESHELXFILE, the reader of the .ins and .res, under "#if 0"
#   slash       wkob92's target dropping every input with a "/" again (so every SHELX .ins and .res)
#   at_once     HklRecordReader::next returning the end of the file at once: the reader is entered and never
#               reads a record; every row of the reflection reader must fail
#   first_line  load_shelx_model returning after its first line
#   elsewhere   rows that name a reader in a file their target does not link, where a function of that name is
#               defined in a file it does link (scanred's read_instructions for framesrv, twinwriter's
#               read_start_file for ccdpanel): a copy of the table with the rows added
cmake_minimum_required(VERSION 3.25)
foreach(variable IN ITEMS SOURCE_DIR SEEDS_DIR PROGRAMS_DIR WORK_DIR OBJECTS PLANTED_OBJECTS)
  if(NOT ${variable})
    message(FATAL_ERROR "CheckReachTest.cmake: ${variable} not given")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# The rows of the table that a fault must name, "readers.txt line <n>: <source> (<reader>)", of the lines
# matching `pattern` in `table`.
function(rows_named table pattern out)
  file(STRINGS "${table}" lines)
  set(number 0)
  set(rows "")
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "${pattern}")
      string(REGEX REPLACE "^([^ \t]+)[ \t]+([^ \t]+).*$" "readers.txt line ${number}: \\1 (\\2)" row "${line}")
      list(APPEND rows "${row}")
    endif()
  endforeach()
  if(NOT rows)
    message(FATAL_ERROR "${table} has no row matching ${pattern}")
  endif()
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()

set(faults "")
# Runs the check of the rows of `rows_of` on `program` and expects it to fail naming every row of `expected`.
function(expect_named fault program rows_of seeds table expected)
  # The planted program's objects (its target's, and a planted reader's, which the check finds first), or
  # those of the target's program when the fault is in the table.
  file(GLOB folder LIST_DIRECTORIES true "${PLANTED_OBJECTS}/planted_*${fault}.dir")
  if(NOT folder)
    set(folder "${PLANTED_OBJECTS}/fuzz_${rows_of}.dir")
  endif()
  file(GLOB_RECURSE own_objects "${folder}/*.o")
  set(objects "${folder};${OBJECTS}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${SOURCE_DIR} -DTARGET=${fault} -DROWS_OF=${rows_of}
                          -DPROGRAM=${program} -DSEEDS=${seeds} -DWORK_DIR=${WORK_DIR}/${fault}-${rows_of}
                          -DREADERS=${table} "-DOBJECTS=${objects}" "-DTARGET_OBJECTS=${own_objects}"
                          -DOBJDUMP=${OBJDUMP} -P "${CMAKE_CURRENT_LIST_DIR}/CheckReach.cmake"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(result EQUAL 0)
    set(faults ${faults} "the fault \"${fault}\" passes the check of ${rows_of}'s rows:\n${out}${err}" PARENT_SCOPE)
    return()
  endif()
  foreach(row IN LISTS expected)
    string(FIND "${out}${err}" "${row}:" at)
    if(at EQUAL -1)
      set(faults ${faults} "the fault \"${fault}\" fails without naming \"${row}\":\n${out}${err}" PARENT_SCOPE)
      return()
    endif()
    string(SUBSTRING "${out}${err}" ${at} -1 named)
    string(REGEX REPLACE "\n.*" "" named "${named}")
    message(STATUS "The fault \"${fault}\": ${named}")
  endforeach()
endfunction()

set(table "${SOURCE_DIR}/fuzz/readers.txt")
rows_named("${table}" "^programs/wkob92/src/program/shell.cpp[ \t]+WRITESHELXFILE[ \t]+wkob92_commands" shell_row)
foreach(fault IN ITEMS unreached slash)
  expect_named(${fault} "${${fault}}" wkob92_commands "${SEEDS_DIR}/wkob92_commands" "${table}" "${shell_row}")
endforeach()
rows_named("${table}" "^[^ \t]+[ \t]+HklRecordReader[ \t]+hkl_records([ \t]|$)" reflection_rows)
expect_named(at_once "${at_once}" hkl_records "${SEEDS_DIR}/hkl_records" "${table}" "${reflection_rows}")
rows_named("${table}" "^orvex/model/src/shelx_reader.cpp[ \t]+load_shelx_model[ \t]+shelx_model" model_row)
expect_named(first_line "${first_line}" shelx_model "${SEEDS_DIR}/shelx_model" "${table}" "${model_row}")

# The table with a row of a reader in a file that the target does not link, the same name defined in one it does.
set(planted_table "${WORK_DIR}/readers.txt")
file(READ "${table}" text)
file(WRITE "${planted_table}" "${text}\nprograms/scanred/src/instructions.cpp  read_instructions  framesrv\n"
                              "programs/twinwriter/src/twin_laws.cpp  read_start_file  ccdpanel\n")
foreach(pair IN ITEMS "programs/scanred/src/instructions.cpp|read_instructions|framesrv"
                      "programs/twinwriter/src/twin_laws.cpp|read_start_file|ccdpanel")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 reader)
  list(GET pair 2 target)
  rows_named("${planted_table}" "^${source}[ \t]+${reader}[ \t]+${target}$" planted_row)
  expect_named(elsewhere "${PROGRAMS_DIR}/fuzz_${target}" ${target} "${SEEDS_DIR}/${target}" "${planted_table}"
               "${planted_row}")
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "The reach check misses a planted fault:\n${text}")
endif()
