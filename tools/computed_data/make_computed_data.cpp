// make_computed_data: a model with known answers and its computed data, for trying the programs by hand.
//
//   make_computed_data NAME [--flake N | --chain N | --random N | --preset p31c-cl|p31c-pcl|pcl-ethane|pcl-axis
//                      | --cif FILE [--heavy|--substituent LABEL ELEMENT [--bond A]]] [--group G]
//                      [--cell a b c alpha beta gamma] [--tilt DEGREES] [--grow-c] [--attempts N] [--seed N]
//                      [--wavelength A] [--theta DEGREES | --dmin A] [--isigma X] [--setting ...] [--bonded]
//                      [--phases] [--folder DIR]
//
// The model:
//   --flake N, --chain N  a molecule of N heavy atoms grown and placed clear of its images in the group
//                         (default: a flake of 50 atoms in P 21 21 2 with c = 4.8 Å, Cu radiation, to
//                         theta 67.5 degrees, 2 % noise). Writes NAME.res (the answer) and NAME.hkl (with
//                         --phases also the phase of each reflection, for a program's known-phase
//                         statistics).
//   --random N            N light atoms at random general positions (the group a name gemmi knows), data
//                         to 0.85 Å with counting noise for a mean I/sigma (--isigma, default 20) from the
//                         same seed. Writes NAME.hkl and NAME.ins, the crystal data before the space group
//                         is known, and says how many reflections, absences and what mean I/sigma it made,
//                         and NAME-model.res, the model. With --setting r11 r12 r13 r21 ... r33 (fractions as
//                         2/3) the data come in that cell: its axes (rows) in the model's axes, a supercell's
//                         lattice absences measured too; NAME.ins then states that cell.
//   --preset p31c-cl      a chloronitrobenzene in P31c, exact data to 0.8 Å. Writes NAME.ins (with PATT),
//                         NAME.hkl and NAME-model.res (the true sites).
//   --preset p31c-pcl     two (4-chlorophenyl)dimethylphosphine oxides in the asymmetric unit of P31c (two
//                         P, two Cl), exact data to 0.8 Å, written as p31c-cl is.
//   --preset pcl-ethane   a bis(4-chlorophenyl)phosphoryl ethane (two P, two Cl, with hydrogen atoms) placed
//                         once in the asymmetric unit of --group (default P 3 1 c) and --cell (default 15 15
//                         17 90 90 120) from --seed, exact data to --dmin (default 0.9 Å), written as
//                         p31c-cl is.
//   --preset pcl-axis     a tris(4-chlorophenyl)phosphine oxide with P and O on the three-fold axis through
//                         (1/3, 2/3, z) of --group (default P 3 1 c) and --cell (default 13 13 10 90 90 120),
//                         from --seed, exact data to --dmin (default 0.9 Å), written as p31c-cl is.
//   --cif FILE            a published structure (its CIF's cell, group, wavelength and atoms, hydrogen
//                         among them); --heavy LABEL ELEMENT makes its atom LABEL the element (its hydrogen
//                         atoms left out), --bond A moves it along its bond to A angstroms (C-Br 1.94, C-I
//                         2.14); --substituent LABEL ELEMENT --bond A bonds a new atom of the element to LABEL
//                         in place of its hydrogen atom, A angstroms out along the old bond (an aryl iodide:
//                         C-I 2.10). The data at --wavelength (default the CIF's) to --theta (default 27.5 degrees
//                         at Mo, 67.5 at Cu) or --dmin, with f' and f'' of every element at that wavelength
//                         (the suite's tables) and 2 % noise from --seed, one of each Friedel pair. Writes
//                         NAME.ins (the group's symmetry, SFAC/UNIT of the contents), NAME.hkl, NAME-model.res
//                         (the true sites) and struct.cif (formula, colour, shape and size for AUTO-START).
// --attempts sets how many random placements of the molecule are tried before the cell grows by 3 %
// (default 4000): a dense packing in a group of many operators keeps the cell asked for only with more.
// --group takes a name gemmi knows ("P 1 21/c 1", "R -3 c:H") or a Hall symbol ("P 2 2ab").
#include <array>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "computed_data.hpp"

