// PROFIT's readers: a Siemens P4 (.p4t) or CAD4 (.dat) data file read alone, for the wavelengths it states
// and through a whole profile-analysis run, its orientation records, and the decay file profit4.tmp. The input's first
// byte chooses the kind.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "fuzz_support.hpp"
#include "orvex/reduction/profit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvex::profit;
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  const auto& folder = orvex_fuzz::scratch();
  switch (choice % 3) {
  case 0: {
    std::istringstream in{std::string(text)};
    read_p4_orientation(in);
    const auto decay = orvex_fuzz::write_input("profit4.tmp", text);
    try {
      const StandardsCurve curve = read_decay_file(decay);
      for (std::size_t s = 0; s < 3; ++s) curve.value(s, 1.0);
      curve.coefficient(xtalmath::Mat3{0.1, 0, 0, 0, 0.1, 0, 0, 0, 0.1}, 1, 2, 3, 1.0);
    } catch (const std::runtime_error&) {}
    return 0;
  }
  default: {
    const bool p4 = choice % 3 == 1;
    std::filesystem::remove(folder / "fuzz.p4t");
    std::filesystem::remove(folder / "fuzz.dat");
    ProfitRun run;
    run.data_file = orvex_fuzz::write_input(p4 ? "fuzz.p4t" : "fuzz.dat", text);
    run.output_file = folder / "fuzz.hkl";
    run.listing_file = folder / "profit.lst";
    run.cif_file = folder / "dreduc.cif";
    run.folder = folder;
    run.structure_name = "fuzz";
    run.options.geometry = p4 ? Geometry::eulerian : Geometry::kappa;
    run.options.standards_mode = static_cast<StandardsMode>((choice >> 2) & 3);
    run.options.anisotropic_borders = choice & 16;
    run.options.anisotropic_scale = choice & 32;
    run.options.refine_cell = choice & 64;
    run.options.profile_analysis = !(choice & 128);
    ProfitListing listing;
    // The data file's reader alone, through the data once, then the whole run, which opens the file with it.
    std::istringstream in{std::string(text)};
    ProfitReflection r;
    ReflectionFlag flag = ReflectionFlag::normal;
    if (p4) {
      P4Reader reader(in);
      for (int n = 0; n < 5000 && reader.next(r) != ReadStatus::end; ++n) {}
    } else {
      Cad4ProfitReader reader(in, "fuzz.dat");
      try {
        for (int n = 0; n < 5000 && reader.next(r, flag) != ReadStatus::end; ++n) {}
      } catch (const std::runtime_error&) {}
    }
    try {
      stated_wavelengths(run.data_file, run.options.geometry);
    } catch (const std::runtime_error&) {}
    try {
      run_profit(run, listing);
    } catch (const std::runtime_error&) {}
    return 0;
  }
  }
}
