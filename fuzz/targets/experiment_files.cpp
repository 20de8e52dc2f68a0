// The readers of the diffractometer's small files: the accurate cell of a CAD4 Express file (.xpr),
// first and last block, and an orientation-matrix file (.omx) with the cell it implies and the wavelength
// stated on its line of its own, read as a number and as it is written.
#include <cstdint>

#include "fuzz_support.hpp"
#include "orvex/model/model_load.hpp"
#include "orvex_setup.hpp"
#include "xtalmath/unit_cell.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  const auto file = orvex_fuzz::write_input("fuzz.xpr", data, size);
  orvex::ExperimentCell cell;
  orvex::read_accurate_cell(file, orvex::AccurateCellBlock::first, cell);
  orvex::read_accurate_cell(file, orvex::AccurateCellBlock::last, cell);
  double wavelength = 0;
  xtalmath::Mat3 ub{};
  orvex::READ_OMXFILE(file, wavelength, ub);
  (void)xtalmath::cell_from_ub(ub);
  orvex::omx_wavelength(file);
  // The wavelength as the first line writes it, which the crystal data compare with the other files'.
  orvex::omx_stated_wavelength(file);
  return 0;
}
