// File units: the small numbers under which modules keep their files open, and the free-unit finder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>

namespace orvex {

// Modules take units from 99 down to 39; 66 is never handed out (a fixed unit of older modules).
inline constexpr int highest_channel_unit = 99;
inline constexpr int lowest_channel_unit = 39;
inline constexpr int reserved_channel_unit = 66;

// The first unit from 99 down to 39, 66 left out, that holds no open file. When all are taken the box
// "No CHANNEL units available" is shown and the program ends (ProgramEnd): a module leaking files
// must not go on writing into the wrong ones.
int FINDCHANNELUNIT();
inline void FINDCHANNELUNIT(int& result) { result = FINDCHANNELUNIT(); }

// Opens a file under a unit that holds none (any unit number is allowed, fixed units included).
// Throws syskit::SystemError when the file cannot be opened, std::logic_error when the unit is in use.
std::fstream& open_unit(int unit, const std::filesystem::path& path, std::ios::openmode mode);
bool unit_is_open(int unit);
// The stream of an open unit, nullptr when it holds no file.
std::fstream* find_unit(int unit);
// The unit holding the file open (compared as paths made absolute), 0 when none does.
int unit_of_file(const std::filesystem::path& path);
// Closes the unit when it is open.
void CHECK_OPEN(int unit);
// Closes every unit: the job bracket leaves no module file open.
void close_all_units();
int open_unit_count();

// A file on a unit of its own for the life of this object: takes a free unit (FINDCHANNELUNIT), opens
// the file and closes it again at the end, unless the job bracket has closed it first.
class ChannelFile {
 public:
  ChannelFile(const std::filesystem::path& path, std::ios::openmode mode);
  ~ChannelFile();
  ChannelFile(const ChannelFile&) = delete;
  ChannelFile& operator=(const ChannelFile&) = delete;

  int unit() const noexcept { return unit_; }
  bool is_open() const;
  // Throws std::logic_error after the file was closed.
  std::fstream& stream();
  void close();

 private:
  int unit_ = 0;
  std::uint64_t serial_ = 0;
};

}  // namespace orvex
