# The check of the reader table (CheckReaders.cmake) on a copy of the sources with readers planted in it:
#   cmake -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch folder> -P fuzz/CheckReadersTest.cmake
# The copy as it is passes the check; with a reader planted through each way the code base has, or a change
# could bring, of opening a file (streams of any spelling or behind an alias, a stream member of a class
# opened in its .cpp, a stream in a .h file, fopen, fopen64 and freopen, open(2) however its flags are given
# and from either header, open64 and a mapping of the file, Qt's files however the mode is spelled or passed
# in, its images, pixmaps and settings files, gemmi's readers qualified or not, the platform's whole-file and
# line readers however they are held, the line and text helpers of the model, the symmetry jobs and
# ccdpanel, the CIF toolbox, the CIF and reflection readers however they are made), the check fails and names
# every planted file, and nothing else: a file that only looks like a reader is not named. A target that
# names its reader only in a comment or a string is named as not calling it, and a target that reads reflection
# files without seeds of twin groups as lacking them.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR OR NOT WORK_DIR)
  message(FATAL_ERROR "CheckReadersTest.cmake: SOURCE_DIR and WORK_DIR must be given")
endif()

set(copy "${WORK_DIR}/tree")
file(REMOVE_RECURSE "${copy}")
set(patterns "")
foreach(extension IN ITEMS cpp cc cxx hpp h hh hxx inl ipp)
  list(APPEND patterns PATTERN "*.${extension}")
endforeach()
foreach(part IN ITEMS orvex programs platform libs)
  file(COPY "${SOURCE_DIR}/${part}" DESTINATION "${copy}" FILES_MATCHING ${patterns})
endforeach()
file(COPY "${SOURCE_DIR}/fuzz/readers.txt" "${SOURCE_DIR}/fuzz/CMakeLists.txt" "${SOURCE_DIR}/fuzz/targets"
     "${SOURCE_DIR}/fuzz/seeds" DESTINATION "${copy}/fuzz")

function(run_check result_var output_var)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${copy} -P "${SOURCE_DIR}/fuzz/CheckReaders.cmake"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result_var} "${result}" PARENT_SCOPE)
  set(${output_var} "${out}${err}" PARENT_SCOPE)
endfunction()

