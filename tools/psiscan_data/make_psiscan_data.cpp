// Writes psi_hkl.psi, the absorbed reflections (<name>.hkl) and the known transmissions (known.txt) of a
// plate crystal made from a published structure, for trying the psi-scan correction by hand:
//   make_psiscan_data [--sets N] [--min-chi DEGREES] [--step DEGREES] structure.cif structure.hkl folder name
// --sets: how many psi scans (default 3), of the strongest low-angle reflections at chi >= --min-chi
// (default 80); --step: degrees of psi between the points of a scan (default 10).
// With --camel it writes instead the two CAD4 data files of RUDOD ODUZUV: psi.dat (the psi = 0
// equivalents of the strongest low-angle reflections) and <name>.dat (the main data set), both absorbed
// by the plate; XCAD4 with "Write file for RUDOD ODUZUV" makes camelin.hkl of the second.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "psiscan_data.hpp"

namespace {

int usage() {
  std::cerr << "usage: make_psiscan_data [--sets N] [--min-chi DEGREES] [--step DEGREES] structure.cif structure.hkl "
               "output-folder name\n       make_psiscan_data --camel structure.cif structure.hkl output-folder name\n";
  return 2;
}

// The number after an option, whole and within its limits.
bool number(const std::string& text, double low, double high, double& value) {
  std::size_t used = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    return false;
  }
  return used == text.size() && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
  psiscan_data::Options options;
  std::vector<std::string> files;
  bool camel = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--camel") {
      camel = true;
    } else if (word == "--sets" || word == "--min-chi" || word == "--step") {
      if (i + 1 == argc) return usage();
      double v = 0;
      const std::string value = argv[++i];
      if (word == "--sets" && number(value, 1, 30, v) && v == static_cast<int>(v)) {
        options.sets = static_cast<int>(v);
      } else if (word == "--min-chi" && number(value, 45, 90, v)) {
        options.min_chi = v;
      } else if (word == "--step" && number(value, 1, 90, v) && v == static_cast<int>(v) &&
                 360 % static_cast<int>(v) == 0) {
        options.step = static_cast<int>(v);
      } else {
        std::cerr << "make_psiscan_data: " << word << " " << value
                  << " is not allowed (--sets 1-30, --min-chi 45-90, "
                     "--step a whole divisor of 360)\n";
        return 2;
      }
    } else if (word.starts_with("--")) {
      return usage();
    } else {
      files.push_back(word);
    }
  }
  if (files.size() != 4) return usage();
  try {
    if (camel) {
      const psiscan_data::CamelData data = psiscan_data::make_camel_data(files[0], files[1]);
      const std::filesystem::path folder = files[2];
      std::ofstream(folder / "psi.dat", std::ios::binary) << data.psi_dat;
      std::ofstream(folder / (files[3] + ".dat"), std::ios::binary) << data.main_dat;
      std::cout << "psi.dat and " << files[3] << ".dat written; plate transmission " << data.transmission_min << " to "
                << data.transmission_max << "\n";
      return 0;
    }
    const psiscan_data::PsiScanData data = psiscan_data::make_psi_scan_data(files[0], files[1], options);
    const std::filesystem::path folder = files[2];
    std::ofstream(folder / "psi_hkl.psi") << data.psi_file;
    std::ofstream(folder / (files[3] + ".hkl")) << data.hkl_file;
    std::ofstream known(folder / "known.txt");
    for (const auto& k : data.known) known << k.h << ' ' << k.k << ' ' << k.l << ' ' << k.transmission << '\n';
    std::cout << "psi scans of";
    for (const auto& s : data.scans) std::cout << "  " << s[0] << ' ' << s[1] << ' ' << s[2];
    std::cout << "; " << data.known.size() << " reflections in " << files[3] << ".hkl\n";
  } catch (const std::exception& e) {
    std::cerr << "make_psiscan_data: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
