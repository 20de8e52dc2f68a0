// PSI-SCANS' readers: the extracted psi scans (psi_hkl.psi: orientation matrix, then h k l, I, psi, phi,
// kappa per point) through the check and the transmission curves, and the reflection file they correct.
// The input is the psi file, then a line "%hkl" and the reflection file.
#include <cstdint>

#include "fuzz_support.hpp"
#include "orvex/absorption/psi_scan.hpp"
#include "orvex_setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  const auto [psi, hkl] = orvex_fuzz::split_at_line(orvex_fuzz::text_of(data, size), "%hkl");
  const auto& folder = orvex_fuzz::scratch();
  // One state for every input, as the program keeps one: each run clears it first.
  static orvex::PsiScanState s;
  s.pause = [](double) {};
  orvex::PSI_CLEAR(s);
  orvex::PSI_CELL({10, 11, 12, 90, 100, 90}, s);
  if (!orvex::PSI_INIT(orvex_fuzz::write_input("psi_hkl.psi", psi), folder / "psi_scan.lst", 0.71073, 1.0, 0.1, s))
    return 0;
  if (orvex::PSI_CHECK(s) != 0) return 0;
  orvex::PSI_PROCESS(s);
  if (s.no_data) return 0;
  orvex::CALCCORRPSISCAN(s);
  orvex::PSI_APPLY(orvex_fuzz::write_input("fuzz.hkl", hkl), folder / "psi_scan.hkl", folder / "psi_scan.cif", "fuzz",
                   s);
  return 0;
}
