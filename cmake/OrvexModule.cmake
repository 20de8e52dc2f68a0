# The build of an orvex32 subsystem from its folder, so that a module's CMakeLists is a few lines.
#
#   orvex_add_module(<name>
#     [DEPENDS <targets...>]            what orvex_<name> links (public)
#     [WINDOWS_DEPENDS <targets...>]    what orvex_<name>_windows links besides orvex_<name> (public)
#     [FP_STRICT]                       -ffp-contract=off for both libraries
#     [WINDOWS_ONLY]                    orvex_<name> is itself a windows library (orvex32's shell), not a
#                                       computation that programs without windows may take
#     [TEST_DEFINITIONS <definitions...>]  compile definitions of both test programs
#     [TEST_LIBS <targets...>]          further libraries of both test programs
#     [TEST_DEPENDS <targets...>])      programs the tests run, built before them
#
# From the folder of the calling CMakeLists:
#   src/*.cpp with include/                  the static library orvex_<name>, include/ public
#   tests/*_test.cpp                         orvex_<name>_tests, linking orvex_<name>
#   windows/src/*.cpp with windows/include/  orvex_<name>_windows, linking orvex_<name> (only when
#                                            windows/src holds sources)
#   windows/tests/*_test.cpp                 orvex_<name>_windows_tests, linking orvex_<name>_windows
# Test programs are built only with ORVEX_BUILD_TESTS; each links the shared test support (scratch folders,
# test-data paths, the message-box recorder). Those of a windows library, and those of a library
# that names orvex_core_windows among its DEPENDS, start with the core's windows installed
# (orvex_core_windows_testing) as orvex32 starts; the others run without windows.
function(orvex_add_module name)
  cmake_parse_arguments(M "FP_STRICT;WINDOWS_ONLY" "" "DEPENDS;WINDOWS_DEPENDS;TEST_DEFINITIONS;TEST_LIBS;TEST_DEPENDS" ${ARGN})
  set(library orvex_${name})
  set(root ${CMAKE_CURRENT_SOURCE_DIR})

  file(GLOB sources CONFIGURE_DEPENDS ${root}/src/*.cpp)
  add_library(${library} STATIC ${sources})
  if(NOT M_WINDOWS_ONLY)
    orvex_register_compute(${library})
  endif()
  target_include_directories(${library} PUBLIC ${root}/include)
  target_link_libraries(${library} PUBLIC ${M_DEPENDS})
  if(M_FP_STRICT)
    target_compile_options(${library} PRIVATE -ffp-contract=off)
  endif()

  file(GLOB windows_sources CONFIGURE_DEPENDS ${root}/windows/src/*.cpp)
  if(windows_sources)
    add_library(${library}_windows STATIC ${windows_sources})
    target_include_directories(${library}_windows PUBLIC ${root}/windows/include)
    target_link_libraries(${library}_windows PUBLIC ${library} ${M_WINDOWS_DEPENDS})
    if(M_FP_STRICT)
      target_compile_options(${library}_windows PRIVATE -ffp-contract=off)
    endif()
  endif()

  if(NOT ORVEX_BUILD_TESTS)
    return()
  endif()
  set(windowed_compute_tests OFF)
  if(M_WINDOWS_ONLY OR orvex_core_windows IN_LIST M_DEPENDS)
    set(windowed_compute_tests ON)
  endif()
  _orvex_module_tests(${library}_tests ${library} ${windowed_compute_tests} ${root}/tests)
  if(windows_sources)
    _orvex_module_tests(${library}_windows_tests ${library}_windows ON ${root}/windows/tests)
  endif()
endfunction()

# One test program of a module from the *_test.cpp files of a folder; the options of orvex_add_module
# (M_TEST_...) are those of the caller's scope.
function(_orvex_module_tests target library windowed folder)
  file(GLOB tests CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  orvex_add_test(NAME ${target} SOURCES ${tests} LIBS ${library} orvex_test_boxes ${M_TEST_LIBS})
  if(windowed)
    target_link_libraries(${target} PRIVATE orvex_core_windows_testing)
  endif()
  if(M_TEST_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${M_TEST_DEFINITIONS})
  endif()
  if(M_TEST_DEPENDS)
    add_dependencies(${target} ${M_TEST_DEPENDS})
  endif()
endfunction()
