// make_import_files: the import files of an area-detector experiment made up from a published structure,
// for trying the imports by hand (the tests make theirs with the same library).
//
//   make_import_files CIF HKL FOLDER [COUNT]
//
// writes FOLDER/import.cif (KappaCCD/Collect CIF) and FOLDER/import_hkl.unimerge from the first COUNT
// reflections of HKL (default 2000, 0 for all), with the crystal in the default orientation of
// import_files.hpp.
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "import_files.hpp"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::cerr << "usage: make_import_files CIF HKL FOLDER [COUNT]\n";
    return 2;
  }
  try {
    const std::size_t count = argc == 5 ? std::stoul(argv[4]) : 2000;
    const auto source = import_files::read_source(argv[1], argv[2], count);
    const std::filesystem::path folder = argv[3];
    std::ofstream cif(folder / "import.cif");
    import_files::write_kappaccd_cif(source, {}, cif);
    std::ofstream unimerge(folder / "import_hkl.unimerge");
    import_files::write_unimerge(source, {}, unimerge);
    if (!cif || !unimerge) {
      std::cerr << "make_import_files: cannot write into " << folder << "\n";
      return 1;
    }
    std::cout << source.reflections.size() << " reflections written\n";
  } catch (const std::exception& e) {
    std::cerr << "make_import_files: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
