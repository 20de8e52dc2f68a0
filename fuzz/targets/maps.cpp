// The maps' readers: the binary map file (.mpf) as CONTOUR reads and draws it, the reflections of a map, a
// SHELXL LIST 3 .fcf and an HKLF 4 file merged in P 21/c, and the result file whose Q peaks a map's peaks
// replace and whose OMIT and SHEL cards limit the data of a map from the .hkl; the HKLF 4 file as a map from
// the .hkl takes it, through the model file's HKLF card and judged at the limiting sphere of the model's cell.
// The input's first byte chooses the reader.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_support.hpp"
#include "orvex/maps/contour_layout.hpp"
#include "orvex/maps/contours.hpp"
#include "orvex/maps/map_file.hpp"
#include "orvex/maps/reflections.hpp"
#include "orvex/maps/result_peaks.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex_setup.hpp"

namespace {

// A small model in the cell of the seeds' data (P 21/c, a few atoms), read once as a model file is read.
const orvex::StructureModel& model() {
  static const orvex::StructureModel loaded = [] {
    orvex_fuzz::quiet_orvex();
    orvex::ShelxFiles files;
    files.res = orvex_fuzz::write_input("model.res",
                                        "TITL model\n"
                                        "CELL 0.71073 10.5086 20.9035 20.5072 90 94.13 90\n"
                                        "ZERR 4 0.0003 0.0005 0.0005 0 0.001 0\n"
                                        "LATT 1\n"
                                        "SYMM -X,0.5+Y,0.5-Z\n"
                                        "SFAC C O F AL\n"
                                        "UNIT 8 4 36 4\n"
                                        "FVAR 1.0\n"
                                        "AL1 4 0.25 0.25 0.25 11.0 0.02\n"
                                        "O1 2 0.30 0.20 0.30 11.0 0.03\n"
                                        "C1 1 0.35 0.15 0.32 11.0 0.03\n"
                                        "F1 3 0.40 0.12 0.28 11.0 0.05\n"
                                        "HKLF 4\n"
                                        "END\n");
    int mode = 2;
    orvex::STRUCTURE_MODEL.quiet = 1;
    orvex::load_shelx_model(mode, files);
    return orvex::STRUCTURE_MODEL;
  }();
  return loaded;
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
    // The records as the map from the .hkl takes them: the model file's cards read as the map reads them
    // (its HKLF card, OMIT and SHEL; the input's text before a line "%hklf"), the records after that line
    // taken through the card's matrix, judged at the limiting sphere of the model's cell and wavelength,
    // and phased with the model.
    const auto [cards, records] = orvex_fuzz::split_at_line(text, "%hklf");
    const bool carded = !records.empty();
    DataLimits limits;
    if (carded && !data_limits_of(cards, "fuzz.res", limits, error)) return 0;
    map_input_from_hkl(model(), orvex_fuzz::write_input("fuzz.hkl", carded ? records : text), error, limits);
    return 0;
  }
  }
}
