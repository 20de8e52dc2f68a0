# A fuzz target with a fault planted that leaves one of its readers unreached, for the reach check's own
# test (CheckReachTest.cmake):
#   cmake -DIN=<target source> -DOUT=<planted copy> -DWAY=<unreached|slash> [-DCALL=<reader>] -P PlantReachFault.cmake
#   unreached  every line that calls CALL is put under "#if 0": the target names its reader and never calls it
#   slash      the target returns at once on an input that holds a "/", as every SHELX file and every
#              command file with a group such as p 21/c does
# Fails when the target's text no longer has the place to plant at, so that the test cannot pass on a copy
# that is not faulty.
cmake_minimum_required(VERSION 3.25)
file(READ "${IN}" original)
if(WAY STREQUAL "unreached")
  string(REGEX REPLACE "\n([^\n]*${CALL}\\([^\n]*)" "\n#if 0\n\\1\n#endif" planted "${original}")
elseif(WAY STREQUAL "slash")
  string(REGEX REPLACE "(\n[^\n]*first_byte_and_text\\(data, size\\)[^\n]*)"
                       "\\1\n  if (text.find('/') != std::string_view::npos) return 0;" planted "${original}")
else()
  message(FATAL_ERROR "PlantReachFault.cmake: no fault \"${WAY}\"")
endif()
if(planted STREQUAL original)
  message(FATAL_ERROR "PlantReachFault.cmake: no place for the fault \"${WAY}\" in ${IN}")
endif()
file(WRITE "${OUT}.new" "${planted}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
