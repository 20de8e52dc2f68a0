// twinwriter's readers: its start file (twinwriter.ins), the twin laws of ROTAX's and PLATON's listings
// and the HKLF 4 file turned into HKLF 5 with a law. The input's first byte chooses the reader; the
// reflection file follows a line "%hkl" after the start file.
#include <cstdint>
#include <sstream>

#include "fuzz_support.hpp"
#include "twinwriter/hklf5_writer.hpp"
#include "twinwriter/twin_laws.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace twinwriter;
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  const auto& folder = orvex_fuzz::scratch();
  switch (choice % 3) {
  case 0: {
    std::istringstream rotax{std::string(text)}, platon{std::string(text)};
    read_rotax_laws(rotax);
    read_platon_laws(platon);
    return 0;
  }
  case 1: {
    orvex_fuzz::write_input("rotax.lst", text);
    orvex_fuzz::write_input("platon.lst", text);
    collect_twin_laws(folder);
    return 0;
  }
  default: {
    const auto [start, hkl] = orvex_fuzz::split_at_line(text, "%hkl");
    const auto read = read_start_file(orvex_fuzz::write_input("twinwriter.ins", start));
    if (!read) return 0;
    const Metric metric = metric_of(read->cell);
    metric_ratio_text(metric.g);
    Hklf5Settings settings;
    settings.g_star = metric.g_star;
    settings.lattice = read->lattice;
    settings.twin = {0, 1, 0, 1, 0, 0, 0, 0, -1};
    settings.discriminator = static_cast<Discriminator>((choice >> 2) % 3);
    write_hklf5(orvex_fuzz::write_input("fuzz.hkl", hkl), folder / "fuzz5.hkl", settings);
    return 0;
  }
  }
}
