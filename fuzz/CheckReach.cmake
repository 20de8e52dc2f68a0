# The proof that a fuzz target's seeds make the readers of its rows of fuzz/readers.txt parse (fuzz build only):
#   cmake -DSOURCE_DIR=<repository> -DTARGET=<name> -DPROGRAM=<the libFuzzer program> -DSEEDS=<seed folder>
#         -DWORK_DIR=<scratch folder> -DOBJECTS=<folders of the build's object files>
#         [-DTARGET_OBJECTS=<the objects of the program's own sources>] [-DROWS_OF=<target whose rows are
#         checked; TARGET>] [-DREADERS=<table; fuzz/readers.txt>] [-DJUNK=<junk folder; fuzz/junk>]
#         [-DOBJDUMP=<objdump>] -P fuzz/CheckReach.cmake
#
# A reader is its function (or the members of its class, and their lambdas) in the file that defines it, with
# the functions of that file it calls, followed call by call through the file's object (objdump): its helpers,
# whatever their linkage, and the inline and template code it instantiates. A function that the target's own
# code calls is not followed: the target exercises it by itself (the reflection target decodes every line
# with read_hkl_record besides reading the file with HklRecordReader, which calls it too). The defining file
# is the row's own, or the one its fourth column names ("defined-in:"): a row whose reader is not in its own
# file (the row of a header, or of a file that calls a reader defined elsewhere) must say where it is, and
# fails, named, when the program has no function of the reader from that file, whatever other file defines a
# function of that name. A header row counts its inline functions besides.
#
# The program runs once over its seeds with the junk of fuzz/junk (a line of text after each first byte from
# 0 to 15, and the line alone) and once over the junk alone, each with libFuzzer's coverage report (-runs=0
# -print_coverage=1). Junk shows what a reader covers to refuse what is no file of its kind: opening the
# file, its first tests, the refusal. Reading records takes more. A row passes when the seeds add at least
# `least_edges` edges of the reader to junk's, and at least `least_share` hundredths of the edges that junk
# leaves uncovered: a reader that returns at once, after its first line, or on every input the seeds hold
# adds nothing, and fails, named with its line. A name in the target's text proves nothing: it may stand
# under "#if 0", in a declaration or in a branch that never runs.
#
# Each row's figures are printed, and written to WORK_DIR/reach.txt for the table of all targets
# (CheckReachTable.cmake).
cmake_minimum_required(VERSION 3.25)
foreach(variable IN ITEMS SOURCE_DIR TARGET PROGRAM SEEDS WORK_DIR OBJECTS)
  if(NOT ${variable})
    message(FATAL_ERROR "CheckReach.cmake: ${variable} not given")
  endif()
endforeach()
if(NOT ROWS_OF)
  set(ROWS_OF "${TARGET}")
endif()
if(NOT READERS)
  set(READERS "${SOURCE_DIR}/fuzz/readers.txt")
endif()
if(NOT JUNK)
  set(JUNK "${SOURCE_DIR}/fuzz/junk")
endif()
# The margin over junk. Edges count the unwinding of every call that may throw and the sanitizers' reports
# too, which no input reaches, and a reader that reads a record whole through a library call (a list-directed
# read, a CIF loop) has few edges of its own for it: the smallest readers (a test of the first line for
# direction cosines) have three edges to gain by reading a good file, and a planted fault leaves two at most.
# A larger reader reads its records through at least a twentieth of what junk leaves.
set(least_edges 3)
set(least_share 5)

# The rows of the target: row_<n> holds "line;source;reader;defined in".
include("${CMAKE_CURRENT_LIST_DIR}/ReaderTable.cmake")
reader_table_rows("${READERS}" table_rows malformed)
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

# The files whose functions count: every row's own and defining file.
set(files "")
foreach(n RANGE 1 ${rows})
  list(GET row_${n} 1 source)
  list(GET row_${n} 3 defined_in)
  list(APPEND files "${source}" ${defined_in})
endforeach()
list(REMOVE_DUPLICATES files)

