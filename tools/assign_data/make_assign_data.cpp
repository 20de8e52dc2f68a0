// Writes <name>.hkl and <name>.ins of data computed from a model in a space group, for trying the space-group
// assignment of orvex32 and hkl by hand:
//   make_assign_data GROUP a b c alpha beta gamma ATOMS MEAN-I/SIGMA SEED output-folder name
// GROUP is a name gemmi knows ("P 1 21/c 1", "R -3 c:H"). The line written to standard output gives the
// reflections, the absent ones among them and the mean I/sigma reached.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>

#include "assign_data.hpp"

int main(int argc, char** argv) {
  if (argc != 13) {
    std::cerr << "usage: make_assign_data GROUP a b c alpha beta gamma ATOMS MEAN-I/SIGMA SEED output-folder name\n";
    return 2;
  }
  try {
    assign_data::Model m;
    m.group = argv[1];
    for (int i = 0; i < 6; ++i) m.cell[static_cast<std::size_t>(i)] = std::stod(argv[2 + i]);
    m.atoms = std::stoi(argv[8]);
    m.mean_isigma = std::stod(argv[9]);
    m.seed = static_cast<unsigned>(std::stoul(argv[10]));
    const std::filesystem::path folder = argv[11];
    const std::string name = argv[12];
    const assign_data::Data d = assign_data::compute(m);
    assign_data::write_hkl(folder / (name + ".hkl"), d);
    assign_data::write_instructions(folder / (name + ".ins"), m);
    std::cout << d.reflections.size() << " reflections, " << d.absent << " absent, mean I/sigma " << d.mean_isigma
              << '\n';
  } catch (const std::exception& e) {
    std::cerr << "make_assign_data: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
