// The project's standard file names (FILE_NAME_TABLE), slot by slot, rebuilt at every change of project.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvex {

// 47 full paths, slot k = structure folder + "/" + structure name + the slot's extension. Slot 25 is the
// current reflection file (first a copy of slot 3, changed by the reflection-file choice and the importers);
// slot 37 stays blank. Slots are numbered 1..47 as everywhere in the suite.
class FileNameTable {
 public:
  static constexpr int slots = 47;
  std::string& operator[](int slot) { return names_.at(checked(slot)); }
  const std::string& operator[](int slot) const { return names_.at(checked(slot)); }
  void clear() {
    for (auto& n : names_) n.clear();
  }

 private:
  static std::size_t checked(int slot) {
    if (slot < 1 || slot > slots) throw std::out_of_range("file-name slot " + std::to_string(slot));
    return static_cast<std::size_t>(slot);
  }
  std::array<std::string, slots + 1> names_{};
};

extern FileNameTable FILE_NAME_TABLE;

// Slot numbers by extension.
namespace file_slot {
enum : int {
  dat = 1,
  out = 2,
  hkl = 3,
  in = 4,
  ma = 5,
  ins = 6,
  res = 7,
  fou = 8,
  dt1 = 9,
  lst = 10,
  lps = 11,
  st = 12,
  fo = 13,
  omx = 14,
  unc = 15,
  kob = 16,
  hkd = 17,
  hkp = 18,
  par = 19,
  dcf = 20,
  fcf = 21,
  ncf = 22,
  dt2 = 23,
  xr = 24,
  current_reflection_file = 25,
  bak = 26,
  cif = 27,
  hks = 28,
  mod = 29,
  mx = 30,
  sup = 31,
  tb = 32,
  spf = 33,
  psi = 34,
  prs = 35,
  bin = 36,
  unused = 37,
  abs = 38,
  xpr = 39,
  p4p = 40,
  p4t = 41,
  fin = 42,
  pat = 43,
  rep = 44,
  ras = 45,
  tif = 46,
  eld = 47,
};
}  // namespace file_slot

// The extension of a slot with its dot (".hkl"); empty for slots 25 and 37.
std::string_view file_slot_extension(int slot);

// Builds FILE_NAME_TABLE from PROJECT_STATE's structure folder and name, sets slot 25 to slot 3 and the
// HKL FILE status text to match, and redraws that status box.
void OVXFILESETUP();

// The HKL FILE status text for a reflection file: its short name, lower-cased, cut before ".hkl".
std::string hkl_status_text(std::string_view reflection_file);

}  // namespace orvex
