# The check of fuzz/readers.txt, the table of the project's readers of files (see its head):
#   cmake -DSOURCE_DIR=<repository> -P fuzz/CheckReaders.cmake
# Fails, naming every fault, when a source file that opens files for reading is not in the table, when a
# row's file or reader is gone, when a target has no program or is not registered in fuzz/CMakeLists.txt,
# or when a target's program (with the headers of fuzz/targets) does not name its reader in its code (a
# name in a comment or a string calls nothing), or when a target that reads reflection files (through a row's
# reader or in its own code) has no seeds of twin groups, an HKLF 5 file whole and open at its end. A name is
# no proof that the target reaches its reader (it may stand under "#if 0" or in a branch that never runs):
# that is measured in the fuzz build, where the seeds run with coverage (CheckReach.cmake, the tests
# Fuzz.<target>.Reach). This check needs no clang and keeps the table whole in every build.
#
# A file opens files for reading when it uses a stream (of any spelling, behind an alias, or a stream member
# that its class's header declares), fopen or freopen, open(2) or open64, a mapping of a file, Qt's files,
# images or settings files, gemmi's readers, or one of the helpers that open files for their callers: the
# helpers named below, and the function or class that each "helper" row of the table names. So a row that
# calls a file a helper binds every caller of it to a row of its own. Sources and headers of every
# extension (.cpp, .cc, .cxx, .hpp, .h, .hh, .hxx, .inl, .ipp) are read.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckReaders.cmake: SOURCE_DIR not given")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/ReaderTable.cmake")
reader_table_rows("${SOURCE_DIR}/fuzz/readers.txt" rows malformed)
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

# The one reading of reflection records, and its refusal of a file of another layout: a target whose code, or
# a row's file, names one of these reads reflection files.
set(reflection_reading "${word_before}(HklRecordReader|HklReading|read_list4_records|HklLayoutError)${word_after}")
set(reflection_targets "")

set(faults "")
set(listed "")
set(helper_names "")
foreach(bad IN LISTS malformed)
  string(REGEX REPLACE "^([0-9]+)[|](.*)$"
                       "readers.txt line \\1: three columns expected (a reader with a target may have a fourth, defined-in:<file>): \\2"
                       text "${bad}")
  list(APPEND faults "${text}")
endforeach()
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" columns "${row}")
  list(GET columns 0 line_number)
  list(GET columns 1 source)
  list(GET columns 2 reader)
  list(GET columns 3 target)
  list(GET columns 4 defined_in)
  list(APPEND listed "${source}")
  if(NOT EXISTS "${SOURCE_DIR}/${source}")
    list(APPEND faults "readers.txt line ${line_number}: ${source} does not exist")
    continue()
  endif()
  if(target MATCHES "^(own|unparsed)$")
    continue()
  endif()
  file(READ "${SOURCE_DIR}/${source}" source_text)
  set(row_reads_reflections FALSE)
  if(source_text MATCHES "${reflection_reading}")
    set(row_reads_reflections TRUE)
  endif()
  if(NOT source_text MATCHES "${word_before}${reader}${word_after}")
    list(APPEND faults "readers.txt line ${line_number}: ${reader} is not in ${source}")
  endif()
  # A reader defined in another file than the row's (a header's class, a caller's function): that file is
  # the one the fuzz build measures, so it must be there and hold the reader.
  if(defined_in)
    if(NOT EXISTS "${SOURCE_DIR}/${defined_in}")
      list(APPEND faults "readers.txt line ${line_number}: ${defined_in}, where ${reader} is said to be defined, does not exist")
    else()
      file(READ "${SOURCE_DIR}/${defined_in}" defining_text)
      if(defining_text MATCHES "${reflection_reading}")
        set(row_reads_reflections TRUE)
      endif()
      if(NOT defining_text MATCHES "${word_before}${reader}${word_after}")
        list(APPEND faults "readers.txt line ${line_number}: ${reader} is not in ${defined_in}, where it is said to be defined")
      endif()
    endif()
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
    list(APPEND faults "readers.txt line ${line_number}: fuzz/targets/${target}.cpp does not call ${reader} in its code")
  endif()
  if(row_reads_reflections)
    list(APPEND reflection_targets "${target}")
  endif()
endforeach()

# Every target that reads reflection files, through a row's reader or in its own code, has seeds of twin
# groups: an HKLF 5 file whole (fuzz/seeds/<target>/hklf5*) and one open at its end (hklf5*open-group*).
file(GLOB programs "${SOURCE_DIR}/fuzz/targets/*.cpp")
foreach(program IN LISTS programs)
  file(READ "${program}" program_text)
  code_of(program_text)
  if(program_text MATCHES "${reflection_reading}")
    get_filename_component(target "${program}" NAME_WE)
    list(APPEND reflection_targets "${target}")
  endif()
