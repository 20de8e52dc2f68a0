# The check of fuzz/readers.txt, the table of the project's readers of files (see its head):
#   cmake -DSOURCE_DIR=<repository> -P fuzz/CheckReaders.cmake
# Fails, naming every fault, when a source file that opens files for reading is not in the table, when a
# row's file or reader is gone, when a target has no program or is not registered in fuzz/CMakeLists.txt,
# or when a target's program (with the headers of fuzz/targets) does not name its reader.
#
# A file opens files for reading when it uses a stream, fopen, or one of the helpers that open files for
# their callers: the helpers named below, and the function or class that each "helper" row of the table
# names. So a row that calls a file a helper binds every caller of it to a row of its own.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckReaders.cmake: SOURCE_DIR not given")
endif()

set(table "${SOURCE_DIR}/fuzz/readers.txt")
file(STRINGS "${table}" rows)
file(READ "${SOURCE_DIR}/fuzz/CMakeLists.txt" registrations)
file(GLOB target_headers "${SOURCE_DIR}/fuzz/targets/*.hpp")
set(shared_text "")
foreach(header IN LISTS target_headers)
  file(READ "${header}" text)
  string(APPEND shared_text "${text}")
endforeach()

set(word_before "(^|[^A-Za-z0-9_])")
set(word_after "([^A-Za-z0-9_]|$)")

set(faults "")
set(listed "")
set(helper_names "")
set(line_number 0)
foreach(row IN LISTS rows)
  math(EXPR line_number "${line_number} + 1")
  string(STRIP "${row}" row)
  if(row STREQUAL "" OR row MATCHES "^#")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" columns "${row}")
  list(LENGTH columns count)
  if(NOT count EQUAL 3)
    list(APPEND faults "readers.txt line ${line_number}: three columns expected: ${row}")
    continue()
  endif()
  list(GET columns 0 source)
  list(GET columns 1 reader)
  list(GET columns 2 target)
  list(APPEND listed "${source}")
  if(NOT EXISTS "${SOURCE_DIR}/${source}")
    list(APPEND faults "readers.txt line ${line_number}: ${source} does not exist")
    continue()
  endif()
  if(target MATCHES "^(own|unparsed)$")
    continue()
  endif()
  file(READ "${SOURCE_DIR}/${source}" source_text)
  if(NOT source_text MATCHES "${word_before}${reader}${word_after}")
    list(APPEND faults "readers.txt line ${line_number}: ${reader} is not in ${source}")
  endif()
  if(target STREQUAL "helper")
    # Its callers read through it: every file that names it is bound to the table.
    list(APPEND helper_names "${reader}")
    continue()
  endif()
  # A reader of outside files: it is in its file, and its target exists, is registered and calls it.
  set(program "${SOURCE_DIR}/fuzz/targets/${target}.cpp")
  if(NOT EXISTS "${program}")
    list(APPEND faults "readers.txt line ${line_number}: ${source} (${reader}) has no fuzz target: fuzz/targets/${target}.cpp is missing")
    continue()
  endif()
  if(NOT registrations MATCHES "orvex_add_fuzz_target\\(${target} ")
    list(APPEND faults "readers.txt line ${line_number}: target ${target} is not registered in fuzz/CMakeLists.txt")
  endif()
  file(READ "${program}" program_text)
  if(NOT "${program_text}${shared_text}" MATCHES "${word_before}${reader}${word_after}")
    list(APPEND faults "readers.txt line ${line_number}: fuzz/targets/${target}.cpp does not reach ${reader}")
  endif()
endforeach()

# Every source file outside the tests that opens a file for reading, in any of the ways the code base
# has, must be in the table: streams, fopen and open(2), the whole-file and line readers of the platform layer
# (fortio::LineReader however it is held: on the stack, in a unique_ptr or an optional), the line and
# text helpers of the model, the symmetry jobs and ccdpanel, the readers of CIF and reflection files,
# and whatever else a helper row names.
# (No groups in the pattern: CMake's expressions take ten at most. A name stands between two characters
# that cannot be part of it.)
set(not_name "[^A-Za-z0-9_]")
string(CONCAT opens "std::ifstream|std::fstream|${not_name}fopen\\(|read_whole_file\\(|cif::read_file|gemmi::read_"
       "|::open\\([^;]*O_RDONLY|CardReader [a-z_]|LineReader [a-z_]|fortio::LineReader|HklRecordReader [a-z_]|CifLoopRows"
       "|${not_name}read_file_lines\\(|${not_name}read_text_lines\\(|${not_name}file_text\\(")
list(REMOVE_DUPLICATES helper_names)
foreach(name IN LISTS helper_names)
  string(APPEND opens "|${not_name}${name}${not_name}")
endforeach()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/orvex/*.cpp" "${SOURCE_DIR}/orvex/*.hpp" "${SOURCE_DIR}/programs/*.cpp" "${SOURCE_DIR}/programs/*.hpp"
     "${SOURCE_DIR}/platform/*.cpp" "${SOURCE_DIR}/platform/*.hpp" "${SOURCE_DIR}/libs/*.cpp" "${SOURCE_DIR}/libs/*.hpp")
foreach(source IN LISTS sources)
  if(source MATCHES "/tests/|/tools/")
    continue()
  endif()
  file(READ "${SOURCE_DIR}/${source}" text)
  if(text MATCHES "${opens}")
    list(FIND listed "${source}" at)
    if(at EQUAL -1)
      list(APPEND faults "${source} opens files for reading but is not in fuzz/readers.txt: give its reader of outside files a fuzz target and a row, or say in a row that it reads only the suite's own files (own), opens them for others (helper) or takes them unparsed")
    endif()
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The table of readers (fuzz/readers.txt) does not hold:\n  ${text}")
endif()
list(LENGTH listed rows_read)
message(STATUS "fuzz/readers.txt: ${rows_read} source files, every reader of outside files with its target")
