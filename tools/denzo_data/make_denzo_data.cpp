// Writes a set of Denzo integration files made from a published structure into a folder, for trying the
// conversion by hand: make_denzo_data <structure.cif> <structure.hkl> <folder>.
#include <exception>
#include <iostream>

#include "denzo_data.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_denzo_data <structure.cif> <structure.hkl> <folder>\n";
    return 2;
  }
  try {
    const cad4_data::Source source = cad4_data::merged_source(argv[1], argv[2], 22.0);
    denzo_data::Options options;
    options.scans = {{"s01f", true, 0, 12, 0, 0, false}, {"s02f", false, 40, 12, 30, 60, true}};
    const denzo_data::DenzoSet set = denzo_data::make_denzo_set(source, options);
    denzo_data::write_files(set, argv[3]);
    std::cout << set.files.size() << " frames, " << set.counts.full << " full and " << set.counts.partial
              << " partial measurements\n";
  } catch (const std::exception& e) {
    std::cerr << "make_denzo_data: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
