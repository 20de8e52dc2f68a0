// Writes a CAD4 data file made up from a published structure (cad4_data.hpp), or a Siemens P4 data file
// with packed profiles (p4_data.hpp) when the output name ends in ".p4t":
//   make_cad4_data [--profiles] structure.cif structure.hkl out.dat|out.p4t [theta_max [max_reflections]]
// --profiles stores the 96-step profile of every CAD4 scan as a CAD4 counts them: a counter with a dead time
// of 1.195 microseconds, and the attenuator taken where a step would count over 50000 per second.
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cad4_data.hpp"
#include "p4_data.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  bool profiles = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--profiles") {
      profiles = true;
    } else if (arg.starts_with("--")) {
      std::cerr << "make_cad4_data: unknown option " << arg << '\n';
      return 2;
    } else {
      args.emplace_back(arg);
    }
  }
  if (args.size() < 3 || args.size() > 5) {
    std::cerr << "usage: make_cad4_data [--profiles] structure.cif structure.hkl out.dat|out.p4t [theta_max "
                 "[max_reflections]]\n";
    return 2;
  }
  try {
    const double theta_max = args.size() > 3 ? std::stod(args[3]) : 25.0;
    const std::size_t max = args.size() > 4 ? std::stoul(args[4]) : 0;
    const cad4_data::Source source = cad4_data::merged_source(args[0], args[1], theta_max, max);
    const std::string name = args[2];
    const bool p4 = name.size() > 4 && name.compare(name.size() - 4, 4, ".p4t") == 0;
    std::string text;
    std::size_t measurements = 0;
    if (p4) {
      const cad4_data::P4File file = cad4_data::make_p4_file(source, {});
      text = file.text;
      measurements = file.measurements.size();
    } else {
      cad4_data::Options options;
      if (profiles) {
        options.profiles = true;
        options.dead_time = 1.195e-6;
        options.max_step_rate = 50000;
      }
      const cad4_data::Cad4File file = cad4_data::make_cad4_file(source, options);
      text = file.text;
      measurements = file.measurements.size();
    }
    std::ofstream out(name, std::ios::binary);
    out << text;
    if (!out.flush()) {
      std::cerr << name << ": cannot be written\n";
      return 1;
    }
    std::cout << measurements << " measurements written to " << name << '\n';
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