endforeach()
list(REMOVE_DUPLICATES reflection_targets)
foreach(target IN LISTS reflection_targets)
  file(GLOB twin_seeds "${SOURCE_DIR}/fuzz/seeds/${target}/hklf5*")
  set(open_group "${twin_seeds}")
  list(FILTER open_group INCLUDE REGEX "/hklf5[^/]*open-group[^/]*$")
  set(whole "${twin_seeds}")
  list(FILTER whole EXCLUDE REGEX "/hklf5[^/]*open-group[^/]*$")
  if(NOT whole OR NOT open_group)
    list(APPEND faults "fuzz/seeds/${target} lacks an HKLF 5 seed (hklf5*, one whole and one hklf5*open-group* open at its end): target ${target} reads reflection files")
  endif()
endforeach()

# Every source file outside the tests that opens a file for reading, in any of the ways the code base
# has or a change could bring, must be in the table: streams of any spelling (std::ifstream, std::fstream,
# std::basic_ifstream, wifstream, filebuf) or behind an alias, fopen, freopen and fdopen (and their 64-bit
# forms), open(2) with O_RDONLY or O_RDWR wherever the flags are written, open64, a file mapped into memory,
# Qt's files opened for reading (however the mode is spelled, or passed in), its images, pixmaps, icons and
# settings files made from a name, gemmi's readers (qualified or after "using namespace gemmi"), the
# whole-file and line readers of the platform layer (fortio::LineReader however it is held: on the stack,
# in a unique_ptr or an optional), the line and text helpers of the model, the symmetry jobs and ccdpanel,
# the readers of CIF and reflection files, and whatever else a helper row names.
# (No groups in the pattern: CMake's expressions take ten at most. A name stands between two characters
# that cannot be part of it.)
set(not_name "[^A-Za-z0-9_]")
string(CONCAT opens "ifstream|[:_w]fstream|filebuf|${not_name}fopen\\(|${not_name}fopen64\\(|freopen\\(|freopen64\\("
       "|fdopen\\(|O_RDONLY|O_RDWR|${not_name}open64\\(|${not_name}openat64\\("
       "|::ReadOnly|::ReadWrite|::OpenMode|QImageReader|QMovie|IniFormat"
       "|read_whole_file\\(|cif::read_file|cif::read\\(|gemmi::read_|MaybeGzipped"
       "|CardReader [a-z_]|LineReader [a-z_]|fortio::LineReader|HklRecordReader [a-z_]|HklRecordReader[>({]|CifLoopRows"
       "|${not_name}read_file_lines\\(|${not_name}read_text_lines\\(|${not_name}file_text\\(")
list(REMOVE_DUPLICATES helper_names)
foreach(name IN LISTS helper_names)
  string(APPEND opens "|${not_name}${name}${not_name}")
endforeach()
# Ways that take two marks each: open(2) called without "::" or with its flags from elsewhere in a file
# that has its declaration; gemmi's readers called by their bare names where the file uses gemmi's names;
# and a Qt image, pixmap or icon loaded from a file.
set(posix_open "#include *<(sys/)?fcntl\\.h>")
set(posix_call "(^|[^A-Za-z0-9_.>])open(at)?(64)?\\(")
set(gemmi_names "gemmi::|using +namespace +gemmi|namespace +[A-Za-z_][A-Za-z0-9_]* *= *gemmi")
# gemmi's readers of files, streams and buffers by the first part of their names (read_ccp4_file,
# read_ccp4_map, read_mtz_file, read_structure_file, read_pdb_gz, read_into_buffer, Mtz::read_input ...).
string(CONCAT gemmi_read "(^|[^A-Za-z0-9_])read_(ccp4|mtz|structure|pdb|mmcif|mmjson|cif|first_block|into_buffer|file"
       "|monomer|xds|stdin|all_headers|raw_data|input|istream|cstream|stream)[A-Za-z0-9_]*\\(")
set(qt_image "QImage|QPixmap|QIcon|QPicture")
set(qt_image_load "[.>]load\\(")
# A Qt image, pixmap, icon, picture, film or settings file made from a name: as a temporary with any
# argument that is not a number (QPixmap(name), QIcon(folder + "/a.png")), or as a variable from one or two
# expressions (QImage image(path), QSettings settings(file, QSettings::IniFormat)). One made empty with a
# pixel format is no reader, nor is a function that returns one (its parameters are declarations).
set(qt_made "(QImage|QPixmap|QIcon|QPicture|QMovie|QSettings)( +[A-Za-z_][A-Za-z0-9_]*)? *[({] *[^ )}0-9][^;{}]*")
# A mapping of a file into memory: mmap of a descriptor, not of anonymous memory.
set(mapping "${not_name}mmap(64)?\\([^;]*")
# A stream type behind an alias (using In = std::ifstream; typedef std::basic_ifstream<char> In;): every
# file that makes a variable or a temporary of the alias reads.
set(stream_type "ifstream|[:_w]fstream|filebuf")
set(alias_using "using +([A-Za-z_][A-Za-z0-9_]*) *= *[^@=]*(${stream_type})[^@]*@")
set(alias_typedef "typedef +[^@]*(${stream_type})[^@]* ([A-Za-z_][A-Za-z0-9_]*) *@")

