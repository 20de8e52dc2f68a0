# The proof that a fuzz target reaches the readers its rows of fuzz/readers.txt give it (fuzz build only):
#   cmake -DSOURCE_DIR=<repository> -DTARGET=<name> -DPROGRAM=<the libFuzzer program> -DSEEDS=<seed folder>
#         -DWORK_DIR=<scratch folder> [-DROWS_OF=<target whose rows are checked; TARGET>] -P fuzz/CheckReach.cmake
# Runs the program once over its seeds with libFuzzer's coverage report (-runs=0 -print_coverage=1) and
# counts, for each row, the edges of its reader that the seeds covered: the functions named as the reader
# (a function, or every member of a class) in the row's source file, or, where the reader is defined
# elsewhere (the row of a file that calls it or declares it), wherever the program has them. A row fails,
# named with its line, when the program has no such function, or when its seeds cover fewer of the reader's
# edges than a read of one record takes: at least `least_share` of them, and never none. A name in the
# target's text proves nothing: it may stand under "#if 0", in a declaration or in a branch that never runs.
#
# Each row's figures are printed, and written to WORK_DIR/reach.txt for the table of all targets
# (CheckReachTable.cmake).
cmake_minimum_required(VERSION 3.25)
foreach(variable IN ITEMS SOURCE_DIR TARGET PROGRAM SEEDS WORK_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "CheckReach.cmake: ${variable} not given")
  endif()
endforeach()
if(NOT ROWS_OF)
  set(ROWS_OF "${TARGET}")
endif()
# The least share of a reader's edges, in hundredths, that its seeds must cover. Edges count the unwinding
# of every call that may throw and the sanitizers' checks too, so a reader that reads its record whole may
# cover a small share: read_parst_control reads its one list-directed record through 2 of its 28. A reader
# that stops at its first test (its file missing, its first line refused) covers fewer still, and one that
# is not called none.
set(least_share 5)

# The rows of the target: row_<n> holds "line;source;reader".
include("${CMAKE_CURRENT_LIST_DIR}/ReaderTable.cmake")
reader_table_rows("${SOURCE_DIR}/fuzz/readers.txt" table_rows malformed)
set(rows 0)
foreach(row IN LISTS table_rows)
  string(REPLACE "|" ";" columns "${row}")
  list(GET columns 3 target)
  if(target STREQUAL ROWS_OF)
    math(EXPR rows "${rows} + 1")
    list(REMOVE_AT columns 3)
    set(row_${rows} "${columns}")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/corpus" "${WORK_DIR}/tmp")
set(report "${WORK_DIR}/reach.txt")
if(rows EQUAL 0)
  file(WRITE "${report}" "")
  message(STATUS "No row of fuzz/readers.txt names the target ${ROWS_OF}")
  return()
endif()

# The run: every seed once (the first folder is the corpus libFuzzer would add to; it stays empty), with a
# temporary folder of its own. Leaks are the seed test's business.
file(GLOB seeds "${SEEDS}/*")
list(LENGTH seeds seed_count)
get_filename_component(program_name "${PROGRAM}" NAME)
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${WORK_DIR}/tmp" "ASAN_OPTIONS=detect_leaks=0"
                        "${PROGRAM}" -runs=0 -print_coverage=1 -timeout=120 -rss_limit_mb=4096
                        "${WORK_DIR}/corpus" "${SEEDS}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(WRITE "${WORK_DIR}/coverage.log" "${out}${err}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${program_name} does not run its ${seed_count} seeds (${result}); see ${WORK_DIR}/coverage.log")
endif()
# One line per function: "COVERED_FUNC: hits: 3 edges: 33/126 name(parameters) /path/file.cpp:247", or
# UNCOVERED_FUNC with 0 edges. (Brackets in a name would join the items of a CMake list.)
string(REPLACE "[" "<" err "${err}")
string(REPLACE "]" ">" err "${err}")
string(REPLACE ";" "," err "${err}")
string(REGEX MATCHALL "COVERED_FUNC: hits: [0-9]+ edges: [0-9]+/[0-9]+ [^\n]*" functions "${err}")
if(NOT functions)
  message(FATAL_ERROR "${program_name} printed no coverage (is it a libFuzzer program?); see ${WORK_DIR}/coverage.log")
