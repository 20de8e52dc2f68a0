// SCANRED's readers: its instructions (scanred.dat, or the SCANRED section of MERAK.MASTER), the reflection
// conditions of hklcond.dat and the MERAK profile file they name, through a whole run. The input is the
// instruction file, then the conditions after a line "%cond" and the profile file after "%profiles"; the
// first byte says whether the instructions stand in MERAK.MASTER.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "scanred/scanred.hpp"
#include "syskit/error.hpp"

namespace {

// A run writes its output file where the instructions say; the fuzzer may only make plain names.
bool plain(const std::string& name) {
  return name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  const bool master = choice & 1;
  orvex_fuzz::clear_scratch();
  const auto [instructions, rest] = orvex_fuzz::split_at_line(text, "%cond");
  const auto [conditions, profiles] = orvex_fuzz::split_at_line(rest, "%profiles");
  std::vector<std::string> lines;
  std::istringstream in{std::string(instructions)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  try {
    const scanred::Control c = scanred::read_instructions(master ? scanred::section_after(lines, "SCANRED") : lines);
    if (!plain(c.input_file) || !plain(c.output_file)) return 0;
    orvex_fuzz::write_input(master ? "MERAK.MASTER" : "scanred.dat", instructions);
    orvex_fuzz::write_input("hklcond.dat", conditions);
    scanred::read_profile_file(orvex_fuzz::write_input("data_raw.merak", profiles));
    scanred::run(orvex_fuzz::scratch());
  } catch (const scanred::InputError&) {
  } catch (const syskit::SystemError&) {
    // An output name the file system refuses (a NUL byte in its columns): the window reports it, as it
    // reports every file that cannot be written.
  }
  return 0;
}
