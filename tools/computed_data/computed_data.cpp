#include "computed_data.hpp"

#include <gemmi/it92.hpp>
#include <gemmi/sfcalc.hpp>
#include <gemmi/small.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>

namespace computed_data {

namespace {

const gemmi::SpaceGroup& group_of(const std::string& name) {
  const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(name);
  if (!sg) throw std::runtime_error("unknown space group " + name);
  return *sg;
}

gemmi::UnitCell unit_cell(const std::array<double, 6>& c) {
  return gemmi::UnitCell(c[0], c[1], c[2], c[3], c[4], c[5]);
}

std::array<double, 3> apply(const gemmi::Op& op, const std::array<double, 3>& x) {
  std::array<double, 3> out{};
  for (int i = 0; i < 3; ++i) {
    out[static_cast<std::size_t>(i)] = static_cast<double>(op.tran[i]) / gemmi::Op::DEN;
    for (int j = 0; j < 3; ++j)
      out[static_cast<std::size_t>(i)] +=
          static_cast<double>(op.rot[i][j]) / gemmi::Op::DEN * x[static_cast<std::size_t>(j)];
  }
  return out;
}

// The shortest distance (A) between a and the images of b under op, whole-cell shifts included; for
// the identity only the shifted copies (the molecule itself is not a contact).
double shortest(const gemmi::UnitCell& cell, const gemmi::Op& op, const std::array<double, 3>& a,
                const std::array<double, 3>& b) {
  const std::array<double, 3> y = apply(op, b);
  const bool identity = op == gemmi::Op::identity();
  double best = 1e30;
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j)
      for (int k = -1; k <= 1; ++k) {
        if (identity && i == 0 && j == 0 && k == 0) continue;
        double d[3];
        const int n[3] = {i, j, k};
        for (int c = 0; c < 3; ++c) {
          const double raw = y[static_cast<std::size_t>(c)] - a[static_cast<std::size_t>(c)];
          d[c] = identity ? raw + n[c] : raw - std::round(raw) + n[c];
        }
        const gemmi::Position p = cell.orthogonalize_difference(gemmi::Fractional(d[0], d[1], d[2]));
        best = std::min(best, p.length());
      }
  return best;
}

// LATT and SYMM: a group with its centre of symmetry at the origin as a centric lattice type and the
// operators of positive determinant; any other group as a non-centric lattice type with every operator.
std::string symmetry_cards(const gemmi::SpaceGroup& sg) {
  const std::string types = "PIRFABC";
  const auto centring = types.find(sg.centring_type());
  if (centring == std::string::npos) throw std::runtime_error("no SHELX lattice type for " + std::string(sg.hm));
  const gemmi::GroupOps ops = sg.operations();
  const gemmi::Op::Rot inversion = gemmi::Op::identity().negated_rot();
  const bool centre_at_origin = std::any_of(ops.sym_ops.begin(), ops.sym_ops.end(), [&](const gemmi::Op& op) {
    return op.rot == inversion && op.tran == gemmi::Op::Tran{0, 0, 0};
  });
  std::string out = "LATT " + std::string(centre_at_origin ? "" : "-") + std::to_string(centring + 1) + "\n";
  for (const gemmi::Op& op : ops.sym_ops)
    if (op != gemmi::Op::identity() && (!centre_at_origin || op.det_rot() > 0)) out += symm_card(op);
  return out;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// "1/2-X+Y": one row of an operator as a SYMM card writes it.
static std::string row_text(const gemmi::Op& op, int i) {
  std::string out;
  const int t = ((op.tran[i] % gemmi::Op::DEN) + gemmi::Op::DEN) % gemmi::Op::DEN;
  if (t != 0) {
    const int g = std::gcd(t, gemmi::Op::DEN);
    out += std::to_string(t / g) + "/" + std::to_string(gemmi::Op::DEN / g);
  }
  const char* axes = "XYZ";
  for (int j = 0; j < 3; ++j) {
    const int r = op.rot[i][j] / gemmi::Op::DEN;
    if (r == 0) continue;
    out += r > 0 ? (out.empty() ? "" : "+") : "-";
    out += axes[j];
  }
  return out;
}

std::string symm_card(const gemmi::Op& op) {
  return "SYMM " + row_text(op, 0) + ", " + row_text(op, 1) + ", " + row_text(op, 2) + "\n";
}

Model place_molecule(const std::string& name, const std::string& space_group, const std::array<double, 6>& cell_edges,
                     const std::vector<Atom>& molecule, double contact, std::uint32_t seed, int tries) {
  const gemmi::SpaceGroup& sg = group_of(space_group);
  const std::vector<gemmi::Op> ops = sg.operations().all_ops_sorted();
  const gemmi::UnitCell cell = unit_cell(cell_edges);
  gemmi::Vec3 centre;
  for (const Atom& a : molecule) centre += gemmi::Vec3(a.x[0], a.x[1], a.x[2]);
  centre /= static_cast<double>(molecule.size());
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (int attempt = 0; attempt < tries; ++attempt) {
    // A rotation uniform over all orientations (a random unit quaternion) and a random place.
    double q[4];
    double norm = 0;
    for (double& v : q) {
      v = normal(random);
      norm += v * v;
    }
    for (double& v : q) v /= std::sqrt(norm);
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const gemmi::Mat33 rot(1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), 2 * (x * y + z * w),
                           1 - 2 * (x * x + z * z), 2 * (y * z - x * w), 2 * (x * z - y * w), 2 * (y * z + x * w),
                           1 - 2 * (x * x + y * y));
    const gemmi::Fractional place(unit(random), unit(random), unit(random));
    Model model{name, space_group, cell_edges, 0.71073, {}};
    for (const Atom& a : molecule) {
      const gemmi::Vec3 r = rot.multiply(gemmi::Vec3(a.x[0], a.x[1], a.x[2]) - centre);
      const gemmi::Fractional f = cell.fractionalize(gemmi::Position(r));
      model.atoms.push_back({a.label, a.element, {f.x + place.x, f.y + place.y, f.z + place.z}, a.u_iso});
    }
    bool clear = true;
    for (std::size_t i = 0; i < model.atoms.size() && clear; ++i)
      for (std::size_t j = 0; j < model.atoms.size() && clear; ++j)
        for (const gemmi::Op& op : ops)
          if (shortest(cell, op, model.atoms[i].x, model.atoms[j].x) < contact) {
            clear = false;
            break;
          }
    if (!clear) continue;
    for (Atom& a : model.atoms)
      for (double& v : a.x) v -= std::floor(v);
    return model;
  }
  throw std::runtime_error("no placement of " + name + " in " + space_group + " keeps its images " +
                           std::to_string(contact) + " A away");
}

Files make_files(const Model& model, double d_min, const std::string& solution) {
  const gemmi::SpaceGroup& sg = group_of(model.space_group);
  const gemmi::GroupOps group = sg.operations();
  const int z = static_cast<int>(group.order());

  gemmi::SmallStructure small;
  small.cell = unit_cell(model.cell);
  small.spacegroup_hm = sg.hm;
  std::vector<std::string> sfac;
  std::map<std::string, int> count;
  for (const Atom& a : model.atoms) {
    gemmi::SmallStructure::Site site;
    site.label = a.label;
    site.type_symbol = a.element;
    site.element = gemmi::Element(a.element);
    if (site.element == gemmi::El::X) throw std::runtime_error("unknown element " + a.element);
    site.fract = gemmi::Fractional(a.x[0], a.x[1], a.x[2]);
    site.u_iso = a.u_iso;
    small.sites.push_back(site);
    const std::string el = upper(a.element);
    if (std::find(sfac.begin(), sfac.end(), el) == sfac.end()) sfac.push_back(el);
    count[el] += z;
  }
  small.cell.set_cell_images_from_spacegroup(&sg);

  char line[200];
  std::string crystal = "TITL " + model.name + " in " + sg.hm + "\n";
  std::snprintf(line, sizeof line, "CELL %.5f %.4f %.4f %.4f %.3f %.3f %.3f\n", model.wavelength, model.cell[0],
                model.cell[1], model.cell[2], model.cell[3], model.cell[4], model.cell[5]);
  crystal += line;
  crystal += "ZERR " + std::to_string(z) + " 0.001 0.001 0.001 0.01 0.01 0.01\n";
  crystal += symmetry_cards(sg);
  std::string sfac_card = "SFAC", unit_card = "UNIT";
  for (const std::string& el : sfac) {
    sfac_card += " " + el;
    unit_card += " " + std::to_string(count[el]);
  }
  crystal += sfac_card + "\n" + unit_card + "\n";

  Files files;
  files.ins = crystal + solution + "\nHKLF 4\nEND\n";
  files.res = crystal;
  for (const Atom& a : model.atoms) {
    const int type = static_cast<int>(std::find(sfac.begin(), sfac.end(), upper(a.element)) - sfac.begin()) + 1;
    std::snprintf(line, sizeof line, "%-4s %d %10.6f %10.6f %10.6f 11.00000 %8.5f\n", a.label.c_str(), type, a.x[0],
                  a.x[1], a.x[2], a.u_iso);
    files.res += line;
  }
  files.res += "HKLF 4\nEND\n";

  gemmi::StructureFactorCalculator<gemmi::IT92<double>> calc(small.cell);
  int lim[3];
  for (int i = 0; i < 3; ++i) lim[i] = static_cast<int>(model.cell[static_cast<std::size_t>(i)] / d_min) + 1;
  std::vector<std::array<double, 4>> refl;
  double top = 0;
  for (int h = 0; h <= lim[0]; ++h)
    for (int k = -lim[1]; k <= lim[1]; ++k)
      for (int l = -lim[2]; l <= lim[2]; ++l) {
        if (h == 0 && (k < 0 || (k == 0 && l <= 0))) continue;
        const gemmi::Miller hkl{{h, k, l}};
        if (small.cell.calculate_1_d2(hkl) > 1.0 / (d_min * d_min) || group.is_systematically_absent(hkl)) continue;
        const double f2 = std::norm(calc.calculate_sf_from_small_structure(small, hkl));
        refl.push_back({double(h), double(k), double(l), f2});
        top = std::max(top, f2);
      }
  for (const auto& r : refl) {
    const double i = r[3] * 90000.0 / top;
    std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f\n", int(r[0]), int(r[1]), int(r[2]), i, 0.02 * i + 0.5);
    files.hkl += line;
  }
  files.hkl += "   0   0   0    0.00    0.00\n";
  return files;
}

Model chloronitrobenzene_p31c() {
  // 1-chloro-4-nitrobenzene, planar, in Cartesian coordinates: the ring of radius 1.39 A about the
  // origin, C-Cl 1.74 A, C-N 1.47 A, N-O 1.22 A at 120 degrees.
  const double r = 1.39, s = std::sqrt(3.0) / 2.0;
  std::vector<Atom> molecule = {
      {"C1", "C", {r, 0, 0}},
      {"C2", "C", {r / 2, r * s, 0}},
      {"C3", "C", {-r / 2, r * s, 0}},
      {"C4", "C", {-r, 0, 0}},
      {"C5", "C", {-r / 2, -r * s, 0}},
      {"C6", "C", {r / 2, -r * s, 0}},
      {"Cl1", "Cl", {r + 1.74, 0, 0}},
      {"N1", "N", {-r - 1.47, 0, 0}},
      {"O1", "O", {-r - 1.47 - 0.61, 1.22 * s, 0}},
      {"O2", "O", {-r - 1.47 - 0.61, -1.22 * s, 0}},
  };
  return place_molecule("chloronitrobenzene", "P 3 1 c", {11.0, 11.0, 11.0, 90, 90, 120}, molecule, 3.0, 7);
}

}  // namespace computed_data