# One run over a folder of inputs, every input once (the first folder is the corpus libFuzzer would add to;
# it stays empty), with a temporary folder of its own; leaks are the seed test's business. The functions of
# `files` in libFuzzer's report are left in <name>_lines, one a line: "COVERED_FUNC: hits: 3 edges: 33/126
# name(parameters) /path/file.cpp:247", or UNCOVERED_FUNC with 0 edges.
get_filename_component(program_name "${PROGRAM}" NAME)
function(covered_functions name)
  set(count 0)
  foreach(folder IN LISTS ARGN)
    file(GLOB inputs "${folder}/*")
    list(LENGTH inputs n)
    math(EXPR count "${count} + ${n}")
  endforeach()
  set(log "${WORK_DIR}/coverage-${name}.log")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${WORK_DIR}/tmp" "ASAN_OPTIONS=detect_leaks=0"
                          "${PROGRAM}" -runs=0 -print_coverage=1 -timeout=120 -rss_limit_mb=4096
                          "${WORK_DIR}/corpus" ${ARGN}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_FILE "${log}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${program_name} does not run its ${count} ${name} inputs (${result}); see ${log}")
  endif()
  set(patterns "")
  foreach(file IN LISTS files)
    list(APPEND patterns -e "/${file}:")
  endforeach()
  execute_process(COMMAND grep -a -F ${patterns} "${log}" OUTPUT_VARIABLE text RESULT_VARIABLE found)
  execute_process(COMMAND grep -a -c "COVERED_FUNC: " "${log}" OUTPUT_VARIABLE listed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT listed GREATER 0)
    message(FATAL_ERROR "${program_name} printed no coverage (is it a libFuzzer program?); see ${log}")
  endif()
  # (Brackets and semicolons in a name would break the items of a CMake list.)
  string(REPLACE "[" "<" text "${text}")
  string(REPLACE "]" ">" text "${text}")
  string(REPLACE ";" "," text "${text}")
  string(REGEX MATCHALL "COVERED_FUNC: hits: [0-9]+ edges: [0-9]+/[0-9]+ [^\n]*" text "${text}")
  set(${name}_lines "${text}" PARENT_SCOPE)
endfunction()
# The seeds with junk, and junk alone: what the seeds add to junk's edges is what reading files of the kind
# takes beyond refusing what is none.
file(GLOB seed_files "${SEEDS}/*")
list(LENGTH seed_files seed_count)
covered_functions(seeds "${SEEDS}" "${JUNK}")
covered_functions(junk "${JUNK}")

# A function's own qualified name: before its parameters or template arguments, "(anonymous namespace)"
# shortened so that its bracket does not end it.
macro(own_name_of name out)
  string(REPLACE "(anonymous namespace)" "anonymous" ${out} "${name}")
  string(REGEX REPLACE "[(<].*$" "" ${out} "${${out}}")
endmacro()
# The key of a function in the coverage report and in the object file's symbols: the name without blanks.
macro(key_of name out)
  string(REPLACE " " "" ${out} "${name}")
  string(MD5 ${out} "${${out}}")
endmacro()

# The reader of `reader` in the object file of `file` (a source file of the repository): the keys of its
# functions and of the helpers they call, in reader_keys. The object is the first one in the folders of OBJECTS
# whose path is the file's, the target's folder "CMakeFiles/<target>.dir" left out. Sets reader_object to ""
# where the file has no object (a header).
set(objdump_program objdump)
if(OBJDUMP)
  set(objdump_program "${OBJDUMP}")
endif()