endif()

set(function_line "^(UN)?COVERED_FUNC: hits: [0-9]+ edges: ([0-9]+)/([0-9]+) (.*) ([^ ]*):[0-9]+$")
set(faults "")
set(table "")
foreach(n RANGE 1 ${rows})
  list(GET row_${n} 0 line)
  list(GET row_${n} 1 source)
  list(GET row_${n} 2 reader)
  # The reader's functions: those whose own qualified name (before their parameters or template
  # arguments) ends in the reader's name or passes through it (a member of the class, a lambda of the
  # function), not those that name it in a parameter or a template argument.
  set(named "(^|[ :])${reader}($|::)")
  set(candidates ${functions})
  list(FILTER candidates INCLUDE REGEX "${reader}")
  foreach(where IN ITEMS file anywhere)
    set(keys "")
    foreach(function IN LISTS candidates)
      string(REGEX REPLACE "${function_line}" "\\4" name "${function}")
      string(REPLACE "(anonymous namespace)" "anonymous" own_name "${name}")
      string(REGEX REPLACE "[(<].*$" "" own_name "${own_name}")
      if(NOT own_name MATCHES "${named}")
        continue()
      endif()
      string(REGEX REPLACE "${function_line}" "\\5" path "${function}")
      if(where STREQUAL "file" AND NOT path MATCHES "/${source}$")
        continue()
      endif()
      string(REGEX REPLACE "${function_line}" "\\2" c "${function}")
      string(REGEX REPLACE "${function_line}" "\\3" t "${function}")
      # A function of a header may be listed once for each object file that had a copy of it, the
      # copies the linker dropped never counting: the copy that ran stands for it.
      string(MD5 key "${name} ${path}")
      if(NOT key IN_LIST keys)
        list(APPEND keys ${key})
        set(covered_${key} ${c})
        set(total_${key} ${t})
      elseif(c GREATER covered_${key})
        set(covered_${key} ${c})
        set(total_${key} ${t})
      endif()
    endforeach()
    set(covered 0)
    set(total 0)
    list(LENGTH keys count)
    foreach(key IN LISTS keys)
      math(EXPR covered "${covered} + ${covered_${key}}")
      math(EXPR total "${total} + ${total_${key}}")
    endforeach()
    set(place "in ${source}")
    if(where STREQUAL "anywhere")
      set(place "defined outside ${source}")
    endif()
    if(count GREATER 0)
      break()
    endif()
  endforeach()
  if(count EQUAL 0)
    set(figure "no function ${reader} in ${program_name}")
    list(APPEND faults "readers.txt line ${line}: ${source} (${reader}): ${program_name} has no function ${reader}: the target does not reach its reader")
  else()
    math(EXPR least "(${total} * ${least_share} + 99) / 100")
    set(functions_word "functions")
    if(count EQUAL 1)
      set(functions_word "function")
    endif()
    set(figure "${covered} of ${total} edges of ${reader} (${count} ${functions_word} ${place})")
    if(covered LESS least)
      string(APPEND figure "  FAILS: fewer than ${least}")
      list(APPEND faults "readers.txt line ${line}: ${source} (${reader}): the ${seed_count} seeds of ${program_name} cover ${covered} of the ${total} edges of ${reader}, fewer than ${least}: the target does not reach its reader")
    endif()
  endif()
  string(APPEND table "readers.txt line ${line}  ${ROWS_OF}  ${source}  ${figure}\n")
endforeach()
file(WRITE "${report}" "${table}")
message("${table}")
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The seeds of ${program_name} do not reach the readers of its rows:\n  ${text}")
endif()