# Whether the text makes a Qt image or settings object from a name (qt_made above).
function(makes_qt_object text result_var)
  set(${result_var} FALSE PARENT_SCOPE)
  string(REGEX MATCHALL "${qt_made}" made "${text}")
  list(FILTER made EXCLUDE REGEX "Format_")
  foreach(one IN LISTS made)
    if(one MATCHES "^[A-Za-z]+ *[({]")
      set(${result_var} TRUE PARENT_SCOPE)
      return()
    endif()
    # A variable: its arguments are one or two expressions; a declaration of a function has a type and a
    # name (or & or *) in its parameters.
    string(REGEX REPLACE "^[^({]*[({]" "" arguments "${one}")
    if(NOT arguments MATCHES "[&*]|[A-Za-z0-9_>] +[A-Za-z_]")
      set(${result_var} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Whether the text maps a file (not anonymous memory) into memory.
function(maps_a_file text result_var)
  string(REGEX MATCHALL "${mapping}" calls "${text}")
  list(FILTER calls EXCLUDE REGEX "MAP_ANON")
  if(calls)
    set(${result_var} TRUE PARENT_SCOPE)
  else()
    set(${result_var} FALSE PARENT_SCOPE)
  endif()
endfunction()

# A stream declared as a member in a header (std::ifstream in_;) is opened where its class's functions are
# defined: every file that includes the header, defines a function of one of its classes and names the
# member reads. (The header's semicolons are read as "@", which a CMake list does not split at.)
set(stream_member "(${stream_type})>?[ ]+([A-Za-z_][A-Za-z0-9_]*) *[@{=]")
set(class_name "(class|struct) +([A-Za-z_][A-Za-z0-9_]*)")

# Every C++ source and header, whatever its extension.
set(patterns "")
foreach(part IN ITEMS orvex programs platform libs)
  foreach(extension IN ITEMS cpp cc cxx hpp h hh hxx inl ipp)
    list(APPEND patterns "${SOURCE_DIR}/${part}/*.${extension}")
  endforeach()
endforeach()
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" ${patterns})
list(FILTER sources EXCLUDE REGEX "/tests/|/tools/")
set(header_file "\\.(hpp|h|hh|hxx|inl|ipp)$")

# The aliases of stream types, from every source: alias_names.
set(alias_names "")
foreach(source IN LISTS sources)
  file(READ "${SOURCE_DIR}/${source}" text)
  if(NOT text MATCHES "using|typedef")
    continue()
  endif()
  string(REPLACE ";" "@" text "${text}")
  string(REGEX MATCHALL "${alias_using}" found "${text}")
  foreach(one IN LISTS found)
    string(REGEX REPLACE "${alias_using}" "\\1" name "${one}")
    list(APPEND alias_names "${name}")
  endforeach()
  string(REGEX MATCHALL "${alias_typedef}" found "${text}")
  foreach(one IN LISTS found)
    string(REGEX REPLACE "${alias_typedef}" "\\2" name "${one}")
    list(APPEND alias_names "${name}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES alias_names)
if(alias_names)
  list(JOIN alias_names "|" joined)
  # A variable, a temporary or a smart pointer of the alias, in the code (not in a comment).
  set(alias_use "(^|[^A-Za-z0-9_])(${joined})( +[A-Za-z_]|[({>])")
endif()

# The headers with stream members: member_header_<n> its name (as a pattern), member_classes_<n> the classes
# it declares, member_names_<n> the members.
set(member_headers 0)
foreach(source IN LISTS sources)
  if(NOT source MATCHES "${header_file}")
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
  if(text MATCHES "${opens}" OR (text MATCHES "${posix_open}" AND text MATCHES "${posix_call}")
     OR (text MATCHES "${gemmi_names}" AND text MATCHES "${gemmi_read}")
     OR (text MATCHES "${qt_image}" AND text MATCHES "${qt_image_load}"))
    set(reads TRUE)
  else()
    makes_qt_object("${text}" reads)
  endif()
  if(NOT reads)
    maps_a_file("${text}" reads)
  endif()
  if(NOT reads AND alias_names AND text MATCHES "${alias_use}")
    set(code "${text}")
    code_of(code)
    if(code MATCHES "${alias_use}")
      set(reads TRUE)
    endif()
  endif()
  if(NOT reads)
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
list(LENGTH reflection_targets reflection_count)
message(STATUS "fuzz/readers.txt: ${rows_read} source files, every reader of outside files with its target; "
               "${reflection_count} targets read reflection files, each with HKLF 5 seeds")
