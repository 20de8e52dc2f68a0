# A copy of a fuzz target, or of a reader's source, with a fault planted that keeps the reader from
# parsing, for the reach check's own test (CheckReachTest.cmake):
#   cmake -DIN=<source> -DOUT=<planted copy> -DWAY=<way> [-DCALL=<reader>] [-DFUNCTION=<name>]
#         [-DSTATEMENT=<C++ statement>] -P PlantReachFault.cmake
#   unreached   (a target) every line that calls CALL is put under "#if 0": the target names its reader and
#               never calls it
#   slash       (a target) the target returns at once on an input that holds a "/", as every SHELX file and
#               every command file with a group such as p 21/c does
#   at_once     (a reader) the function FUNCTION (a qualified name, defined at the start of a line) runs
#               STATEMENT (a return, without its semicolon) before anything else: it is entered and reads
#               nothing
#   first_line  (a reader) the same after the first line of FUNCTION's body: it reads no further
# Fails when the source no longer has the place to plant at, so that the test cannot pass on a copy that is
# not faulty.
cmake_minimum_required(VERSION 3.25)
file(READ "${IN}" original)
if(WAY STREQUAL "unreached")
  string(REGEX REPLACE "\n([^\n]*${CALL}\\([^\n]*)" "\n#if 0\n\\1\n#endif" planted "${original}")
elseif(WAY STREQUAL "slash")
  string(REGEX REPLACE "(\n[^\n]*first_byte_and_text\\(data, size\\)[^\n]*)"
                       "\\1\n  if (text.find('/') != std::string_view::npos) return 0;" planted "${original}")
elseif(WAY STREQUAL "at_once" OR WAY STREQUAL "first_line")
  # The definition's head: a line from its first column that names the function before its parameters and
  # ends with the body's brace.
  set(head "\n[A-Za-z][^\n(;]*[ *&]${FUNCTION}\\([^\n;]*\\)( const)?( noexcept)? {\n")
  if(WAY STREQUAL "first_line")
    string(APPEND head "[^\n]*\n")
  endif()
  string(REGEX MATCH "${head}" found "${original}")
  set(planted "${original}")
  if(found)
    string(FIND "${original}" "${found}" at)
    string(LENGTH "${found}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${original}" 0 ${after} before)
    string(SUBSTRING "${original}" ${after} -1 rest)
    set(planted "${before}  ${STATEMENT};  // planted: the reader reads nothing further\n${rest}")
  endif()
else()
  message(FATAL_ERROR "PlantReachFault.cmake: no fault \"${WAY}\"")
endif()
if(planted STREQUAL original)
  message(FATAL_ERROR "PlantReachFault.cmake: no place for the fault \"${WAY}\" in ${IN}")
endif()
get_filename_component(folder "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(WRITE "${OUT}.new" "${planted}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
