// The CIF builder's first step: the chosen CIFs (a refinement CIF as the project's own, a data-reduction
// CIF as the second) checked and merged into temp.cif. The two sources are separated by a line "%second".
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "orvex/cif/build_merge.hpp"
#include "orvex_setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  const auto [first, second] = orvex_fuzz::split_at_line(orvex_fuzz::text_of(data, size), "%second");
  const std::string project = orvex_fuzz::write_input("fuzz.cif", first).string();
  std::vector<std::string> sources{project};
  if (!second.empty()) sources.push_back(orvex_fuzz::write_input("unimerge.cif", second).string());
  std::string temp;
  orvex::cif_build::merge_sources(sources, project, temp);
  return 0;
}
