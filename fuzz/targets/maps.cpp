// The maps' readers: the binary map file (.mpf) as CONTOUR reads and draws it, the reflections of a map, a
// SHELXL LIST 3 .fcf and an HKLF 4 file merged in P 21/c, and the result file whose Q peaks a map's peaks
// replace and whose OMIT and SHEL cards limit the data of a map from the .hkl; the HKLF 4 file taken through an
// HKLF card and judged at the limiting sphere. The input's first byte chooses the reader.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "orvex/maps/contour_layout.hpp"
#include "orvex/maps/contours.hpp"
#include "orvex/maps/map_file.hpp"
#include "orvex/maps/reflections.hpp"
#include "orvex/maps/result_peaks.hpp"
#include "orvex/maps/space_group.hpp"

namespace {

orvex::maps::SpaceGroupOps p21c() {
  using orvex::maps::SymOp;
  std::vector<SymOp> all(4);
  all[0].rot = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  all[1].rot = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
  all[1].tran = {0, 12, 12};  // 24ths
  all[2].rot = {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
  all[3].rot = {{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}};
  all[3].tran = {0, 12, 12};
  return orvex::maps::SpaceGroupOps(all, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvex::maps;
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  std::string error;
  switch (choice % 4) {
  case 0: {
    const auto map = read_map_file(orvex_fuzz::write_input("four001.mpf", text), error);
    // What CONTOUR does with a map it accepts: the frame and the lines of the first section.
    if (!map || map->nx < 2 || map->ny < 2 || map->nz < 1) return 0;
    contour_geometry(*map);
    const std::size_t section = static_cast<std::size_t>(map->nx) * static_cast<std::size_t>(map->ny);
    const double interval = contour_interval(map->minimum, map->maximum);
    trace_contours(std::span<const float>(map->values.data(), section), map->nx, map->ny, interval);
    return 0;
  }
  case 1: read_fcf_list3(orvex_fuzz::write_input("fuzz.fcf", text), error); return 0;
  case 2: {
    const Peak peaks[] = {{{0.1, 0.2, 0.3}, 2.5}, {{0.5, 0.5, 0.5}, 1.0}};
    with_map_peaks(text, peaks, "REM Q peaks of the Fobs map four001.mpf (FOURIER MAP): highest peak 2.50");
    // The same model file as a map from the .hkl reads it: its OMIT 2theta(lim) and SHEL limits.
    DataLimits limits;
    data_limits_of(text, "fuzz.res", limits, error);
    return 0;
  }
  default: {
    // The records as the map from the .hkl takes them: through the model's HKLF card (the input's first line
    // when a line "%hklf" follows it, the records after that) and judged at the limiting sphere of a cell.
    const auto [card, records] = orvex_fuzz::split_at_line(text, "%hklf");
    const bool carded = !records.empty();
    orvex::HklfSettings hklf;
    if (carded) {
      const orvex::HklfCardReading reading = orvex::read_hklf_card(card.substr(std::min<std::size_t>(4, card.size())));
      if (reading.fault != orvex::HklfCardFault::none) return 0;
      hklf = reading.settings;
    }
    const LimitingSphere sphere{xtalmath::UnitCell(10.5, 20.9, 20.5, 90, 94.1, 90), 0.71073, "fuzz.res, line 2",
                                "fuzz.res, line 9"};
    read_hkl_merged(orvex_fuzz::write_input("fuzz.hkl", carded ? records : text), p21c(), error, nullptr, hklf, nullptr,
                    &sphere);
    return 0;
  }
  }
}
