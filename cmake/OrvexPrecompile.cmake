# CI's build (preset ci) parses the standard headers that the libraries and programs include once, into one
# precompiled header that every library and program of the project takes (REUSE_FROM): a source of ours spends
# about as long on them as on its own code. The tests have their own (OrvexTesting.cmake).
#
# GCC takes a precompiled header only where the flags that shape code match, so the programs are compiled as
# position-independent code like the libraries and a source with flags of its own goes without. A target with
# flags of its own goes without (another standard) or parses the headers once with them (other floating-point
# rules: GCC takes those of the header's compile over the source's, and says nothing). -Winvalid-pch, which
# CMake adds, makes the mismatches it sees a build error under -Werror rather than a silent slow build. The
# header comes in ahead of every source, so a source that forgets one of these includes still compiles here:
# the developer's build (preset default) has it off, and a missing include shows there.
include(${CMAKE_CURRENT_LIST_DIR}/OrvexQtSources.cmake)

option(ORVEX_PRECOMPILE_LIBRARY_HEADERS
       "Parse the common standard headers once for all libraries and programs" OFF)

if(ORVEX_PRECOMPILE_LIBRARY_HEADERS)
  set(ORVEX_LIBRARY_PCH_HEADERS
    <algorithm> <array> <cctype> <cerrno> <charconv> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
    <cstring> <exception> <filesystem> <fstream> <functional> <iosfwd> <limits> <map> <memory> <numbers>
    <numeric> <optional> <ostream> <set> <span> <sstream> <stdexcept> <string> <string_view> <system_error>
    <utility> <vector>)
  orvex_add_pch_owner(orvex_library_pch "The owner of the libraries' precompiled header."
                      HEADERS ${ORVEX_LIBRARY_PCH_HEADERS})
  # The same with Qt's common headers, for the libraries and programs whose sources read Qt.
  find_package(Qt6 QUIET COMPONENTS Widgets Gui)
  if(TARGET Qt6::Widgets)
    orvex_add_pch_owner(orvex_qt_library_pch "The owner of the window code's precompiled header."
                        HEADERS ${ORVEX_LIBRARY_PCH_HEADERS} ${ORVEX_QT_PRECOMPILED_HEADERS}
                        LIBS Qt6::Widgets Qt6::Gui DEFINITIONS ${ORVEX_QT_PCH_DEFINITIONS})
  endif()
  # As for the tests' header: GCC 12 loses libstdc++'s diagnostic pragmas in a precompiled header (PR 64117,
  # mended in 13), and the bounds warnings that they silence in std::string's inlined copies come back as
  # false errors. The developer's build keeps these three warnings.
  set(ORVEX_LIBRARY_PCH_OPTIONS)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set(ORVEX_LIBRARY_PCH_OPTIONS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
endif()

function(orvex_collect_targets directory out)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    orvex_collect_targets("${subdirectory}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once every target is defined: each library and program that compiles C++20 with the build's own
# flags takes the shared header; the tests keep theirs.
function(orvex_precompile_library_headers)
  if(NOT ORVEX_PRECOMPILE_LIBRARY_HEADERS)
    return()
  endif()
  orvex_collect_targets("${CMAKE_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       OR target MATCHES "^orvex_(qt_)?library_pch$")
      continue()
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(standard ${target} CXX_STANDARD)
    if(own OR reused OR (standard AND NOT standard EQUAL 20))
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(pch orvex_library_pch)
    set(headers ${ORVEX_LIBRARY_PCH_HEADERS})
    if(TARGET orvex_qt_library_pch)
      orvex_sources_read_qt("${source_dir}" qt ${sources})
      if(qt)
        set(pch orvex_qt_library_pch)
        list(APPEND headers ${ORVEX_QT_PRECOMPILED_HEADERS})
        target_compile_definitions(${target} PRIVATE ${ORVEX_QT_PCH_DEFINITIONS})
      endif()
    endif()
    # A target whose symbols are seen otherwise than the build's (the window engine exports all of its own)
    # parses the headers once for itself: their types take the visibility of the header's compile. So does a
    # target with code-shaping options of its own (the libraries whose printed values must not change by a
    # fused multiply-add, -ffp-contract=off): GCC takes the floating-point and optimisation settings of the
    # header's compile over the source's, and the solver built with the shared header had FMA instructions in
    # its vector kernels, their results no longer those of the scalar ones.
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    get_target_property(inlines_hidden ${target} VISIBILITY_INLINES_HIDDEN)
    get_target_property(own_options ${target} COMPILE_OPTIONS)
    set(shapes_code OFF)
    foreach(option IN LISTS own_options)
      if(option MATCHES "^-(O|m|ffp-|ffast-math|fno-fast-math|f[a-z-]*-math|fexcess-precision|frounding)")
        set(shapes_code ON)
      endif()
    endforeach()
    if(shapes_code OR NOT "${visibility}" STREQUAL "${CMAKE_CXX_VISIBILITY_PRESET}"
       OR NOT "${inlines_hidden}" STREQUAL "${CMAKE_VISIBILITY_INLINES_HIDDEN}")
      target_precompile_headers(${target} PRIVATE ${headers})
    else()
      target_precompile_headers(${target} REUSE_FROM ${pch})
    endif()
    target_compile_options(${target} PRIVATE -fPIC ${ORVEX_LIBRARY_PCH_OPTIONS})
    # A source with options of its own (another optimisation, other floating-point rules) would not match.
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" OUTPUT_VARIABLE path)
      get_source_file_property(options "${path}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
      if(options)
        set_source_files_properties("${path}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()