# What the target's own code calls (TARGET_OBJECTS, the objects of its program's sources, less a
# planted copy of a reader): the functions it exercises by itself, through which no reader's reach is counted.
# One mangled name a line, a local function's section name (".text.<name>") as its name.
set(target_calls "${WORK_DIR}/target-calls.txt")
file(WRITE "${target_calls}" "")
foreach(object IN LISTS TARGET_OBJECTS)
  set(planted_reader FALSE)
  foreach(n RANGE 1 ${rows})
    list(GET row_${n} 1 source)
    list(GET row_${n} 3 defined_in)
    foreach(file IN LISTS source defined_in)
      if(file AND object MATCHES "/${file}\\.o$")
        set(planted_reader TRUE)
      endif()
    endforeach()
  endforeach()
  if(planted_reader)
    continue()
  endif()
  execute_process(COMMAND "${objdump_program}" -dr --no-show-raw-insn "${object}"
                  COMMAND awk [=[/R_X86_64_PLT32/ { c = $3; sub(/^\.text\./, "", c); sub(/[-+]0x[0-9a-f]+$/, "", c); print c }]=]
                  OUTPUT_VARIABLE calls RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${objdump_program} cannot read ${object} (${result})")
  endif()
  file(APPEND "${target_calls}" "${calls}")
endforeach()

# The reader of `reader` in the object file of `file` (a source file of the repository): the keys of its
# functions and of the functions of the file they call, in reader_keys; none of those the target calls by
# itself is followed. The object is the first one in the folders of OBJECTS whose path is the file's, the
# target's folder "CMakeFiles/<target>.dir" left out. Sets reader_object to "" where the file has no object
# (a header).
function(reader_in_object file reader)
  set(reader_keys "" PARENT_SCOPE)
  set(reader_object "" PARENT_SCOPE)
  if(NOT file MATCHES "\\.(cpp|cc|cxx)$")
    return()
  endif()
  get_filename_component(base "${file}" NAME)
  set(object "")
  foreach(folder IN LISTS OBJECTS)
    file(GLOB_RECURSE found "${folder}/*${base}.o")
    foreach(one IN LISTS found)
      # A planted copy of a reader (CheckReachTest.cmake) counts only where its own program is checked.
      if(one MATCHES "/CMakeFiles/planted_[^/]*\\.dir/" AND NOT folder MATCHES "/CMakeFiles/planted_[^/]*\\.dir$")
        continue()
      endif()
      string(REGEX REPLACE "/CMakeFiles/[^/]+\\.dir/" "/" place "${one}")
      if(place MATCHES "/${file}\\.o$")
        set(object "${one}")
        break()
      endif()
    endforeach()
    if(object)
      break()
    endif()
  endforeach()
  if(NOT object)
    message(FATAL_ERROR "No object file of ${file} under ${OBJECTS}: build the fuzz preset first")
  endif()
  set(reader_object "${object}" PARENT_SCOPE)
  # The object's functions ("S <index> <t if the target calls it, else -> <name>") and the calls from one of
  # them to another ("E <caller> <callee>"); a function whose address is only taken (an action queued, a
  # callback stored) is not called. A local function is called through its section, ".text.<name>".
  set(graph "${WORK_DIR}/graph-${base}.txt")
  execute_process(COMMAND "${objdump_program}" -t -dr --no-show-raw-insn "${object}"
                  COMMAND awk -v "calls=${target_calls}" [=[
                    BEGIN { while ((getline line < calls) > 0) direct[line] = 1 }
                    /^[0-9a-f]+ ......F / {
                      name = $NF
                      if (!(name in index_of)) { index_of[name] = ++n; names[n] = name }
                      next
                    }
                    /^[0-9a-f]+ <.*>:$/ { caller = substr($2, 2, length($2) - 3); next }
                    /R_X86_64_PLT32/ {
                      callee = $3; sub(/^\.text\./, "", callee); sub(/[-+]0x[0-9a-f]+$/, "", callee)
                      if (caller != "") pairs[caller "\t" callee] = 1
                    }
                    END {
                      for (i = 1; i <= n; ++i) print "S\t" i "\t" ((names[i] in direct) ? "t" : "-") "\t" names[i]
                      for (pair in pairs) {
                        split(pair, p, "\t")
                        if ((p[1] in index_of) && (p[2] in index_of) && p[1] != p[2])
                          print "E\t" index_of[p[1]] "\t" index_of[p[2]]
                      }
                    }]=]
                  COMMAND c++filt
                  OUTPUT_FILE "${graph}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${objdump_program}, awk and c++filt cannot read ${object} (${result})")
  endif()
  file(STRINGS "${graph}" lines)
  string(REPLACE "[" "<" lines "${lines}")
  string(REPLACE "]" ">" lines "${lines}")
  set(named "(^|[ :])${reader}($|::)")
  set(queue "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^S\t([0-9]+)\t(.)\t(.*)$")
      set(i ${CMAKE_MATCH_1})
      set(direct_${i} "${CMAKE_MATCH_2}")
      set(name_${i} "${CMAKE_MATCH_3}")
      own_name_of("${CMAKE_MATCH_3}" own)
      if(own MATCHES "${named}")
        set(own_${i} TRUE)
        list(APPEND queue ${i})
      endif()
    elseif(line MATCHES "^E\t([0-9]+)\t([0-9]+)$")
      list(APPEND calls_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    endif()
  endforeach()
  # The reader and what it reaches, call by call, of the file's functions that the target does not call itself.
  set(reached ${queue})
  while(queue)
    list(POP_FRONT queue i)
    foreach(callee IN LISTS calls_${i})
      if(NOT callee IN_LIST reached AND (own_${callee} OR NOT direct_${callee} STREQUAL "t"))
        list(APPEND reached ${callee})
        list(APPEND queue ${callee})
      endif()
    endforeach()
  endwhile()
  set(keys "")
  foreach(i IN LISTS reached)
    key_of("${name_${i}}" key)
    list(APPEND keys ${key})
  endforeach()
  set(reader_keys "${keys}" PARENT_SCOPE)
endfunction()

# The covered and total edges, in `lines` (a run's report), of the functions of `file` that are the reader's
# (their own name) or in `keys`. A function of a header may be listed once for each object file that had a
# copy of it, the copies the linker dropped never counting: the copy that ran stands for it.
set(function_line "^(UN)?COVERED_FUNC: hits: [0-9]+ edges: ([0-9]+)/([0-9]+) (.*) ([^ ]*):[0-9]+$")
function(reader_edges lines_var file reader keys prefix)
  set(named "(^|[ :])${reader}($|::)")
  set(seen "")
  foreach(function IN LISTS ${lines_var})
    if(NOT function MATCHES "${function_line}")
      continue()
    endif()
    set(c ${CMAKE_MATCH_2})
    set(t ${CMAKE_MATCH_3})
    set(name "${CMAKE_MATCH_4}")
    set(path "${CMAKE_MATCH_5}")
    if(NOT path MATCHES "/${file}$")
      continue()
    endif()
    key_of("${name}" key)
    own_name_of("${name}" own)
    if(NOT own MATCHES "${named}" AND NOT key IN_LIST keys)
      continue()
    endif()
    if(NOT key IN_LIST seen)
      list(APPEND seen ${key})
      set(covered_${key} ${c})
      set(total_${key} ${t})
    elseif(c GREATER covered_${key})
      set(covered_${key} ${c})
    endif()
  endforeach()
  set(covered 0)
  set(total 0)
  foreach(key IN LISTS seen)
    math(EXPR covered "${covered} + ${covered_${key}}")
    math(EXPR total "${total} + ${total_${key}}")
  endforeach()
  list(LENGTH seen count)
  set(${prefix}_covered ${covered} PARENT_SCOPE)
  set(${prefix}_total ${total} PARENT_SCOPE)
  set(${prefix}_functions ${count} PARENT_SCOPE)
endfunction()

set(faults "")
set(table "")
foreach(n RANGE 1 ${rows})
  list(GET row_${n} 0 line)
  list(GET row_${n} 1 source)
  list(GET row_${n} 2 reader)
  list(GET row_${n} 3 defined_in)
  set(where "${source}")
  set(place "in ${source}")
  if(defined_in)
    set(where "${defined_in}")
    set(place "defined in ${defined_in}")
  endif()
  reader_in_object("${where}" "${reader}")
  # The row's own file counts too: a header row's inline members, beside the rest in the class's file.
  set(seeds_sum 0)
  set(junk_sum 0)
  set(total_sum 0)
  set(count 0)
  set(counted_files "${source}" ${defined_in})
  list(REMOVE_DUPLICATES counted_files)
  foreach(file IN LISTS counted_files)
    set(keys "")
    if(file STREQUAL where)
      set(keys "${reader_keys}")
    endif()
    reader_edges(seeds_lines "${file}" "${reader}" "${keys}" s)
    reader_edges(junk_lines "${file}" "${reader}" "${keys}" j)
    math(EXPR seeds_sum "${seeds_sum} + ${s_covered}")
    math(EXPR junk_sum "${junk_sum} + ${j_covered}")
    # The functions the program has: those its seeds' report lists (the junk run's lists the same).
    math(EXPR total_sum "${total_sum} + ${s_total}")
    math(EXPR count "${count} + ${s_functions}")
  endforeach()
  set(label "${source} (${reader})")
  if(count EQUAL 0)
    set(figure "no function ${reader} ${place} in ${program_name}  FAILS")
    if(defined_in)
      list(APPEND faults "readers.txt line ${line}: ${label}: ${program_name} has no function ${reader} of ${defined_in}: the target does not link the file that defines its reader, or does not reach it")
    else()
      list(APPEND faults "readers.txt line ${line}: ${label}: ${program_name} has no function ${reader} of ${source}: the target does not link its reader's file (if the reader is defined in another file, name that file in the row's fourth column, defined-in:<file>)")
    endif()
  else()
    math(EXPR beyond "${total_sum} - ${junk_sum}")
    math(EXPR least "(${beyond} * ${least_share} + 99) / 100")
    if(least LESS least_edges)
      set(least ${least_edges})
    endif()
    math(EXPR needed "${junk_sum} + ${least}")
    math(EXPR gained "${seeds_sum} - ${junk_sum}")
    set(functions_word "functions")
    if(count EQUAL 1)
      set(functions_word "function")
    endif()
    set(figure "${total_sum} edges of ${reader} (${count} ${functions_word} ${place}): junk ${junk_sum}, with the seeds ${seeds_sum} (+${gained}, at least +${least})")
    if(seeds_sum LESS needed)
      string(APPEND figure "  FAILS")
      list(APPEND faults "readers.txt line ${line}: ${label}: the ${seed_count} seeds of ${program_name} cover ${gained} edges of ${reader} ${place} beyond the ${junk_sum} of its ${total_sum} that junk covers, fewer than the ${least} that a reading of records takes: the target does not make its reader parse")
    endif()
  endif()
  string(APPEND table "readers.txt line ${line}  ${ROWS_OF}  ${source}  ${figure}\n")
endforeach()
file(WRITE "${report}" "${table}")
message("${table}")
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The seeds of ${program_name} do not make the readers of its rows parse:\n  ${text}")
endif()
