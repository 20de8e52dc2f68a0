# Test wiring shared by every module: GoogleTest executables registered with CTest.
#
#   orvex_add_test(NAME <target> SOURCES <files...> LIBS <targets...> [LABELS <label>])
#
# Every test case becomes its own CTest entry. The default run excludes the label "slow";
# `ctest -L slow` runs the long checks.
if(ORVEX_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# The optimisation of the test programs' own code, where it differs from the build's: CI's build (preset ci)
# compiles the test sources and their precompiled header with -Og, which takes about 0.6 of the time -O2 takes
# on them; the libraries that the tests check keep the build's -O2, so the tests run almost as fast. It
# comes after the build type's flags on the command line, so it is the one that counts.
set(ORVEX_TEST_OPTIMIZATION "" CACHE STRING "Optimisation option of the test sources (empty: the build type's)")

# CI's build (preset ci) parses GoogleTest and the standard headers that most tests include once, into one
# precompiled header that every test program takes (REUSE_FROM): each test source otherwise spends seconds
# on them before its own first line. GCC takes a precompiled header only where the flags that shape code
# match, so the tests are compiled as position-independent code like the header (programs with Qt are
# already); -Winvalid-pch, which CMake adds, makes a mismatch a build error under -Werror rather than a
# silent slow build. The header comes in ahead of every test source, so a test that forgets one of these
# includes still compiles here: the developer's build (preset default) has it off, and a missing include
# shows there.
include(${CMAKE_CURRENT_LIST_DIR}/OrvexQtSources.cmake)
option(ORVEX_PRECOMPILE_TEST_HEADERS "Parse GoogleTest and the common standard headers once for all tests" OFF)
if(ORVEX_BUILD_TESTS AND ORVEX_PRECOMPILE_TEST_HEADERS)
  set(ORVEX_TEST_PCH_HEADERS
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <array> <chrono> <cmath> <cstdio> <cstdlib> <cstring> <filesystem> <fstream> <functional>
    <map> <numbers> <optional> <set> <sstream> <string> <thread> <vector>)
  # The header is compiled as the tests are, or GCC would not take it.
  orvex_add_pch_owner(orvex_test_pch "The owner of the tests' precompiled header."
                      HEADERS ${ORVEX_TEST_PCH_HEADERS} LIBS GTest::gtest GTest::gmock OPTIONS ${ORVEX_TEST_OPTIMIZATION})
  # GCC 12 does not keep the "#pragma GCC diagnostic" of a header in its precompiled form (PR 64117, mended in
  # 13), and libstdc++ silences with them the bounds warnings that its own inlined string copies raise falsely
  # (-Warray-bounds on char_traits' memcpy): from the precompiled header those come back as errors in the test
  # that inlined them. The tests do without these three warnings here; the developer's build has them.
  set(ORVEX_TEST_PCH_OPTIONS)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set(ORVEX_TEST_PCH_OPTIONS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
  # The same with Qt's common headers, for the tests whose sources read Qt (OrvexQtSources.cmake).
  find_package(Qt6 QUIET COMPONENTS Widgets Gui)
  if(TARGET Qt6::Widgets)
    orvex_add_pch_owner(orvex_test_qt_pch "The owner of the window tests' precompiled header."
                        HEADERS ${ORVEX_TEST_PCH_HEADERS} ${ORVEX_QT_PRECOMPILED_HEADERS}
                        LIBS GTest::gtest GTest::gmock Qt6::Widgets Qt6::Gui
                        DEFINITIONS ${ORVEX_QT_PCH_DEFINITIONS} OPTIONS ${ORVEX_TEST_OPTIMIZATION})
  endif()
endif()

# Published structures (res, hkl and the CIF without its embedded reflections) used as end-to-end fixtures.
set(ORVEX_TESTDATA_DIR "${CMAKE_SOURCE_DIR}/tests/data" CACHE PATH "Published structures for the tests")

function(orvex_add_test)
  if(NOT ORVEX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  # A static library: a test takes from orvex_test_match only what it calls.
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} orvex_test_support orvex_test_match orvex_test_cif GTest::gtest GTest::gtest_main
                                          GTest::gmock)
  target_compile_options(${T_NAME} PRIVATE ${ORVEX_TEST_OPTIMIZATION})
  if(TARGET orvex_test_pch)
    set(pch orvex_test_pch)
    if(TARGET orvex_test_qt_pch)
      orvex_sources_read_qt("${CMAKE_CURRENT_SOURCE_DIR}" qt ${T_SOURCES})
      if(qt)
        set(pch orvex_test_qt_pch)
        target_compile_definitions(${T_NAME} PRIVATE ${ORVEX_QT_PCH_DEFINITIONS})
      endif()
    endif()
    target_precompile_headers(${T_NAME} REUSE_FROM ${pch})
    target_compile_options(${T_NAME} PRIVATE -fPIC ${ORVEX_TEST_PCH_OPTIONS})
  endif()
  # The module's own folder, for the fixtures of its tests; the shared test data come from tests/support.
  target_compile_definitions(${T_NAME} PRIVATE ORVEX_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  # A test's own labels replace "unit": the properties of discovered tests travel as one flat list in which
  # a second label would be taken for the name of a property, and a slow test would lose its label and run
  # in the default set.
  set(labels unit)
  if(T_LABELS)
    list(LENGTH T_LABELS count)
    if(count GREATER 1)
      message(FATAL_ERROR "orvex_add_test(${T_NAME}): one label only, not ${T_LABELS}")
    endif()
    set(labels ${T_LABELS})
  endif()
  # A slow check (a sweep of many crystals or menu items) may take minutes on a loaded two-core machine.
  set(timeout 120)
  if(labels STREQUAL "slow")
    set(timeout 1800)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    PROPERTIES LABELS "${labels}" TIMEOUT ${timeout})
endfunction()

# A test that fails when one of the programs needs a window library at run time (Qt, the window engine,
# dlgkit, winkit, plotkit, giza): the proof that a program without windows stays without them.
#
#   orvex_add_windowless_check(NAME <test> PROGRAMS <targets...>)
function(orvex_add_windowless_check)
  if(NOT ORVEX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(C "" "NAME" "PROGRAMS" ${ARGN})
  set(files)
  foreach(program IN LISTS C_PROGRAMS)
    list(APPEND files "$<TARGET_FILE:${program}>")
  endforeach()
  list(JOIN files ":" files)
  add_test(NAME ${C_NAME}
           COMMAND ${CMAKE_COMMAND} "-DPROGRAMS=${files}" "-DLIBRARY_DIR=${CMAKE_LIBRARY_OUTPUT_DIRECTORY}"
                   -P ${CMAKE_SOURCE_DIR}/cmake/NoWindowLibraries.cmake)
  set_tests_properties(${C_NAME} PROPERTIES LABELS unit TIMEOUT 60)
endfunction()
