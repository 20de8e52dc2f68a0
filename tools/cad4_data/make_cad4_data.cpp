// Writes a CAD4 data file made up from a published structure (cad4_data.hpp), or a Siemens P4 data file
// with packed profiles (p4_data.hpp) when the output name ends in ".p4t":
//   make_cad4_data [--profiles [--max-step-rate R]] [--wavelength W] [--doublet A1 A2 [--anode XX]]
//                  structure.cif structure.hkl out.dat|out.p4t [theta_max [max_reflections]]
// --profiles stores the 96-step profile of every CAD4 scan as a CAD4 counts them: a counter with a dead time
// of 1.195 microseconds, and the attenuator taken where a step would count over R per second (50000 unless
// given; at 5000 or less no step counts fast enough to lose any count).
// --wavelength measures the crystal at W (A) instead of the CIF's wavelength, the K-alpha mean the angles are
// set with; --doublet gives the tube's K-alpha1 and K-alpha2: a CAD4 file writes them in its orientation
// record and splits its profiles into both lines, a P4 file writes them in its SOURCE record (with the
// symbol XX, "MO" unless given) and sets its angles for K-alpha1.
#include <array>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cad4_data.hpp"
#include "p4_data.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  bool profiles = false;
  double wavelength = 0;
  std::optional<std::array<double, 2>> doublet;
  std::string anode = "MO";
  double max_step_rate = 50000;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const int values = arg == "--wavelength" || arg == "--anode" || arg == "--max-step-rate" ? 1
                       : arg == "--doublet"                                                  ? 2
                                                                                             : 0;
    if (values > 0 && i + values >= argc) {
      std::cerr << "make_cad4_data: " << arg << " needs " << values << (values == 1 ? " value\n" : " values\n");
      return 2;
    }
    try {
      if (arg == "--profiles") {
        profiles = true;
      } else if (arg == "--wavelength") {
        wavelength = std::stod(argv[++i]);
      } else if (arg == "--doublet") {
        doublet = std::array<double, 2>{std::stod(argv[i + 1]), std::stod(argv[i + 2])};
        i += 2;
      } else if (arg == "--anode") {
        anode = argv[++i];
      } else if (arg == "--max-step-rate") {
        max_step_rate = std::stod(argv[++i]);
        if (!(max_step_rate > 0)) throw std::invalid_argument("not positive");
      } else if (arg.starts_with("--")) {
        std::cerr << "make_cad4_data: unknown option " << arg << '\n';
        return 2;
      } else {
        args.emplace_back(arg);
      }
    } catch (const std::exception&) {
      std::cerr << "make_cad4_data: " << arg << " takes positive numbers, not " << argv[i] << '\n';
      return 2;
    }
  }
  if (args.size() < 3 || args.size() > 5) {
    std::cerr << "usage: make_cad4_data [--profiles [--max-step-rate R]] [--wavelength W] [--doublet A1 A2 [--anode "
                 "XX]] structure.cif structure.hkl out.dat|out.p4t [theta_max [max_reflections]]\n";
    return 2;
  }
  try {
    const double theta_max = args.size() > 3 ? std::stod(args[3]) : 25.0;
    const std::size_t max = args.size() > 4 ? std::stoul(args[4]) : 0;
    // The lowest reflections, then those within theta_max at the wavelength measured.
    cad4_data::Source source = cad4_data::merged_source(args[0], args[1], 90, max);
    source = cad4_data::at_wavelength(source, wavelength > 0 ? wavelength : source.wavelength, theta_max);
    const std::string name = args[2];
    const bool p4 = name.size() > 4 && name.compare(name.size() - 4, 4, ".p4t") == 0;
    std::string text;
    std::size_t measurements = 0;
    if (p4) {
      cad4_data::P4Options options;
      if (doublet) {
        options.anode = anode;
        options.lambda_mean = source.wavelength;
        options.lambda1 = (*doublet)[0];
        options.lambda2 = (*doublet)[1];
      }
      const cad4_data::P4File file = cad4_data::make_p4_file(source, options);
      text = file.text;
      measurements = file.measurements.size();
    } else {
      cad4_data::Options options;
      options.doublet = doublet;
      if (profiles) {
        options.profiles = true;
        options.dead_time = 1.195e-6;
        options.max_step_rate = max_step_rate;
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
