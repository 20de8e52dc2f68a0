include_guard(GLOBAL)

# Which of our sources read Qt's headers: those that include one, directly or through a header of ours that
# does. CI's build (preset ci) gives the targets that compile such a source a precompiled header with Qt's
# common headers in it (OrvexPrecompile.cmake, OrvexTesting.cmake): Qt's headers take a source seconds to
# parse, several times its own code in most window sources. The others keep the smaller header, which loads
# faster. A source that the scan misses is only compiled slower, never wrongly.

# Qt's headers that most of our window sources include, in the precompiled headers with Qt.
set(ORVEX_QT_PRECOMPILED_HEADERS
    <QApplication> <QWidget> <QImage> <QLabel> <QCoreApplication> <QTimer> <QMouseEvent> <QGuiApplication>
    <QScreen> <QPainter> <QTabWidget> <QLineEdit> <QEventLoop> <QElapsedTimer> <QPointer> <QMenuBar> <QStyle>
    <QPushButton> <QPlainTextEdit> <QScrollArea> <QListWidget> <QKeyEvent> <QVBoxLayout> <QComboBox> <QAction>)

# Qt's headers come first in such a source there, so Qt's macros for its signal keywords would take names of
# ours (a table's `slots`, a writer's `emit`); our code uses none of those keywords.
set(ORVEX_QT_PCH_DEFINITIONS QT_NO_KEYWORDS)

set(ORVEX_QT_INCLUDE_REGEX "^[ \t]*#[ \t]*include[ \t]*<Q[A-Za-z]+>")
set(ORVEX_INCLUDE_REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")

# The file names of our headers that bring Qt in (through one more header of ours at most, which is as deep
# as ours go), once per configure.
function(orvex_find_qt_headers)
  get_property(done GLOBAL PROPERTY ORVEX_QT_HEADER_NAMES_DONE)
  if(done)
    return()
  endif()
  set(globs)
  foreach(folder orvex platform programs libs tests tools fuzz bench)
    list(APPEND globs "${CMAKE_SOURCE_DIR}/${folder}/*.hpp" "${CMAKE_SOURCE_DIR}/${folder}/*.h")
  endforeach()
  file(GLOB_RECURSE headers LIST_DIRECTORIES false ${globs})
  set(names)
  set(more)
  foreach(header IN LISTS headers)
    file(STRINGS "${header}" qt REGEX "${ORVEX_QT_INCLUDE_REGEX}" LIMIT_COUNT 1)
    if(qt)
      get_filename_component(name "${header}" NAME)
      list(APPEND names "${name}")
    endif()
  endforeach()
  foreach(header IN LISTS headers)
    get_filename_component(name "${header}" NAME)
    if(name IN_LIST names)
      continue()
    endif()
    file(STRINGS "${header}" lines REGEX "${ORVEX_INCLUDE_REGEX}")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "${ORVEX_INCLUDE_REGEX}.*" "\\1" included "${line}")
      get_filename_component(included "${included}" NAME)
      if(included IN_LIST names)
        list(APPEND more "${name}")
        break()
      endif()
    endforeach()
  endforeach()
  list(APPEND names ${more})
  list(REMOVE_DUPLICATES names)
  set_property(GLOBAL PROPERTY ORVEX_QT_HEADER_NAMES "${names}")
  set_property(GLOBAL PROPERTY ORVEX_QT_HEADER_NAMES_DONE TRUE)
endfunction()

# out: TRUE when one of the sources (relative to source_dir) includes Qt's headers.
function(orvex_sources_read_qt source_dir out)
  orvex_find_qt_headers()
  get_property(names GLOBAL PROPERTY ORVEX_QT_HEADER_NAMES)
  foreach(source IN LISTS ARGN)
    if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" OUTPUT_VARIABLE path)
    if(NOT EXISTS "${path}")
      continue()
    endif()
    file(STRINGS "${path}" lines REGEX "${ORVEX_INCLUDE_REGEX}")
    foreach(line IN LISTS lines)
      if(line MATCHES "${ORVEX_QT_INCLUDE_REGEX}")
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
      string(REGEX REPLACE "${ORVEX_INCLUDE_REGEX}.*" "\\1" included "${line}")
      get_filename_component(included "${included}" NAME)
      if(included IN_LIST names)
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# An object library that owns a precompiled header for other targets to take (REUSE_FROM): an empty source of
# its own compiled with the HEADERS, the include folders and definitions of LIBS, and DEFINITIONS and OPTIONS
# as the targets that take it are compiled.
function(orvex_add_pch_owner name comment)
  cmake_parse_arguments(P "" "" "HEADERS;LIBS;DEFINITIONS;OPTIONS" ${ARGN})
  file(WRITE "${CMAKE_BINARY_DIR}/${name}.cpp" "// ${comment}\n")
  add_library(${name} OBJECT "${CMAKE_BINARY_DIR}/${name}.cpp")
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  target_compile_definitions(${name} PRIVATE ${P_DEFINITIONS})
  target_compile_options(${name} PRIVATE ${P_OPTIONS})
  target_precompile_headers(${name} PRIVATE ${P_HEADERS})
endfunction()
