/*
 * Keeps a table of open file streams under unit numbers, so that code can share a file by its
 * number. Units enter the table through open_with_serial, either under a number the caller chose
 * or under a free one that ChannelFile gets from FINDCHANNELUNIT. Each opening has its own serial,
 * by which a ChannelFile knows whether its unit is still the one it opened. The table is shared by
 * the whole process and has no lock.
 */
#include "orvex/core/file_units.hpp"

#include "orvex/core/fatal.hpp"
#include "orvex/core/messages.hpp"

#include "syskit/error.hpp"

#include <cerrno>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace orvex {

namespace {

struct OpenUnit {
  std::unique_ptr<std::fstream> stream;
  std::filesystem::path path;  // absolute, for unit_of_file
  std::uint64_t serial = 0;
};

std::map<int, OpenUnit>& units() {
  static std::map<int, OpenUnit> table;
  return table;
}

std::uint64_t next_serial() {
  static std::uint64_t serial = 0;
  return ++serial;
}

// Falls back on the normalised relative path when the current folder cannot be had, so the
// comparison in unit_of_file still has something to work on.
std::filesystem::path absolute_of(const std::filesystem::path& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  return ec ? path.lexically_normal() : abs.lexically_normal();
}

std::uint64_t open_with_serial(int unit, const std::filesystem::path& path, std::ios::openmode mode) {
  if (unit_is_open(unit)) throw std::logic_error("file unit " + std::to_string(unit) + " is in use");
  // A stream need not set errno when it fails to open. Clearing it first prevents an older error
  // from being reported; EIO stands in when none was set.
  errno = 0;
  auto stream = std::make_unique<std::fstream>(path, mode);
  if (!stream->is_open()) syskit::fail(errno ? errno : EIO, "cannot open", path);
  const auto serial = next_serial();
  // The entry is made only after the file has opened, so a failed open leaves the unit free.
  units()[unit] = OpenUnit{std::move(stream), absolute_of(path), serial};
  return serial;
}

}  // namespace

int FINDCHANNELUNIT() {
  for (int unit = highest_channel_unit; unit >= lowest_channel_unit; --unit) {
    if (unit == reserved_channel_unit) continue;
    if (!unit_is_open(unit)) return unit;
  }
  OVXINFOMESSAGE("No CHANNEL units available");
  end_program(1, "No CHANNEL units available");
}

// The reference holds until the unit is closed; opening other units does not move the stream.
std::fstream& open_unit(int unit, const std::filesystem::path& path, std::ios::openmode mode) {
  open_with_serial(unit, path, mode);
  return *units()[unit].stream;
}

bool unit_is_open(int unit) { return units().count(unit) != 0; }

std::fstream* find_unit(int unit) {
  auto it = units().find(unit);
  return it == units().end() ? nullptr : it->second.stream.get();
}

int unit_of_file(const std::filesystem::path& path) {
  const auto abs = absolute_of(path);
  // Paths are compared as text, so a file reached through a link counts as another file. The
  // result 0 means that no unit has it.
  for (const auto& [unit, open] : units())
    if (open.path == abs) return unit;
  return 0;
}

void CHECK_OPEN(int unit) {
  auto it = units().find(unit);
  if (it == units().end()) return;
  it->second.stream->close();
  units().erase(it);
}

void close_all_units() {
  for (auto& [unit, open] : units()) open.stream->close();
  units().clear();
}

int open_unit_count() { return static_cast<int>(units().size()); }

ChannelFile::ChannelFile(const std::filesystem::path& path, std::ios::openmode mode) {
  const int unit = FINDCHANNELUNIT();
  serial_ = open_with_serial(unit, path, mode);
  unit_ = unit;
}

ChannelFile::~ChannelFile() { close(); }

// The unit number alone is not enough, because it may have been reused. The serial must match too.
bool ChannelFile::is_open() const {
  auto it = units().find(unit_);
  return it != units().end() && it->second.serial == serial_;
}

std::fstream& ChannelFile::stream() {
  if (!is_open()) throw std::logic_error("file unit " + std::to_string(unit_) + " was closed");
  return *units()[unit_].stream;
}

void ChannelFile::close() {
  // The job bracket may have closed the unit already and handed it to another file since.
  if (is_open()) CHECK_OPEN(unit_);
}

}  // namespace orvex
