# The check of fuzz/readers.txt, the table of the project's readers of files (see its head):
#   cmake -DSOURCE_DIR=<repository> -P fuzz/CheckReaders.cmake
# Fails, naming every fault, when a source file that opens files for reading is not in the table, when a
# row's file or reader is gone, when a target has no program or is not registered in fuzz/CMakeLists.txt,
# or when a target's program (with the headers of fuzz/targets) does not name its reader in its code (a
# name in a comment or a string calls nothing).
#
# A file opens files for reading when it uses a stream (of any spelling, or a stream member that its
# class's header declares), fopen or freopen, open(2), Qt's files or images, or one of the helpers that open
# files for their callers: the helpers named below, and the function or class that each "helper" row of the
# table names. So a row that calls a file a helper binds every caller of it to a row of its own.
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

# The code of a program without its comments and string literals.
function(code_of text_var)
  set(text "${${text_var}}")
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REGEX REPLACE "\"([^\"\\\n]|\\\\.)*\"" "\"\"" text "${text}")
  set(${text_var} "${text}" PARENT_SCOPE)
endfunction()
code_of(shared_text)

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
  code_of(program_text)
  if(NOT "${program_text}${shared_text}" MATCHES "${word_before}${reader}${word_after}")
    list(APPEND faults "readers.txt line ${line_number}: fuzz/targets/${target}.cpp does not reach ${reader}")
  endif()
endforeach()

# Every source file outside the tests that opens a file for reading, in any of the ways the code base
# has, must be in the table: streams of any spelling (std::ifstream, std::fstream, std::basic_ifstream,
# wifstream, filebuf), fopen, freopen and fdopen, open(2) with O_RDONLY or O_RDWR wherever the flags are
# written, Qt's files opened for reading and its image readers, gemmi's readers, the whole-file and line
# readers of the platform layer (fortio::LineReader however it is held: on the stack, in a unique_ptr or an
# optional), the line and text helpers of the model, the symmetry jobs and ccdpanel, the readers of CIF and
# reflection files, and whatever else a helper row names.
# (No groups in the pattern: CMake's expressions take ten at most. A name stands between two characters
# that cannot be part of it.)
set(not_name "[^A-Za-z0-9_]")
string(CONCAT opens "ifstream|[:_w]fstream|filebuf|${not_name}fopen\\(|freopen\\(|fdopen\\(|O_RDONLY|O_RDWR"
       "|QIODevice::ReadOnly|QIODevice::ReadWrite|QIODeviceBase::ReadOnly|QIODeviceBase::ReadWrite"
       "|QFile::ReadOnly|QFile::ReadWrite|QImageReader|QMovie"
       "|read_whole_file\\(|cif::read_file|cif::read\\(|gemmi::read_|MaybeGzipped"
       "|CardReader [a-z_]|LineReader [a-z_]|fortio::LineReader|HklRecordReader [a-z_]|CifLoopRows"
       "|${not_name}read_file_lines\\(|${not_name}read_text_lines\\(|${not_name}file_text\\(")
list(REMOVE_DUPLICATES helper_names)
foreach(name IN LISTS helper_names)
  string(APPEND opens "|${not_name}${name}${not_name}")
endforeach()
# Two ways that take two marks each: open(2) called without "::" or with its flags from elsewhere in a file
# that has its declaration, and a Qt image, pixmap or icon loaded from a file (load, or made from a name).
set(posix_open "#include <fcntl.h>")
set(posix_call "(^|[^A-Za-z0-9_.>])open(at)?\\(")
set(qt_image "QImage|QPixmap|QIcon|QPicture")
set(qt_image_load "[.>]load\\(|(QImage|QPixmap|QIcon)\\([A-Za-z_][A-Za-z0-9_.:]*\\)")
# A stream declared as a member in a header (std::ifstream in_;) is opened where its class's functions are
# defined: every file that includes the header, defines a function of one of its classes and names the
# member reads. (The header's semicolons are read as "@", which a CMake list does not split at.)
set(stream_member "(ifstream|[:_w]fstream|filebuf)>?[ ]+([A-Za-z_][A-Za-z0-9_]*) *[@{=]")
set(class_name "(class|struct) +([A-Za-z_][A-Za-z0-9_]*)")

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/orvex/*.cpp" "${SOURCE_DIR}/orvex/*.hpp" "${SOURCE_DIR}/programs/*.cpp" "${SOURCE_DIR}/programs/*.hpp"
     "${SOURCE_DIR}/platform/*.cpp" "${SOURCE_DIR}/platform/*.hpp" "${SOURCE_DIR}/libs/*.cpp" "${SOURCE_DIR}/libs/*.hpp")
list(FILTER sources EXCLUDE REGEX "/tests/|/tools/")

# The headers with stream members: member_header_<n> its name (as a pattern), member_classes_<n> the classes
# it declares, member_names_<n> the members.
set(member_headers 0)
foreach(source IN LISTS sources)
  if(NOT source MATCHES "\\.hpp$")
    continue()
  endif()
  file(READ "${SOURCE_DIR}/${source}" text)
  string(REPLACE ";" "@" text "${text}")
  string(REGEX MATCHALL "${stream_member}" declarations "${text}")
  if(NOT declarations)
    continue()
  endif()
  math(EXPR member_headers "${member_headers} + 1")
  get_filename_component(header "${source}" NAME)
  string(REPLACE "." "\\." member_header_${member_headers} "${header}")
  set(member_names_${member_headers} "")
  foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE "${stream_member}" "\\2" name "${declaration}")
    list(APPEND member_names_${member_headers} "${name}")
  endforeach()
  set(member_classes_${member_headers} "")
  string(REGEX MATCHALL "${class_name}" classes "${text}")
  foreach(class IN LISTS classes)
    string(REGEX REPLACE "${class_name}" "\\2" name "${class}")
    list(APPEND member_classes_${member_headers} "${name}")
  endforeach()
endforeach()

# Whether a source defines a function of a class of member header n and names one of its members.
function(opens_member text n result_var)
  set(${result_var} FALSE PARENT_SCOPE)
  if(NOT text MATCHES "#include [<\"]([^\">]*/)?${member_header_${n}}[>\"]")
    return()
  endif()
  set(defines FALSE)
  foreach(class IN LISTS member_classes_${n})
    if(text MATCHES "${not_name}${class}::~?[A-Za-z_][A-Za-z0-9_]*\\([^;{]*\\)[^;{]*{")
      set(defines TRUE)
      break()
    endif()
  endforeach()
  if(NOT defines)
    return()
  endif()
  foreach(name IN LISTS member_names_${n})
    if(text MATCHES "${not_name}${name}${not_name}")
      set(${result_var} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

foreach(source IN LISTS sources)
  file(READ "${SOURCE_DIR}/${source}" text)
  set(reads FALSE)
  if(text MATCHES "${opens}")
    set(reads TRUE)
  elseif(text MATCHES "${posix_open}" AND text MATCHES "${posix_call}")
    set(reads TRUE)
  elseif(text MATCHES "${qt_image}" AND text MATCHES "${qt_image_load}")
    set(reads TRUE)
  else()
    set(n 0)
    while(n LESS member_headers AND NOT reads)
      math(EXPR n "${n} + 1")
      opens_member("${text}" ${n} reads)
    endwhile()
  endif()
  if(reads)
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
