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