run_check(result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The unchanged copy of the sources fails the check:\n${output}")
endif()

# One reader per way of opening a file, each in a module that has the helper it uses. Each planted file
# is a fault the check must name; `expected` holds the text of each.
set(expected "")
function(plant path text)
  file(WRITE "${copy}/${path}" "${text}")
  set(expected ${expected} "${path} opens files for reading but is not in fuzz/readers.txt" PARENT_SCOPE)
endfunction()
plant(orvex/model/src/planted_file_lines.cpp [=[
#include "text_files.hpp"
int count(const std::filesystem::path& p) {
  std::vector<std::string> lines;
  return orvex::read_file_lines(p, lines) ? static_cast<int>(lines.size()) : 0;
}
]=])
plant(orvex/symmetry/src/planted_text_lines.cpp [=[
#include "project_text_files.hpp"
bool first_is_cell(const std::filesystem::path& p) {
  bool ok = false;
  const auto lines = orvex::read_text_lines(p, ok);
  return ok && !lines.empty() && lines[0].starts_with("CELL");
}
]=])
plant(programs/ccdpanel/src/planted_file_text.cpp [=[
#include "text_helpers.hpp"
namespace ccdpanel {
std::size_t size_of(const std::filesystem::path& p) { return file_text(p).value_or("").size(); }
}
]=])
plant(orvex/solve/windows/src/planted_unique_line_reader.cpp [=[
#include <memory>
#include "fortio/lines.hpp"
long lines_of(const std::string& path) {
  std::unique_ptr<fortio::LineReader> reader = std::make_unique<fortio::LineReader>(path);
  std::string_view line;
  while (reader->next(line)) {}
  return reader->line_number();
}
]=])
plant(orvex/model/src/planted_optional_line_reader.cpp [=[
#include <optional>
#include "fortio/lines.hpp"
bool has_a_line(const std::string& path) {
  std::optional<fortio::LineReader> in;
  in.emplace(path);
  std::string_view line;
  return in->next(line);
}
]=])
plant(orvex/core/src/planted_line_reader.cpp [=[
#include "fortio/lines.hpp"
bool has_a_line(const std::string& path) {
  fortio::LineReader in(path);
  std::string_view line;
  return in.next(line);
}
]=])
plant(orvex/geom/src/planted_ifstream.cpp [=[
#include <fstream>
int first_number(const char* path) {
  std::ifstream in(path);
  int n = 0;
  in >> n;
  return n;
}
]=])
plant(programs/hkl/src/planted_fopen.cpp [=[
#include <cstdio>
int first_byte(const char* path) {
  std::FILE* f = fopen(path, "rb");
  const int c = f ? std::fgetc(f) : -1;
  if (f) std::fclose(f);
  return c;
}
]=])
plant(platform/system/planted_open.cpp [=[
#include <fcntl.h>
#include <unistd.h>
int first_byte(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  unsigned char c = 0;
  const bool got = fd >= 0 && ::read(fd, &c, 1) == 1;
  if (fd >= 0) ::close(fd);
  return got ? c : -1;
}
]=])
plant(orvex/maps/src/planted_whole_file.cpp [=[
#include "syskit/resolve.hpp"
std::size_t size_of(const std::string& path) { return syskit::read_whole_file(path).size(); }
]=])
plant(orvex/reflections/src/planted_hkl_records.cpp [=[
#include "orvex/reflections/hkl_records.hpp"
long count(const std::filesystem::path& p) {
  orvex::HklRecordReader reader(p);
  long n = 0;
  orvex::HklRecord r;
  while (reader.next(r)) ++n;
  return n;
}
]=])
plant(orvex/reflections/src/planted_cif_loop_rows.cpp [=[
#include "cif_loop_rows.hpp"
bool has_loop(const std::filesystem::path& p, std::string& error) {
  orvex::CifLoopRows rows;
  return rows.open(p, "", "_refln_index_h", {"_refln_index_h"}, error);
}
]=])
plant(orvex/model/src/planted_channel_file.cpp [=[
#include "orvex/core/file_units.hpp"
bool readable(const std::filesystem::path& p) {
  orvex::ChannelFile unit(p, std::ios::in);
  return unit.is_open();
}
]=])
plant(orvex/cif/src/planted_gemmi.cpp [=[
#include <gemmi/cif.hpp>
std::size_t blocks(const std::string& path) { return gemmi::cif::read_file(path).blocks.size(); }
]=])
plant(orvex/refine/src/planted_toolbox.cpp [=[
#include "ciftbx/toolbox.hpp"
bool has_cell(const std::string& path) {
  ciftbx::Toolbox cif;
  cif.CIFTBX_INIT();
  std::string a;
  return cif.OCIF_(path) && cif.DATA_("") && cif.CHAR_("_cell_length_a", a);
}
]=])
plant(orvex/shell/src/planted_qfile.cpp [=[
#include <QFile>
QByteArray bytes_of(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}
]=])
plant(orvex/core/windows/src/planted_qimage.cpp [=[
#include <QImage>
int width_of(const QString& path) {
  QImage image;
  return image.load(path) ? image.width() : 0;
}
]=])
plant(platform/system/planted_open_unqualified.cpp [=[
#include <fcntl.h>
#include <unistd.h>
int first_byte(const char* path) {
  const int fd = open(path, O_RDONLY);
  unsigned char c = 0;
  const bool got = fd >= 0 && read(fd, &c, 1) == 1;
  if (fd >= 0) close(fd);
  return got ? c : -1;
}
]=])
plant(platform/winkit/planted_open_flags.cpp [=[
#include <fcntl.h>
#include <unistd.h>
int first_byte(const char* path) {
  const int flags = O_RDONLY | O_CLOEXEC;
  const int fd = ::open(path, flags);
  unsigned char c = 0;
  const bool got = fd >= 0 && ::read(fd, &c, 1) == 1;
  if (fd >= 0) ::close(fd);
  return got ? c : -1;
}
]=])
plant(programs/scanred/src/planted_basic_ifstream.cpp [=[
#include <fstream>
int first_number(const char* path) {
  std::basic_ifstream<char> in(path);
  int n = 0;
  in >> n;
  return n;
}
]=])
plant(programs/profview/src/planted_freopen.cpp [=[
#include <cstdio>
int first_byte(const char* path) {
  if (!std::freopen(path, "rb", stdin)) return -1;
  return std::getchar();
}
]=])
plant(orvex/absorption/src/planted_open_for_reading.cpp [=[
#include "syskit/resolve.hpp"
int first_number(const std::filesystem::path& p) {
  auto in = syskit::open_for_reading(p);
  int n = 0;
  in >> n;
  return n;
}
]=])
# A stream member of a class, declared in its header and opened in its .cpp: both files read.
plant(programs/framesrv/src/planted_member.hpp [=[
#pragma once
#include <fstream>
#include <string>
class PlantedLog {
 public:
  bool start(const std::string& path);
 private:
  std::ifstream log_;
};
]=])
plant(programs/framesrv/src/planted_member.cpp [=[
#include "planted_member.hpp"
bool PlantedLog::start(const std::string& path) {
  log_.open(path);
  return log_.good();
}
]=])
# Qt's images, pixmaps and settings files made from a name, and its files opened however the mode is
# spelled or passed in.
plant(programs/frameview/window/planted_qimage_made.cpp [=[
#include <QImage>
int width_of(const QString& path) {
  QImage image(path);
  return image.width();
}
]=])
plant(platform/gui/planted_qpixmap.cpp [=[
#include <QPixmap>
#include <string>
int height_of(const std::string& path) { return QPixmap(QString::fromStdString(path)).height(); }
]=])
plant(programs/geomcheck/window/planted_qsettings.cpp [=[
#include <QSettings>
QString program_of(const QString& user_file) {
  QSettings settings(user_file, QSettings::IniFormat);
  return settings.value("Programs/Mogul").toString();
}
]=])
plant(orvex/shell/src/planted_mode_flag.cpp [=[
#include <QFile>
QByteArray bytes_of(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::OpenModeFlag::ReadOnly)) return {};
  return file.readAll();
}
]=])
plant(orvex/core/windows/src/planted_mode_passed.cpp [=[
#include <QFile>
bool open_as(QFile& file, QIODevice::OpenMode mode) { return file.open(mode); }
]=])
# gemmi's readers: a map read through its member, and an MTZ file read by the bare name.
plant(orvex/maps/src/planted_ccp4.cpp [=[
#include <gemmi/ccp4.hpp>
float first_value(const std::string& path) {
  gemmi::Ccp4<float> map;
  map.read_ccp4_file(path);
  return map.grid.data.empty() ? 0.0f : map.grid.data[0];
}
]=])
plant(orvex/reflections/src/planted_mtz.cpp [=[
#include <gemmi/mtz.hpp>
using namespace gemmi;
std::size_t columns(const std::string& path) {
  Mtz mtz = read_mtz_file(path);
  return mtz.columns.size();
}
]=])
plant(orvex/symmetry/src/planted_unique_hkl_records.cpp [=[
#include <memory>
#include "orvex/reflections/hkl_records.hpp"
long count(const std::filesystem::path& p) {
  auto reader = std::make_unique<orvex::HklRecordReader>(p);
  long n = 0;
  orvex::HklRecord r;
  while (reader->next(r)) ++n;
  return n;
}
]=])
# The system's ways: open64 and a mapping of the file, open from <sys/fcntl.h>, fopen64.
plant(programs/frameview/src/planted_mapped.cpp [=[
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
extern "C" int open64(const char*, int, ...);
unsigned char first_byte(const char* path) {
  const int fd = open64(path, 0);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) return 0;
  const auto* p = static_cast<const unsigned char*>(mmap(nullptr, st.st_size, PROT_READ, MAP_PRIVATE, fd, 0));
  close(fd);
  return p == MAP_FAILED ? 0 : p[0];
}
]=])
plant(programs/framesrv/src/planted_mapped_descriptor.cpp [=[
#include <sys/mman.h>
const void* map_frame(int descriptor, unsigned long bytes) {
  return mmap(nullptr, bytes, PROT_READ, MAP_SHARED, descriptor, 0);
}
]=])
plant(platform/system/planted_sys_fcntl.cpp [=[
#include <sys/fcntl.h>
#include <unistd.h>
int first_byte(const char* path, int flags) {
  const int fd = open(path, flags);
  unsigned char c = 0;
  const bool got = fd >= 0 && read(fd, &c, 1) == 1;
  if (fd >= 0) close(fd);
  return got ? c : -1;
}
]=])
plant(programs/hkl/src/planted_fopen64.cpp [=[
#include <stdio.h>
int first_byte(const char* path) {
  FILE* f = fopen64(path, "rb");
  const int c = f ? fgetc(f) : -1;
  if (f) fclose(f);
  return c;
}
]=])
# A stream behind an alias declared in a header: the header (which names the stream) and the file that
# reads through the alias.
plant(programs/scanred/src/planted_alias.hpp [=[
#pragma once
#include <fstream>
namespace scanred {
using TextIn = std::ifstream;
typedef std::basic_ifstream<char> OldTextIn;
}
]=])
plant(programs/scanred/src/planted_alias_use.cpp [=[
#include "planted_alias.hpp"
int first_number(const char* path) {
  scanred::TextIn in(path);
  int n = 0;
  in >> n;
  return n;
}
]=])
plant(programs/scanred/src/planted_typedef_use.cpp [=[
#include <memory>
#include "planted_alias.hpp"
int first_number(const char* path) {
  auto in = std::make_unique<scanred::OldTextIn>(path);
  int n = 0;
  *in >> n;
  return n;
}
]=])
# A stream in a .h file: a reader written in the header, and a stream member opened in its class's .cpp.
plant(programs/twinwriter/src/planted_inline.h [=[
#pragma once
#include <fstream>
inline int first_number(const char* path) {
  std::ifstream in(path);
  int n = 0;
  in >> n;
  return n;
}
]=])
plant(programs/profview/src/planted_member.h [=[
#pragma once
#include <fstream>
#include <string>
class PlantedProfiles {
 public:
  bool start(const std::string& path);
 private:
  std::fstream profiles_;
};
]=])
plant(programs/profview/src/planted_member_h.cpp [=[
#include "planted_member.h"
bool PlantedProfiles::start(const std::string& path) {
  profiles_.open(path, std::ios::in);
  return profiles_.good();
}
]=])
# What looks like these ways and reads nothing: an image made empty with a pixel format, a function that
# returns an image, anonymous memory mapped, a file of gemmi's users with a reader of its own by name, a
# comment that names an alias. None of them may be named.
file(WRITE "${copy}/platform/plotkit/src/planted_not_reading.cpp" [=[
#include <QImage>
#include <sys/mman.h>
#include <gemmi/cifdoc.hpp>
// TextIn in the comment reads nothing.
QImage blank(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  return image;
}
QImage scaled(const QImage& from, int width) { return from.scaledToWidth(width); }
void* scratch(unsigned long bytes) {
  return mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}
std::size_t read_value(const gemmi::cif::Document& doc) { return doc.blocks.size(); }
]=])
# A reader with a row and a registered target that names it only in a comment, and one that names it only
# in a string: neither reaches it.
foreach(way IN ITEMS comment string)
  file(WRITE "${copy}/orvex/model/src/planted_${way}_row.cpp" [=[
#include <fstream>
int read_planted(const char* path) {
  std::ifstream in(path);
  int n = 0;
  in >> n;
  return n;
}
]=])
  file(APPEND "${copy}/fuzz/readers.txt" "orvex/model/src/planted_${way}_row.cpp  read_planted  planted_${way}\n")
  file(APPEND "${copy}/fuzz/CMakeLists.txt" "orvex_add_fuzz_target(planted_${way} LIBS orvex_model)\n")
  list(APPEND expected "fuzz/targets/planted_${way}.cpp does not call read_planted in its code")
