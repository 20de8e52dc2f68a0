// Writes psi_hkl.psi, the absorbed reflections (<name>.hkl) and the known transmissions (known.txt) of a
// plate crystal made from a published structure, for trying the psi-scan correction by hand:
//   make_psiscan_data structure.cif structure.hkl output-folder name
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "psiscan_data.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: make_psiscan_data structure.cif structure.hkl output-folder name\n";
    return 2;
  }
  try {
    const psiscan_data::PsiScanData data = psiscan_data::make_psi_scan_data(argv[1], argv[2]);
    const std::filesystem::path folder = argv[3];
    std::ofstream(folder / "psi_hkl.psi") << data.psi_file;
    std::ofstream(folder / (std::string(argv[4]) + ".hkl")) << data.hkl_file;
    std::ofstream known(folder / "known.txt");
    for (const auto& k : data.known) known << k.h << ' ' << k.k << ' ' << k.l << ' ' << k.transmission << '\n';
  } catch (const std::exception& e) {
    std::cerr << "make_psiscan_data: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
