// wkob92's structure file (.bin), which a later run reuses as the earlier one left it: a job opens it as the
// program does (its header, index and the heads of its lists in the listing's summary), then every list the
// index names is loaded. A file that was cut short or damaged must be refused by a StructureFileError that
// names it, with nothing written to it; anything else thrown, or a crash, is a fault.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "fuzz_support.hpp"
#include "wkob92/job.hpp"
#include "wkob92/structure_file.hpp"

namespace {

std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A refusal of the file names it.
void check_named(const wkob92::StructureFileError& e) {
  if (std::string(e.what()).find("struct.bin") == std::string::npos &&
      std::string(e.what()).find("requested list") == std::string::npos)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wkob92;
  const auto& folder = orvex_fuzz::scratch();
  const auto path = orvex_fuzz::write_input("struct.bin", data, size);
  {
    std::istringstream commands("%job fuzz\n%end\n");
    std::ostringstream listing;
    Run run(commands, listing, folder);
    run.KOB92();
  }
  const std::string before = bytes_of(path);
  StructureFile file;
  std::string reason, title = "fuzz";
  if (!file.open(path, reason)) return 0;
  try {
    if (!file.set_up(title, false)) return 0;
    for (int type = 1; type <= StructureFile::list_types; ++type)
      if (file.SRLIN(type)) file.SLDL(type);
  } catch (const StructureFileError& e) {
    check_named(e);
    file.close();
    // Refused, or a list found damaged: the file is as it was.
    if (bytes_of(path) != before) std::abort();
  }
  return 0;
}