namespace {

enum class Kind { molecule, random, preset, cif };

struct Options {
  Kind kind = Kind::molecule;
  computed_data::MoleculeOptions molecule;
  computed_data::PlacementOptions placement;
  std::optional<std::string> group;
  std::optional<computed_data::UnitCell> cell;
  std::optional<double> wavelength, theta, dmin;
  int random_atoms = 6;
  double mean_isigma = 20;
  std::string preset;
  bool phases = false;
  std::array<std::array<double, 3>, 3> setting{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  bool reduced = false;
  bool bonded = false;
  std::filesystem::path cif;
  std::string heavy_label, heavy_element;
  bool substituent = false;
  double bond = 0.0;
  bool seed_given = false;
  std::filesystem::path folder = ".";
};

Options read_options(int argc, char** argv) {
  Options o;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    if (a == "--flake" || a == "--chain") {
      o.kind = Kind::molecule;
      o.molecule.kind = a == "--flake" ? computed_data::MoleculeKind::flake : computed_data::MoleculeKind::chain;
      o.molecule.heavy_atoms = std::stoi(next());
    } else if (a == "--random") {
      o.kind = Kind::random;
      o.random_atoms = std::stoi(next());
    } else if (a == "--cif") {
      o.kind = Kind::cif;
      o.cif = next();
    } else if (a == "--heavy" || a == "--substituent") {
      o.substituent = a == "--substituent";
      o.heavy_label = next();
      o.heavy_element = next();
    } else if (a == "--bond") {
      o.bond = std::stod(next());
      if (!(o.bond > 0.5 && o.bond < 4.0)) throw std::invalid_argument("--bond needs a length between 0.5 and 4 A");
    } else if (a == "--preset") {
      o.kind = Kind::preset;
      o.preset = next();
    } else if (a == "--group" || a == "--hall") {
      o.group = next();
    } else if (a == "--cell") {
      std::array<double, 6> p{};
      for (double& c : p) c = std::stod(next());
      o.cell = computed_data::UnitCell(p);
      if (!o.cell->is_valid()) throw std::invalid_argument(std::string("--cell: ") + o.cell->fault());
    } else if (a == "--tilt") {
      o.molecule.tilt_degrees = std::stod(next());
    } else if (a == "--grow-c") {
      o.placement.grow_c = true;
    } else if (a == "--attempts") {
      o.placement.attempts = std::stoi(next());
      if (o.placement.attempts < 1) throw std::invalid_argument("--attempts needs a positive count");
    } else if (a == "--seed") {
      o.molecule.seed = static_cast<std::uint32_t>(std::stoul(next()));
      o.seed_given = true;
    } else if (a == "--wavelength") {
      o.wavelength = std::stod(next());
    } else if (a == "--theta") {
      o.theta = std::stod(next());
    } else if (a == "--dmin") {
      o.dmin = std::stod(next());
    } else if (a == "--isigma") {
      o.mean_isigma = std::stod(next());
    } else if (a == "--setting" && i + 1 < argc && std::string(argv[i + 1]) == "reduced") {
      ++i;
      o.reduced = true;
    } else if (a == "--setting") {
      // Nine numbers, row by row; a fraction as 2/3.
      for (auto& row : o.setting)
        for (double& v : row) {
          const std::string t = next();
          const std::size_t slash = t.find('/');
          v = slash == std::string::npos ? std::stod(t)
                                         : std::stod(t.substr(0, slash)) / std::stod(t.substr(slash + 1));
        }
    } else if (a == "--bonded") {
      o.bonded = true;
    } else if (a == "--phases") {
      o.phases = true;
    } else if (a == "--folder") {
      o.folder = next();
    } else {
      throw std::invalid_argument("unknown option " + a);
    }
  }
  return o;
}

void write_molecule(const std::string& name, Options& o) {
  if (o.group) o.placement.group = *o.group;
  if (o.cell) o.placement.cell = *o.cell;
  if (o.wavelength) o.placement.wavelength = *o.wavelength;
  const computed_data::Model model = computed_data::make_structure(o.molecule, o.placement, name);
  computed_data::DataOptions data = computed_data::molecule_data();
  if (o.theta) data.theta_max = *o.theta;
  if (o.dmin) {
    data.theta_max = 0;
    data.d_min = *o.dmin;
  }
  const computed_data::Data d = computed_data::compute(model, data);
  computed_data::write_text(o.folder / (name + ".hkl"), computed_data::hkl_text(d.reflections, o.phases));
  computed_data::write_text(o.folder / (name + ".res"), computed_data::res_text(model));
  std::cout << name << ".res: " << model.atoms.size() << " atoms, cell " << model.cell.a() << " " << model.cell.b()
            << " " << model.cell.c() << "; " << name << ".hkl: " << d.reflections.size() << " reflections\n";
}

void write_random(const std::string& name, const Options& o) {
  if (!o.group || !o.cell) throw std::invalid_argument("--random needs --group and --cell");
  computed_data::RandomModel m;
  m.group = *o.group;
  m.cell = *o.cell;
  m.atoms = o.random_atoms;
  m.mean_isigma = o.mean_isigma;
  m.seed = o.molecule.seed;
  if (o.dmin) m.dmin = *o.dmin;
  m.setting = o.reduced ? computed_data::reduced_setting(m.group, m.cell) : o.setting;
  m.bonded = o.bonded;
  const computed_data::Data d = computed_data::compute(m);
  const computed_data::Model model = computed_data::random_model(m);
  std::filesystem::create_directories(o.folder);
  computed_data::write_hkl(o.folder / (name + ".hkl"), d);
  computed_data::write_text(o.folder / (name + ".ins"), computed_data::instructions_text(m));
  computed_data::write_text(o.folder / (name + "-model.res"), computed_data::res_text(model));
  computed_data::write_text(o.folder / "struct.cif",
                            computed_data::crystal_data_cif(name, computed_data::formula_sum(model)));
  const computed_data::UnitCell given = computed_data::given_cell(m);
  std::cout << d.reflections.size() << " reflections, " << d.absent << " absent, mean I/sigma " << d.mean_isigma
            << "; cell " << given.a() << " " << given.b() << " " << given.c() << " " << given.alpha() << " "
            << given.beta() << " " << given.gamma() << '\n';
}

void write_cif_model(const std::string& name, const Options& o) {
  computed_data::Model model = computed_data::read_cif_model(o.cif);
  if (o.substituent)
    model = computed_data::with_heavy_substituent(model, o.heavy_label, o.heavy_element, o.bond);
  else if (!o.heavy_label.empty())
    model = computed_data::with_heavy_atom(model, o.heavy_label, o.heavy_element, o.bond);
  if (o.wavelength) model.wavelength = *o.wavelength;
  model.title = name;
  computed_data::DataOptions data = computed_data::molecule_data();
  data.indices = computed_data::Indices::half_sphere;
  data.dispersion = true;
  data.strongest = 9999.0;
  data.theta_max = o.theta.value_or(model.wavelength > 1.0 ? 67.5 : 27.5);
  if (o.dmin) {
    data.theta_max = 0;
    data.d_min = *o.dmin;
  }
  if (o.seed_given) data.seed = o.molecule.seed;
  const computed_data::Files files = computed_data::make_files(model, data, "TREF");
  std::filesystem::create_directories(o.folder);
  computed_data::write_text(o.folder / (name + ".ins"), files.ins);
  computed_data::write_text(o.folder / (name + ".hkl"), files.hkl);
  computed_data::write_text(o.folder / (name + "-model.res"), files.res);
  const std::string formula = computed_data::formula_sum(model);
  computed_data::write_text(o.folder / "struct.cif", computed_data::crystal_data_cif(name, formula));
  std::cout << name << ": " << formula << " in " << model.group << " at " << model.wavelength << " A\n";
}

void write_preset(const std::string& name, const Options& o) {
  computed_data::Model model;
  double d_min = 0.8;
  if (o.preset == "p31c-cl") {
    model = computed_data::chloronitrobenzene_p31c();
  } else if (o.preset == "p31c-pcl") {
    model = computed_data::chlorophenyl_phosphine_oxide_p31c();
  } else if (o.preset == "pcl-ethane") {
    model = computed_data::chlorophenyl_phosphoryl_ethane(
        o.group.value_or("P 3 1 c"), o.cell.value_or(computed_data::UnitCell(15.0, 15.0, 17.0, 90.0, 90.0, 120.0)),
        o.molecule.seed);
    d_min = o.dmin.value_or(0.9);
  } else if (o.preset == "pcl-axis") {
    model = computed_data::tris_chlorophenyl_phosphine_oxide(
        o.group.value_or("P 3 1 c"), o.cell.value_or(computed_data::UnitCell(13.0, 13.0, 10.0, 90.0, 90.0, 120.0)),
        o.molecule.seed);
    d_min = o.dmin.value_or(0.9);
  } else {
    throw std::invalid_argument("no preset " + o.preset + " (presets: p31c-cl, p31c-pcl, pcl-ethane, pcl-axis)");
  }
  const computed_data::Files files = computed_data::make_files(model, d_min, "PATT");
  std::filesystem::create_directories(o.folder);
  computed_data::write_text(o.folder / (name + ".ins"), files.ins);
  computed_data::write_text(o.folder / (name + ".hkl"), files.hkl);
  computed_data::write_text(o.folder / (name + "-model.res"), files.res);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]).rfind("--", 0) == 0) {
    std::cerr << "usage: make_computed_data NAME [--flake N | --chain N | --random N | --preset "
                 "p31c-cl|p31c-pcl|pcl-ethane|pcl-axis | --cif FILE [--heavy|--substituent LABEL ELEMENT [--bond A]]]"
                 " [--group G] [--cell a b c al be ga] [--tilt D] [--grow-c] [--attempts N] [--seed N]"
                 " [--wavelength A]"
                 " [--theta D | --dmin A] [--isigma X] [--setting 9 numbers | --setting reduced] [--bonded] [--phases] "
                 "[--folder DIR]\n";
    return 2;
  }
  const std::string name = argv[1];
  try {
    Options o = read_options(argc, argv);
    switch (o.kind) {
    case Kind::molecule: write_molecule(name, o); break;
    case Kind::random: write_random(name, o); break;
    case Kind::preset: write_preset(name, o); break;
    case Kind::cif: write_cif_model(name, o); break;
    }
  } catch (const std::exception& e) {
    std::cerr << "make_computed_data: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