endforeach()
file(WRITE "${copy}/fuzz/targets/planted_comment.cpp" [=[
// Reads its input through read_planted.
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
]=])
file(WRITE "${copy}/fuzz/targets/planted_string.cpp" [=[
#include <cstddef>
#include <cstdint>
#include <cstdio>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t size) {
  /* the reader is not called */ if (size > 1000) std::puts("read_planted (\"is not called\")");
  return 0;
}
]=])
# A reader of reflection files with a row and a target that calls it, and a target that reads them in its own
# code, neither with seeds of twin groups (one has a whole HKLF 5 file and none open at its end): both are
# named.
file(WRITE "${copy}/orvex/reflections/src/planted_reflections.cpp" [=[
#include "orvex/reflections/hkl_records.hpp"
long count_planted(const std::filesystem::path& path) {
  orvex::HklRecordReader in(path);
  long n = 0;
  for (orvex::HklRecord r; in.next(r) == orvex::HklLine::record;) ++n;
  return n;
}
]=])
file(APPEND "${copy}/fuzz/readers.txt"
     "orvex/reflections/src/planted_reflections.cpp  count_planted  planted_reflections\n")
file(APPEND "${copy}/fuzz/CMakeLists.txt" "orvex_add_fuzz_target(planted_reflections LIBS orvex_reflections)\n")
file(WRITE "${copy}/fuzz/targets/planted_reflections.cpp" [=[
#include <cstddef>
#include <cstdint>
long count_planted(const char* path);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return count_planted("fuzz.hkl") > 0; }
]=])
file(WRITE "${copy}/fuzz/targets/planted_own_reading.cpp" [=[
#include <cstddef>
#include <cstdint>
#include "orvex/reflections/hkl_records.hpp"
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) {
  try {
    orvex::HklRecordReader in("fuzz.hkl");
  } catch (const orvex::HklLayoutError&) {}
  return 0;
}
]=])
file(WRITE "${copy}/fuzz/seeds/planted_own_reading/hklf5.hkl" "   1   0   0  100.00    1.00   1\n")
foreach(target IN ITEMS planted_reflections planted_own_reading)
  list(APPEND expected "fuzz/seeds/${target} lacks an HKLF 5 seed")
endforeach()
# A file that only writes is no reader: it must not be named.
file(WRITE "${copy}/orvex/model/src/planted_writer.cpp" [=[
#include <fstream>
void note(const char* path) { std::ofstream(path) << "written\n"; }
]=])

run_check(result output)
if(result EQUAL 0)
  message(FATAL_ERROR "The check passes a copy with unlisted readers planted in it:\n${output}")
endif()
set(faults "")
foreach(fault IN LISTS expected)
  string(FIND "${output}" "${fault}" at)
  if(at EQUAL -1)
    list(APPEND faults "not named: ${fault}")
  endif()
endforeach()
string(REGEX MATCHALL "opens files for reading but is not in|readers.txt line [0-9]+:|lacks an HKLF 5 seed" named
       "${output}")
list(LENGTH named named_count)
list(LENGTH expected planted_count)
if(NOT named_count EQUAL planted_count)
  list(APPEND faults "${planted_count} faults planted, ${named_count} named")
endif()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The check of the reader table misses:\n  ${text}\nIts output:\n${output}")
endif()
message(STATUS "The reader table's check names each of ${planted_count} planted readers")
