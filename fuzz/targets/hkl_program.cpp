// The hkl program's readers: the instruction file (CELL and HKLF), the reflection file and the tolerances
// file, through a whole run of the steps the first byte switches on. The instruction file comes first,
// then the reflection file after a line "%hkl" and the tolerances after "%tolerances".
#include <cstdint>

#include "fuzz_support.hpp"
#include "hkl/analysis.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  const auto [ins, rest] = orvex_fuzz::split_at_line(text, "%hkl");
  const auto [hkl, tolerances] = orvex_fuzz::split_at_line(rest, "%tolerances");
  hkl::CommandLine command;
  command.instructions = orvex_fuzz::write_input("fuzz.ins", ins).string();
  command.reflections = orvex_fuzz::write_input("fuzz.hkl", hkl).string();
  orvex_fuzz::write_input("tolerances", tolerances);
  command.steps.automatic = choice & 1;
  command.steps.statistics = choice & 2;
  command.steps.lattice = choice & 4;
  command.steps.rmerge = choice & 8;
  command.steps.groups = choice & 16;
  hkl::RunWindows windows;
  windows.show = [](std::string_view) {};
  windows.reading_starts = windows.reading_ends = [] {};
  windows.reading_progress = [](double) {};
  windows.confirm = [choice = choice](hkl::PanelSettings&) { return (choice & 32) == 0; };
  windows.report = [](std::string_view) {};
  // The readers alone, then the whole run.
  hkl::read_tolerances(orvex_fuzz::scratch() / "tolerances");
  if (const auto read = hkl::read_instructions(command.instructions)) {
    try {
      hkl::read_reflections(command.reflections, *read);
    } catch (const std::exception&) {}
  }
  hkl::run_hkl(command, orvex_fuzz::scratch(), windows);
  return 0;
}
