// Sort and Merge on a reflection file: the records read, merged in P2(1)/c and written, through the
// scratch file (a small sort capacity) as well as in memory. A file of another layout is refused by
// HklLayoutError, and one of twin components (HKLF 5) by TwinGroupError, which the job shows in a box, as the
// target takes them.
#include <cstdint>
#include <sstream>

#include "fuzz_support.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/sort_merge.hpp"
#include "orvex/reflections/twin_groups.hpp"
#include "orvex_setup.hpp"

namespace {

const orvex::StructureModel& p21c() {
  static const orvex::StructureModel model = [] {
    orvex_fuzz::quiet_orvex();
    const auto ins = orvex_fuzz::write_input("p21c.ins",
                                             "TITL p21c\nCELL 0.71073 10 11 12 90 100 90\nZERR 4 0 0 0 0 0 0\n"
                                             "LATT 1\nSYMM -X, 1/2+Y, 1/2-Z\nSFAC C H O\nUNIT 40 40 8\nHKLF 4\nEND\n");
    int mode = 1;
    orvex::load_shelx_model(mode, {ins, {}, {}});
    return orvex::STRUCTURE_MODEL;
  }();
  return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const orvex::StructureModel& model = p21c();
  const auto hkl = orvex_fuzz::write_input("fuzz.hkl", data, size);
  orvex::SortMergeOptions options;
  options.batch_scales = size > 0 && data[0] % 2;
  options.capacity = size > 1 && data[1] % 2 ? 64 : orvex::sort_capacity;
  std::ostringstream listing;
  try {
    orvex::sort_merge_file(model, hkl, orvex_fuzz::scratch() / "merged.hkl", orvex_fuzz::scratch() / "sort.tmp",
                           options, {{}, &listing});
  } catch (const orvex::HklLayoutError&) {
  } catch (const orvex::TwinGroupError&) {}
  return 0;
}
