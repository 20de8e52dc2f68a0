/*
 * Builds synthetic diffraction data from crystal models. A model is read from a CIF, altered with
 * a heavy atom or drawn at random, and its group, cell and atoms then pass through calculate,
 * which gives noise-free F² values. One of the measure functions scales these and adds sigmas and
 * noise, and the text writers turn the result into hkl, ins, res and CIF text. Random models draw
 * their sites and then their noise from one generator, so the order of the draws decides the data.
 * A non-identity setting re-indexes the reflections before any noise is added.
 */
#include "computed_data.hpp"

#include <gemmi/cellred.hpp>
#include <gemmi/elem.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/sfcalc.hpp>
#include <gemmi/small.hpp>
#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <numeric>
#include <optional>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "model_geometry.hpp"
#include "orvex/model/fprime.hpp"
#include "symkit/group.hpp"
#include "xtalmath/matrix.hpp"

namespace computed_data {

// Inverts B = 8 pi² U; a B of 3.0 Å² gives U = 3.0 / 78.957 = 0.0380 Å².
double u_from_b(double b) { return b / (8.0 * std::numbers::pi * std::numbers::pi); }

// ---- the group and the cell

namespace {

// The Hall symbol of a group given by name or by Hall symbol.
std::string hall_of(const std::string& group) {
  // Text that is no known name is passed on unchanged, so a misspelt name is first noticed when
  // the Hall symbol is parsed in group_operations.
  if (const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(group)) return sg->hall;
  return group;
}

// The LATT number of a centring letter, 0 for a centring SHELX has no number for.
int lattice_number(char centring) {
  // The order of the letters is the SHELX numbering: the position plus one is the LATT number, so
  // P gives 1, R gives 3 and C gives 7. Callers must test for 0 before writing a card.
  const std::string types = "PIRFABC";
  const auto at = types.find(centring);
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

// Unlike hall_of, this accepts only names that gemmi's table holds; a bare Hall symbol throws
// here.
const gemmi::SpaceGroup& named_group(const std::string& name) {
  const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(name);
  if (!sg) throw std::invalid_argument("unknown space group " + name);
  return *sg;
}

// "1/2-X+Y": one row of an operator as a SYMM card writes it.
std::string row_text(const gemmi::Op& op, int i) {
  std::string out;
  // Translations are whole numbers of 1/DEN. The double remainder brings a negative one into 0 to
  // DEN - 1: with DEN 24, -6 becomes 18, which the common divisor 6 reduces to 3/4.
  const int t = ((op.tran[i] % gemmi::Op::DEN) + gemmi::Op::DEN) % gemmi::Op::DEN;
  if (t != 0) {
    const int g = std::gcd(t, gemmi::Op::DEN);
    out += std::to_string(t / g) + "/" + std::to_string(gemmi::Op::DEN / g);
  }
  const char* axes = "XYZ";
  for (int j = 0; j < 3; ++j) {
    // Rotation entries carry the same factor DEN as translations, so the division leaves -1, 0 or
    // 1. The plus sign is dropped only where nothing stands before the axis, giving "X" but
    // "1/2+X".
    const int r = op.rot[i][j] / gemmi::Op::DEN;
    if (r == 0) continue;
    out += r > 0 ? (out.empty() ? "" : "+") : "-";
    out += axes[j];
  }
  return out;
}

// LATT and SYMM: a group with its centre of symmetry at the origin as a centric lattice type and the
// operators of positive determinant; any other group as a non-centric lattice type with every operator.
std::string symmetry_cards(const gemmi::SpaceGroup& sg) {
  // The cards below list only sym_ops, because the lattice type already stands for the centring
  // translations.
  const int latt = lattice_number(sg.centring_type());
  if (latt == 0) throw std::runtime_error("no SHELX lattice type for " + std::string(sg.hm));
  const gemmi::GroupOps ops = sg.operations();
  const gemmi::Op::Rot inversion = gemmi::Op::identity().negated_rot();
  // The inversion must have no translation at all. A centre lying away from the origin cannot be
  // expressed by a positive LATT, so such a group takes the negative one and lists all its
  // operators, the inversion among them.
  const bool centre_at_origin = std::any_of(ops.sym_ops.begin(), ops.sym_ops.end(), [&](const gemmi::Op& op) {
    return op.rot == inversion && op.tran == gemmi::Op::Tran{0, 0, 0};
  });
  std::string out = "LATT " + std::string(centre_at_origin ? "" : "-") + std::to_string(latt) + "\n";
  // SHELX implies the identity, and a positive LATT implies the inverse of each operator, so for a
  // centre at the origin only the half with positive determinant is written. P 21/c has four
  // operators and gets a single SYMM card.
  for (const gemmi::Op& op : ops.sym_ops)
    if (op != gemmi::Op::identity() && (!centre_at_origin || op.det_rot() > 0)) out += symm_card(op);
  return out;
}

// The cast to unsigned char matters: std::toupper is undefined for a negative char.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Accepts a name or a Hall symbol. Every parse failure leaves as std::invalid_argument with the
// group's text in it, whatever gemmi threw.
gemmi::GroupOps group_operations(const std::string& group) {
  try {
    return gemmi::symops_from_hall(hall_of(group).c_str());
  } catch (const std::exception& e) {
    throw std::invalid_argument("cannot read the space group " + group + ": " + e.what());
  }
}

// A named group has its centring letter from the table; one known only by its Hall symbol has it
// worked out from the translations of its operators.
int shelx_lattice(const std::string& group) {
  const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(group);
  const int latt = lattice_number(sg ? sg->centring_type() : group_operations(group).find_centering());
  if (latt == 0) throw std::invalid_argument("no SHELX lattice type for " + group);
  return latt;
}

// The operator x, 1/2-y, 1/2+z gives "SYMM X, 1/2-Y, 1/2+Z" with its line end, so cards can be
// joined as they are.
std::string symm_card(const gemmi::Op& op) {
  return "SYMM " + row_text(op, 0) + ", " + row_text(op, 1) + ", " + row_text(op, 2) + "\n";
}

gemmi::UnitCell gemmi_cell(const UnitCell& cell) {
  return gemmi::UnitCell(cell.a(), cell.b(), cell.c(), cell.alpha(), cell.beta(), cell.gamma());
}

// Counts the operators, centring included, that bring x back onto itself up to whole cells. The
// order of the group divided by this count is the number of atoms in the cell, and its reciprocal
// is the site occupancy: an atom on the centre of P -1 gives 2, hence one atom per cell at half
// weight. The lower limit of 1 keeps those divisions defined when a coordinate is NaN and no
// comparison holds.
int stabiliser(const gemmi::GroupOps& ops, const std::array<double, 3>& x) {
  int n = 0;
  for (const gemmi::Op& op : ops.all_ops_sorted()) {
    const std::array<double, 3> y = op.apply_to_xyz(x);
    bool same = true;
    for (std::size_t i = 0; i < 3; ++i) {
      const double d = y[i] - x[i];
      same = same && std::abs(d - std::round(d)) < 1e-4;
    }
    n += same ? 1 : 0;
  }
  return std::max(n, 1);
}

bool image_within(const gemmi::UnitCell& cell, const gemmi::Op& op, const std::array<double, 3>& a,
                  const std::array<double, 3>& b, double limit) {
  const std::array<double, 3> y = op.apply_to_xyz(b);
  // The identity is treated apart, because b where it stands is not an image. Its difference stays
  // unrounded, so that the step 0, 0, 0 means exactly b itself and can be skipped, and the
  // neighbouring cells are searched even when the angles are right.
  const bool identity = op == gemmi::Op::identity();
  // In a cell with right angles the nearest image is the one whose every coordinate difference lies
  // within half a cell; an oblique cell may have a nearer one a cell further on.
  const int reach = !identity && cell.alpha == 90.0 && cell.beta == 90.0 && cell.gamma == 90.0 ? 0 : 1;
  double d0[3];
  for (std::size_t c = 0; c < 3; ++c) {
    const double raw = y[c] - a[c];
    // Rounding brings an image's difference to within half a cell: 0.9 becomes -0.1. With right
    // angles that is already the shortest vector, so a single step is enough.
    d0[c] = identity ? raw : raw - std::round(raw);
  }
  for (int i = -reach; i <= reach; ++i)
    for (int j = -reach; j <= reach; ++j)
      for (int k = -reach; k <= reach; ++k) {
        if (identity && i == 0 && j == 0 && k == 0) continue;
        const gemmi::Fractional d(d0[0] + i, d0[1] + j, d0[2] + k);
        if (cell.orthogonalize_difference(d).length() < limit) return true;
      }
  return false;
}

// Each atom counts once for every distinct image in the cell. The result runs from the heaviest
// element to the lightest, and res_text relies on this one order for its SFAC card, its UNIT card
// and the type number of each atom.
std::vector<std::pair<std::string, int>> cell_content(const Model& model) {
  const gemmi::GroupOps ops = group_operations(model.group);
  const int order = static_cast<int>(ops.order());
  std::map<std::string, int> count;
  for (const Atom& a : model.atoms) count[a.element] += order / stabiliser(ops, a.xyz);
  std::vector<std::pair<std::string, int>> out(count.begin(), count.end());
  std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
    return gemmi::Element(x.first).atomic_number() > gemmi::Element(y.first).atomic_number();
  });
  return out;
}

// ---- published models and their heavy-atom variants

Model read_cif_model(const std::filesystem::path& cif) {
  Model model;
  model.title = cif.stem().string();
  try {
    gemmi::cif::Document doc = gemmi::cif::read_file(cif.string());
    gemmi::cif::Block& b = doc.blocks.at(0);
    // A missing tag throws. A value given as ? or . comes back as NaN without an exception, and
    // as_number drops a standard uncertainty in brackets.
    const auto number = [&](const char* tag) {
      const std::string* v = b.find_value(tag);
      if (!v) throw std::runtime_error(std::string("no ") + tag);
      return gemmi::cif::as_number(*v);
    };
    model.cell = UnitCell(number("_cell_length_a"), number("_cell_length_b"), number("_cell_length_c"),
                          number("_cell_angle_alpha"), number("_cell_angle_beta"), number("_cell_angle_gamma"));
    // A wavelength that is missing or not numeric becomes 0.71073 Å, the Mo K-alpha value.
    const std::string* lambda = b.find_value("_diffrn_radiation_wavelength");
    model.wavelength = lambda && gemmi::cif::is_numb(*lambda) ? gemmi::cif::as_number(*lambda) : 0.71073;
    // The Hall symbol is tried before the Hermann-Mauguin name because it fixes the origin and
    // axes without ambiguity. It is matched through its operators, so a different spelling of the
    // same setting is still found. The first tag that leads to a group wins.
    const gemmi::SpaceGroup* sg = nullptr;
    for (const char* tag : {"_space_group_name_Hall", "_symmetry_space_group_name_Hall"})
      if (const std::string* v = b.find_value(tag); v && !sg)
        sg = gemmi::find_spacegroup_by_ops(gemmi::symops_from_hall(gemmi::cif::as_string(*v).c_str()));
    for (const char* tag : {"_space_group_name_H-M_alt", "_symmetry_space_group_name_H-M"})
      if (const std::string* v = b.find_value(tag); v && !sg)
        sg = gemmi::find_spacegroup_by_name(gemmi::cif::as_string(*v));
    if (!sg) throw std::runtime_error("no space group gemmi knows");
    model.group = sg->xhm();
    const gemmi::UnitCell cell = gemmi_cell(model.cell);
    // Keyed by label so that each atom below can find its tensor. The columns are asked for in the
    // order of the fields of SMat33: 11, 22, 33, 12, 13, 23. Without an anisotropic loop the map
    // stays empty and U_iso_or_equiv is used.
    std::map<std::string, gemmi::SMat33<double>> aniso;
    for (auto row : b.find("_atom_site_aniso_", {"label", "U_11", "U_22", "U_33", "U_12", "U_13", "U_23"}))
      aniso[row.str(0)] = {gemmi::cif::as_number(row[1]), gemmi::cif::as_number(row[2]), gemmi::cif::as_number(row[3]),
                           gemmi::cif::as_number(row[4]), gemmi::cif::as_number(row[5]), gemmi::cif::as_number(row[6])};
    for (auto row :
         b.find("_atom_site_", {"label", "type_symbol", "fract_x", "fract_y", "fract_z", "U_iso_or_equiv"})) {
      Atom a;
      a.label = row.str(0);
      a.element = gemmi::Element(row.str(1)).name();
      a.xyz = {gemmi::cif::as_number(row[2]), gemmi::cif::as_number(row[3]), gemmi::cif::as_number(row[4])};
      a.u_iso = gemmi::cif::as_number(row[5]);
      // U(eq) of an anisotropic atom: a third of the trace of U in Cartesian axes (U given in the axes of the
      // reciprocal lengths).
      if (const auto u = aniso.find(a.label); u != aniso.end()) {
        // The diagonal matrix of reciprocal lengths turns U into fractional terms, and the
        // orthogonalisation matrix takes those to Cartesian axes. In a cell with right angles the
        // product is the identity, so U values of 0.03, 0.04 and 0.05 give 0.04. In an oblique
        // cell the plain mean of the three would be wrong.
        const gemmi::Mat33 n{cell.ar, 0, 0, 0, cell.br, 0, 0, 0, cell.cr};
        a.u_iso = u->second.transformed_by<>(cell.orth.mat.multiply(n)).trace() / 3.0;
      }
      // Written as a negated comparison so that NaN, from an unknown U, is replaced as well as
      // zero and negative values.
      if (!(a.u_iso > 0)) a.u_iso = 0.04;
      model.atoms.push_back(a);
    }
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot read the structure of " + cif.string() + ": " + e.what());
  }
  // gemmi returns an empty table when a requested column is absent, so an atom loop lacking one of
  // the six columns also ends here.
  if (model.atoms.empty()) throw std::runtime_error(cif.string() + " holds no atom site");
  return model;
}

namespace {

std::string upper_of(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The image of b nearest to a (every operator, neighbouring cells), fractional, and its distance in Å.
std::pair<std::array<double, 3>, double> nearest_image(const gemmi::UnitCell& cell, const gemmi::GroupOps& ops,
                                                       const std::array<double, 3>& a, const std::array<double, 3>& b,
                                                       bool self) {
  // The search starts at infinity and keeps the shortest vector over all operators. Each
  // difference is first brought within half a cell, then the 27 cells around it are tried, because
  // an oblique cell may have a nearer image one cell on. The position returned is a plus that
  // vector and may lie outside the cell: a at x = 0.05 and b at 0.95 give -0.05, the point really
  // beside a.
  std::pair<std::array<double, 3>, double> best{b, std::numeric_limits<double>::infinity()};
  for (const gemmi::Op& op : ops.all_ops_sorted()) {
    const std::array<double, 3> y = op.apply_to_xyz(b);
    std::array<double, 3> d0{};
    for (std::size_t c = 0; c < 3; ++c) d0[c] = y[c] - a[c] - std::round(y[c] - a[c]);
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j)
        for (int k = -1; k <= 1; ++k) {
          const gemmi::Fractional d(d0[0] + i, d0[1] + j, d0[2] + k);
          const double r = cell.orthogonalize_difference(d).length();
          // For an atom against itself, this leaves out the atom and any image that falls on it;
          // otherwise the answer would be a distance of zero.
          if (self && r < 1e-6) continue;
          if (r < best.second) best = {{a[0] + d.x, a[1] + d.y, a[2] + d.z}, r};
        }
  }
  return best;
}

// The atom of the model named `label` (any case); throws std::invalid_argument where there is none.
std::vector<Atom>::iterator atom_named(Model& model, const std::string& label) {
  // With duplicate labels the first atom is taken. The iterator points into model.atoms, so an
  // insertion or erasure there ends its use.
  const auto at = std::find_if(model.atoms.begin(), model.atoms.end(),
                               [&](const Atom& a) { return upper_of(a.label) == upper_of(label); });
  if (at == model.atoms.end()) throw std::invalid_argument("the model holds no atom " + label);
  return at;
}

// "C14" made I is "I14": the element and the old label's number.
std::string heavy_label(const gemmi::Element& el, const std::string& old) {
  const std::size_t digits = old.find_first_of("0123456789");
  return std::string(el.name()) + (digits == std::string::npos ? std::string() : old.substr(digits));
}

// gemmi turns a symbol it does not know into El::X instead of throwing, so that value has to be
// tested for.
gemmi::Element known_element(const std::string& element) {
  const gemmi::Element el(element);
  if (el == gemmi::El::X) throw std::invalid_argument("unknown element " + element);
  return el;
}

}  // namespace

// Replaces one atom by a heavier element and drops the hydrogen atoms it carried. A positive bond
// moves the new atom along the line from its nearest non-hydrogen neighbour to the distance asked
// for; otherwise it stays at the old site. The model is taken by value, so the caller's copy is
// unchanged.
Model with_heavy_atom(Model model, const std::string& label, const std::string& element, double bond) {
  const gemmi::Element el = known_element(element);
  const auto at = atom_named(model, label);
  const gemmi::UnitCell cell = gemmi_cell(model.cell);
  const gemmi::GroupOps ops = group_operations(model.group);
  const Atom heavy = *at;
  std::vector<Atom> kept;
  std::optional<std::pair<std::array<double, 3>, double>> partner;
  for (const Atom& a : model.atoms) {
    // The atom is recognised by its address, so another atom that shares its label is still kept.
    if (&a == &*at) continue;
    // The nearest image is used, not the listed coordinates, because a neighbour may be bonded
    // through a symmetry operator. Both the 1.3 Å test for hydrogen and the choice of partner
    // depend on that distance.
    const auto near = nearest_image(cell, ops, heavy.xyz, a.xyz, false);
    if (a.element == "H" && near.second < 1.3) continue;  // the atom's own hydrogen atoms
    if (a.element != "H" && (!partner || near.second < partner->second)) partner = near;
    kept.push_back(a);
  }
  Atom made = heavy;
  made.element = el.name();
  made.label = heavy_label(el, heavy.label);
  if (bond > 0) {
    if (!partner) throw std::invalid_argument("the atom " + label + " has no neighbour to keep its bond to");
    const auto& [p, r] = *partner;
    // Scales the vector from the neighbour to the atom: with r = 1.50 Å and a bond of 2.10 Å the
    // factor is 1.4. Scaling fractional differences is sound because they are linear in the
    // Cartesian ones, so the direction is kept.
    for (std::size_t c = 0; c < 3; ++c) made.xyz[c] = p[c] + (heavy.xyz[c] - p[c]) * bond / r;
  }
  kept.insert(kept.begin() + (at - model.atoms.begin()), made);
  model.atoms = std::move(kept);
  model.title += " with " + label + " made " + std::string(el.name());
  return model;
}

// Replaces the hydrogen atom nearest to the carrier, within 1.3 Å of it, by the new element. The
// carrier stays, and the new atom lies along the old bond direction at the given length. With
// several hydrogen atoms only the nearest goes.
Model with_heavy_substituent(Model model, const std::string& label, const std::string& element, double bond) {
  const gemmi::Element el = known_element(element);
  if (!(bond > 0)) throw std::invalid_argument("a substituent needs its bond length");
  const auto at = atom_named(model, label);
  const gemmi::UnitCell cell = gemmi_cell(model.cell);
  const gemmi::GroupOps ops = group_operations(model.group);
  const Atom carrier = *at;
  std::optional<std::pair<std::size_t, std::pair<std::array<double, 3>, double>>> hydrogen;
  for (std::size_t i = 0; i < model.atoms.size(); ++i) {
    const Atom& a = model.atoms[i];
    if (a.element != "H") continue;
    const auto near = nearest_image(cell, ops, carrier.xyz, a.xyz, false);
    if (near.second < 1.3 && (!hydrogen || near.second < hydrogen->second.second)) hydrogen = {{i, near}};
  }
  if (!hydrogen) throw std::invalid_argument("the atom " + label + " carries no hydrogen atom to replace");
  const auto& [h, r] = hydrogen->second;
  Atom made = carrier;
  made.element = el.name();
  made.label = heavy_label(el, carrier.label);
  // The direction runs from the carrier to the image of the hydrogen atom that is really bonded to
  // it. For r = 0.95 Å and a bond of 1.90 Å the vector is doubled.
  for (std::size_t c = 0; c < 3; ++c) made.xyz[c] = carrier.xyz[c] + (h[c] - carrier.xyz[c]) * bond / r;
  model.atoms.erase(model.atoms.begin() + static_cast<std::ptrdiff_t>(hydrogen->first));
  // The erasure above may have shifted the carrier and made the first iterator invalid, so the
  // atom is looked up again. The hydrogen position, its distance and the carrier are copies and
  // remain usable.
  model.atoms.insert(atom_named(model, label) + 1, made);
  model.title += " with " + std::string(el.name()) + " on " + label;
  return model;
}

std::complex<double> dispersion(const std::string& element, double wavelength) {
  int order = 2;
  double lambda = wavelength, fp = 0, fpp = 0, mu = 0;
  orvex::fprime_from_file(std::filesystem::path(COMPUTED_DATA_TABLES) / "XSECT_N.DAT", element, order, lambda, fp, fpp,
                          mu);
  // Two zeros are taken to mean that the table had no entry. Hydrogen and helium are exempt, as
  // their dispersion may be left at zero.
  if (fp == 0 && fpp == 0 && gemmi::Element(element).atomic_number() > 2)
    throw std::runtime_error("no f', f'' of " + element + " at " + std::to_string(wavelength) + " A in the tables");
  return {fp, fpp};
}

// ---- data

namespace {

// sigma^2 = scale^2 (I + background) + (0.02 I)^2: counting statistics over a background of the mean
// intensity, and a floor of 2 % for the strong reflections that no data reduction gets below.
double counting_sigma(double i, double scale, double background) {
  // 0.0004 is the square of 0.02. For i = 100, scale = 1 and background = 100 the result is
  // sqrt(200 + 4) = 14.28. As the scale goes to zero, I/sigma approaches 50 and cannot pass it,
  // which limits what measure_counting can be asked for.
  return std::sqrt(scale * scale * (i + background) + 0.0004 * i * i);
}

// The structure of the model as gemmi's structure-factor calculator takes it: each atom with its share
// of its site (one over the operators that keep it; whole for atoms drawn at general positions, even one
// that fell within a rounding distance of a symmetry element), its images under every operator of the
// group.
gemmi::SmallStructure small_structure(const Model& model, const gemmi::GroupOps& ops, bool general_positions) {
  gemmi::SmallStructure small;
  small.cell = gemmi_cell(model.cell);
  // The negated comparison also rejects a NaN volume, which impossible angles can produce.
  if (!(small.cell.volume > 0)) throw std::invalid_argument("the cell closes no lattice");
  for (const Atom& a : model.atoms) {
    gemmi::SmallStructure::Site site;
    site.label = a.label;
    site.type_symbol = a.element;
    site.element = gemmi::Element(a.element);
    if (site.element == gemmi::El::X) throw std::invalid_argument("unknown element " + a.element);
    site.fract = gemmi::Fractional(a.xyz[0], a.xyz[1], a.xyz[2]);
    site.u_iso = a.u_iso;
    site.occ = general_positions ? 1.0 : 1.0 / stabiliser(ops, a.xyz);
    small.sites.push_back(site);
  }
  // The calculator sums each site and then its images, so the identity must stay out of the list
  // or every atom would count twice. With centring included, a group of order 4 has three images.
  // On a special position the coinciding images are balanced by the reduced occupancy.
  small.cell.images.clear();
  small.cell.cs_count = static_cast<short>(ops.order() - 1);
  for (const gemmi::Op& op : ops) {
    if (op == gemmi::Op::identity()) continue;
    small.cell.images.push_back(gemmi::Transform{gemmi::rot_as_mat33(op), gemmi::tran_as_vec3(op)});
  }
  return small;
}

// Whether the index triple is the largest of its class under the Laue group (the group's rotations and
// their negatives).
bool largest_of_class(const std::vector<gemmi::Op::Rot>& laue, const gemmi::Miller& hkl) {
  // The index row is multiplied from the left, h R, as reciprocal indices transform, and DEN is
  // divided out. Triples compare by h, then k, then l, so exactly one member of each class passes.
  // In Laue class 2/m with b unique, (1,2,3) passes, while (-1,2,-3), (1,-2,3) and (-1,-2,-3) do
  // not.
  const auto [h, k, l] = hkl;
  for (const gemmi::Op::Rot& r : laue) {
    const gemmi::Miller e{{(h * r[0][0] + k * r[1][0] + l * r[2][0]) / gemmi::Op::DEN,
                           (h * r[0][1] + k * r[1][1] + l * r[2][1]) / gemmi::Op::DEN,
                           (h * r[0][2] + k * r[1][2] + l * r[2][2]) / gemmi::Op::DEN}};
    if (e > hkl) return false;
  }
  return true;
}

// The calculated F² (and phase) of every reflection the options ask for, in the order h, k, l.
Data calculate(const Model& model, const DataOptions& o, bool general_positions) {
  // Values are on an arbitrary common scale and free of noise here; the measure functions run
  // afterwards because their scale depends on the whole list.
  const gemmi::GroupOps ops = group_operations(model.group);
  const gemmi::SmallStructure small = small_structure(model, ops, general_positions);
  gemmi::StructureFactorCalculator<gemmi::IT92<double>> calc(small.cell);
  double limit = 0.0;  // of 1/d²
  if (o.theta_max > 0.0) {
    // A positive theta_max takes precedence over d_min. From Bragg's law 1/d = 2
    // sin(theta)/lambda, so the limit on 1/d² is four times the square of sin(theta)/lambda.
    const double smax = std::sin(o.theta_max * std::numbers::pi / 180.0) / model.wavelength;
    limit = 4.0 * (smax * smax);
  } else {
    limit = 1.0 / (o.d_min * o.d_min);
  }
  const double d_min = 1.0 / std::sqrt(limit);
  // An index is the product of an axis with a reciprocal vector no longer than 1/d_min, so |h|
  // cannot exceed a/d_min even in an oblique cell. The extra one covers rounding, and the exact
  // test on 1/d² follows in the loop.
  const int hmax = static_cast<int>(model.cell.a() / d_min) + 1;
  const int kmax = static_cast<int>(model.cell.b() / d_min) + 1;
  const int lmax = static_cast<int>(model.cell.c() / d_min) + 1;
  std::vector<gemmi::Op::Rot> laue;
  // Centring operators need no part here, since their rotation is the identity. For a centric
  // group the negatives repeat rotations already listed, which changes nothing in the comparison.
  for (const gemmi::Op& op : ops.sym_ops) {
    laue.push_back(op.rot);
    laue.push_back(op.negated_rot());
  }
  std::unique_ptr<gemmi::ReciprocalAsu> asu;
  if (o.indices == Indices::reciprocal_asu) {
    // The name is tried first; a group given by its Hall symbol is then found through its
    // operators.
    const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(model.group);
    if (!sg) sg = gemmi::find_spacegroup_by_ops(ops);
    if (!sg) throw std::invalid_argument("no reciprocal asymmetric unit for " + model.group);
    asu = std::make_unique<gemmi::ReciprocalAsu>(sg);
  }
  // With dispersion each element scatters f0 + f' + i f'': gemmi's sum takes f' as an addend of f0, and
  // the sum of f'' (times the same temperature factor over the same images) is added as its imaginary part.
  std::vector<std::complex<double>> terms;
  std::vector<std::array<double, 3>> images;  // every image of every site, site by site
  std::vector<double> image_u;
  if (o.dispersion) {
    // Holds f' and f'' by element, so the table file is read once for each element and not for
    // each atom.
    std::map<std::string, std::complex<double>> of_element;
    for (const Atom& a : model.atoms) {
      if (!of_element.count(a.element)) of_element[a.element] = dispersion(a.element, model.wavelength);
      calc.addends.set(gemmi::Element(a.element).elem, static_cast<float>(of_element[a.element].real()));
    }
    const std::vector<gemmi::Op> all = ops.all_ops_sorted();
    // small.sites was filled from model.atoms in the same order, so one index serves both. The
    // occupancy carries the site's share, because every operator is listed here, including those
    // that map an atom onto itself.
    for (std::size_t i = 0; i < model.atoms.size(); ++i) {
      const Atom& a = model.atoms[i];
      for (const gemmi::Op& op : all) {
        images.push_back(op.apply_to_xyz(a.xyz));
        image_u.push_back(a.u_iso);
        terms.push_back(of_element[a.element].imag() * small.sites[i].occ);
      }
    }
  }
  // Expects (sin theta/lambda)², which is 1/(4d²); hence the division by 4 at the call. The final
  // factor i makes the f'' part add differently to h and to -h, and this is what separates Friedel
  // mates in a group without a centre.
  const auto imaginary_part = [&](const gemmi::Miller& hkl, double stol2) {
    std::complex<double> sum = 0;
    for (std::size_t i = 0; i < images.size(); ++i) {
      const double angle =
          2.0 * std::numbers::pi * (hkl[0] * images[i][0] + hkl[1] * images[i][1] + hkl[2] * images[i][2]);
      sum += terms[i] * std::exp(-8.0 * std::numbers::pi * std::numbers::pi * image_u[i] * stol2) *
             std::complex<double>(std::cos(angle), std::sin(angle));
    }
    return std::complex<double>(0.0, 1.0) * sum;
  };
  Data d;
  for (int h = o.indices == Indices::half_sphere ? 0 : -hmax; h <= hmax; ++h)
    for (int k = -kmax; k <= kmax; ++k)
      for (int l = -lmax; l <= lmax; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        // Together with h starting at 0 this keeps one of each Friedel pair: (0,0,1) stays and
        // (0,0,-1) goes, (0,1,-2) stays and (0,-1,2) goes.
        if (o.indices == Indices::half_sphere && h == 0 && (k < 0 || (k == 0 && l <= 0))) continue;
        const gemmi::Miller hkl{{h, k, l}};
        if (small.cell.calculate_1_d2(hkl) > limit) continue;
        if (o.indices == Indices::largest_of_equivalents && !largest_of_class(laue, hkl)) continue;
        if (asu && !asu->is_in(hkl)) continue;
        // Two zero indices mean a reflection on a reciprocal axis: (0,0,4) is left out, (0,2,4)
        // stays. Without these rows screw axes leave no direct trace in the data.
        if (!o.axial_rows && ((h == 0) + (k == 0) + (l == 0)) >= 2) continue;
        const bool absent = ops.is_systematically_absent(hkl);
        if (absent && !o.keep_absent) continue;
        // An absent reflection that is kept enters with zero intensity and phase, and only the
        // measuring step gives it a sigma and perhaps noise. The count d.absent covers the kept
        // ones alone, so present reflections are always the list size minus this count.
        Reflection r{h, k, l, 0.0, 0.0, 0.0, absent};
        if (!absent) {
          std::complex<double> f = calc.calculate_sf_from_small_structure(small, hkl);
          if (o.dispersion) f += imaginary_part(hkl, small.cell.calculate_1_d2(hkl) / 4.0);
          // std::arg gives -180 to 180 degrees; negative values are moved up so that phases run
          // from 0 to 360.
          const double phase = std::arg(f) * 180.0 / std::numbers::pi;
          r.intensity = std::norm(f);
          r.phase = phase < 0.0 ? phase + 360.0 : phase;
        }
        d.reflections.push_back(r);
        d.absent += absent ? 1 : 0;
      }
  return d;
}

double largest_intensity(const Data& d) {
  double largest = 0.0;
  for (const Reflection& r : d.reflections) largest = std::max(largest, r.intensity);
  return largest;
}

// Adds no random error. The strongest reflection is brought to o.strongest, and sigma grows with
// intensity from a floor of 0.5: an intensity of 1000 gets 20.5.
void measure_exactly(Data& d, const DataOptions& o) {
  const double largest = largest_intensity(d);
  for (Reflection& r : d.reflections) {
    r.intensity = r.intensity * o.strongest / largest;
    r.sigma = 0.02 * r.intensity + 0.5;
  }
}

// Scales as measure_exactly does, then draws one Gaussian error for each reflection in list order,
// absences included, so a seed reproduces the same data.
void measure_relative(Data& d, const DataOptions& o, std::mt19937& rng) {
  const double largest = largest_intensity(d);
  std::normal_distribution<double> gauss(0.0, 1.0);
  const double scale = largest > 0.0 ? o.strongest / largest : 1.0;
  for (Reflection& r : d.reflections) {
    const double f2 = r.intensity * scale;
    // The variance is the sum of a part proportional to F², a constant part set by the strongest
    // reflection, and a counting part. With relative_noise 0.03, absolute_noise 0.001, counting 0
    // and strongest 1000, an F² of 1000 gets sigma 30.02 and an F² of 0 gets 1. Weak intensities
    // can therefore turn out negative.
    r.sigma = std::sqrt(std::pow(o.relative_noise * f2, 2) + std::pow(o.absolute_noise * o.strongest, 2) +
                        o.counting * o.strongest * f2);
    r.intensity = f2 + r.sigma * gauss(rng);
  }
}

// Finds the counting scale that gives the requested mean I/sigma, then adds the noise. Averages
// run over present reflections only, so added absences do not dilute them; their intensity is
// still zero at this point, and the plain sum is therefore correct.
void measure_counting(Data& d, double mean_isigma, std::mt19937& rng) {
  const int present = static_cast<int>(d.reflections.size()) - d.absent;
  if (present == 0) throw std::invalid_argument("the model gives no reflection");
  double sum = 0;
  for (const Reflection& r : d.reflections) sum += r.intensity;
  // On a mean intensity of 100 the strongest reflections and their sigmas still fit the F8.2 fields.
  const double to_scale = 100.0 / (sum / present);
  double strongest = 0;
  for (Reflection& r : d.reflections) {
    r.intensity *= to_scale;
    strongest = std::max(strongest, r.intensity);
  }
  // The ceiling of 60000 leaves room for noise below the 99999.99 that the field can hold. It
  // changes the mean, which is why the mean is taken again afterwards and not assumed to be 100.
  if (strongest > 60000.0) {
    for (Reflection& r : d.reflections) r.intensity *= 60000.0 / strongest;
  }
  double mean = 0;
  for (const Reflection& r : d.reflections)
    if (!r.absent) mean += r.intensity;
  mean /= present;

  // The counting scale that gives the mean I/sigma asked for: the mean falls as the scale grows.
  const auto mean_ratio = [&](double scale) {
    double ratio = 0;
    for (const Reflection& r : d.reflections)
      if (!r.absent) ratio += r.intensity / counting_sigma(r.intensity, scale, mean);
    return ratio / present;
  };
  // The bounds span twelve decades, so the search halves the interval in logarithms by taking the
  // geometric mean. The ratio at low never falls below the target. Even at the smallest scale the
  // 2 % floor keeps I/sigma under 50, so a request of 50 or more is refused.
  double low = 1e-6, high = 1e6;
  if (!(mean_isigma > 0) || mean_ratio(low) < mean_isigma)
    throw std::invalid_argument("the mean I/sigma asked for cannot be reached");
  for (int step = 0; step < 200; ++step) {
    const double mid = std::sqrt(low * high);
    (mean_ratio(mid) > mean_isigma ? low : high) = mid;
  }
  const double scale = std::sqrt(low * high);

  std::normal_distribution<double> gauss(0.0, 1.0);
  double ratio_sum = 0;
  for (Reflection& r : d.reflections) {
    // Sigma must be taken from the noise-free intensity, before the next line changes it. The mean
    // reported at the end uses the noisy values and so differs slightly from the one asked for.
    r.sigma = counting_sigma(r.intensity, scale, mean);
    r.intensity += r.sigma * gauss(rng);
    if (!r.absent) ratio_sum += r.intensity / r.sigma;
  }
  d.mean_isigma = ratio_sum / present;
}

Data compute(const Model& model, const DataOptions& o, std::mt19937& rng, bool general_positions) {
  Data d = calculate(model, o, general_positions);
  switch (o.noise) {
  case Noise::none: measure_exactly(d, o); break;
  case Noise::relative: measure_relative(d, o, rng); break;
  case Noise::counting: measure_counting(d, o.mean_isigma, rng); break;
  }
  return d;
}

}  // namespace

// One reflection stands for each Laue class, so Friedel mates are not listed separately. The angle
// limit makes the resolution depend on the model's wavelength: 0.834 Å at 1.5418 Å, 0.385 Å at
// 0.71073 Å.
DataOptions molecule_data() {
  DataOptions o;
  o.theta_max = 67.5;
  o.indices = Indices::largest_of_equivalents;
  o.noise = Noise::relative;
  o.strongest = 9999.0;
  return o;
}

// Passes false for general_positions, so that an atom on a symmetry element gets its share of the
// site. Random models take the other path.
Data compute(const Model& model, const DataOptions& options) {
  std::mt19937 rng(options.seed);
  return compute(model, options, rng, false);
}

namespace {

// The sites of a random model, drawn from the stream that then measures its data.
// Sites of a molecule of m.atoms atoms: each after the first 1.50 Å from one drawn before it that has fewer
// than three bonds, in a random direction, kept where no other atom or image of any (itself among them)
// comes nearer than 2.2 Å; a molecule that cannot grow further starts again.
std::vector<std::array<double, 3>> bonded_sites(const RandomModel& m, std::mt19937& rng) {
  constexpr double bond = 1.50, clear = 2.2;
  constexpr int tries_per_atom = 500, starts = 400;
  const gemmi::UnitCell cell = gemmi_cell(m.cell);
  const std::vector<gemmi::Op> ops = group_operations(m.group).all_ops_sorted();
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  // Whether x keeps clear of every image of the sites and of itself, all but one image of the partner
  // at the bond.
  const auto fits = [&](const std::vector<std::array<double, 3>>& sites, const std::array<double, 3>& x,
                        std::optional<std::size_t> partner) {
    // Sites are tested against x one by one, and the last pass, k equal to the number of sites,
    // tests x against its own images. An image made by another operator must also be 2.2 Å away,
    // so no atom lies on or within 1.1 Å of a mirror or a centre. This makes it right to calculate
    // these models with full occupancy.
    bool bond_seen = false;
    for (std::size_t k = 0; k <= sites.size(); ++k) {
      const std::array<double, 3>& y = k < sites.size() ? sites[k] : x;
      for (const gemmi::Op& op : ops) {
        const std::array<double, 3> z = op.apply_to_xyz(y);
        std::array<double, 3> d0{};
        for (std::size_t c = 0; c < 3; ++c) d0[c] = z[c] - x[c] - std::round(z[c] - x[c]);
        for (int i = -1; i <= 1; ++i)
          for (int j = -1; j <= 1; ++j)
            for (int l = -1; l <= 1; ++l) {
              const double length =
                  cell.orthogonalize_difference(gemmi::Fractional(d0[0] + i, d0[1] + j, d0[2] + l)).length();
              if (length >= clear) continue;
              if (k == sites.size() && length < 1e-6 && op == gemmi::Op::identity()) continue;  // x itself
              // Only one image of the partner may sit at the bond length; a second one would join
              // the atom to two copies of the molecule. Other neighbours need 2.2 Å, which also
              // keeps the angle between two 1.50 Å bonds above about 94 degrees.
              if (partner == k && !bond_seen && std::abs(length - bond) < 1e-6) {
                bond_seen = true;
                continue;
              }
              return false;
            }
      }
    }
    return true;
  };
  // The generator is not reset between starts, so each one explores a different molecule.
  for (int start = 0; start < starts; ++start) {
    std::vector<std::array<double, 3>> sites;
    std::vector<int> bonds;
    for (int t = 0; t < tries_per_atom && sites.empty(); ++t) {
      const std::array<double, 3> x{uniform(rng), uniform(rng), uniform(rng)};
      if (fits(sites, x, std::nullopt)) sites.push_back(x), bonds.push_back(0);
    }
    for (int a = 1; a < m.atoms && !sites.empty(); ++a) {
      bool placed = false;
      for (int t = 0; t < tries_per_atom && !placed; ++t) {
        // Choosing a site that already has three bonds uses up one of the tries, so a crowded
        // molecule is abandoned sooner.
        const auto p = static_cast<std::size_t>(uniform(rng) * static_cast<double>(sites.size()));
        if (bonds[p] >= 3) continue;
        // Three independent normal components, scaled to one length, give directions spread evenly
        // over the sphere; uniform components would favour the corners of a cube. A vector close
        // to zero has no direction and is dropped.
        gemmi::Position dir(normal(rng), normal(rng), normal(rng));
        const double length = dir.length();
        if (length < 1e-9) continue;
        const gemmi::Fractional step = cell.fractionalize(dir * (bond / length));
        std::array<double, 3> x{sites[p][0] + step.x, sites[p][1] + step.y, sites[p][2] + step.z};
        // The site is wrapped into the cell, so bonded atoms may be listed on opposite sides of
        // it. The distance test looks at images and is not affected.
        for (double& v : x) v -= std::floor(v);
        if (!fits(sites, x, p)) continue;
        sites.push_back(x);
        // The new atom starts with the one bond that holds it, and its partner gains one; both
        // count towards the limit of three.
        bonds.push_back(1);
        ++bonds[p];
        placed = true;
      }
      // Clearing the list ends the growth loop and fails the size test below, so the next start
      // begins with a new first atom.
      if (!placed) sites.clear();
    }
    if (static_cast<int>(sites.size()) == m.atoms) return sites;
  }
  throw std::runtime_error("no molecule of " + std::to_string(m.atoms) + " atoms fits the cell of " + m.group);
}

Model random_sites(const RandomModel& m, std::mt19937& rng) {
  Model model;
  model.title = "computed " + m.group;
  model.group = m.group;
  model.cell = m.cell;
  // Called only for its exception: an unknown group name stops here, before anything is drawn.
  named_group(m.group);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const char* elements[] = {"C", "N", "O", "C", "C", "S"};
  const std::vector<std::array<double, 3>> joined =
      m.bonded ? bonded_sites(m, rng) : std::vector<std::array<double, 3>>{};
  for (int a = 0; a < m.atoms; ++a) {
    Atom atom;
    atom.label = "A" + std::to_string(a + 1);
    // The six entries repeat, so 14 atoms are 7 C, 3 N, 2 O and 2 S. These four elements are also
    // the ones that write_instructions names.
    atom.element = elements[a % 6];
    if (m.bonded) {
      atom.xyz = joined[static_cast<std::size_t>(a)];
    } else {
      const gemmi::Fractional at(uniform(rng), uniform(rng), uniform(rng));
      atom.xyz = {at.x, at.y, at.z};
    }
    // U lies between 0.025 and 0.045 Å². This draw is part of the stream, so adding or moving one
    // changes all later sites and the noise.
    atom.u_iso = 0.025 + 0.02 * uniform(rng);
    model.atoms.push_back(atom);
  }
  return model;
}

using Rows = std::array<std::array<double, 3>, 3>;

// An exact comparison is enough, as it only selects the direct path; a setting that is merely
// close to the identity goes through the general conversion.
bool is_identity(const Rows& s) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (s[i][j] != (i == j ? 1.0 : 0.0)) return false;
  return true;
}

// For a setting, the absolute value is the volume of the given cell over that of the model's cell,
// and a negative sign means the axes change hand.
double determinant(const Rows& s) {
  return s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) - s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
         s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
}

// The indices run cyclically, which gives each cofactor its sign without a separate factor, and i
// and j are exchanged in them because the inverse uses the transposed cofactors.
Rows inverse(const Rows& s) {
  const double d = determinant(s);
  if (std::abs(d) < 1e-9) throw std::invalid_argument("the setting of the data is singular");
  Rows r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      r[i][j] = (s[i1][j1] * s[i2][j2] - s[i1][j2] * s[i2][j1]) / d;
    }
  return r;
}

// Indices m h, when they are whole.
std::optional<std::array<int, 3>> whole_indices(const Rows& m, const std::array<double, 3>& h) {
  std::array<int, 3> out{};
  for (int i = 0; i < 3; ++i) {
    const double v = m[i][0] * h[0] + m[i][1] * h[1] + m[i][2] * h[2];
    // The tolerance absorbs the rounding of thirds. On the primitive rhombohedral rows, (1,1,0)
    // becomes (1,0,-1), while (1,0,0) begins with 2/3 and has no index in that cell.
    if (std::abs(v - std::round(v)) > 1e-6) return std::nullopt;
    out[static_cast<std::size_t>(i)] = static_cast<int>(std::lround(v));
  }
  return out;
}

// The reflections in the cell of the setting (its rows the new axes: h' = S h). A supercell's reflections
// whose indices are not whole in the model's cell are absences of its lattice, kept as the others are.
void to_setting(Data& d, const Rows& s, const UnitCell& cell, double d_min) {
  // The absences are counted afresh, since reflections can be lost in the first loop and added in
  // the second.
  Data out;
  for (const Reflection& r : d.reflections) {
    const auto h = whole_indices(s, {double(r.h), double(r.k), double(r.l)});
    if (!h) continue;  // a centring's absence that the smaller cell has no index for
    Reflection n = r;
    n.h = (*h)[0], n.k = (*h)[1], n.l = (*h)[2];
    out.reflections.push_back(n);
    out.absent += n.absent ? 1 : 0;
  }
  // Only a cell larger than the model's has extra reciprocal points. The sign is ignored, because
  // a change of hand adds none.
  if (std::abs(determinant(s)) > 1 + 1e-6) {
    const Rows back = inverse(s);
    xtalmath::Mat3 sm{};
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) sm(i, j) = s[i - 1][j - 1];
    // The metric of the new axes is S G S^T, from which the resolution of each new index triple is
    // worked out.
    const UnitCell given = UnitCell::from_metric(sm * cell.metric() * sm.transposed());
    const gemmi::UnitCell gc(given.a(), given.b(), given.c(), given.alpha(), given.beta(), given.gamma());
    const int hmax = static_cast<int>(given.a() / d_min) + 1, kmax = static_cast<int>(given.b() / d_min) + 1,
              lmax = static_cast<int>(given.c() / d_min) + 1;
    for (int h = -hmax; h <= hmax; ++h)
      for (int k = -kmax; k <= kmax; ++k)
        for (int l = -lmax; l <= lmax; ++l) {
          if ((h == 0 && k == 0 && l == 0) || gc.calculate_1_d2({{h, k, l}}) > 1.0 / (d_min * d_min)) continue;
          // Indices that are whole in the model's cell were dealt with in the first loop. With the
          // a axis doubled, (2,0,0) goes back to (1,0,0) and is skipped, while (1,0,0) goes back
          // to 1/2 and is added as an absence.
          if (whole_indices(back, {double(h), double(k), double(l)})) continue;
          out.reflections.push_back(Reflection{h, k, l, 0.0, 0.0, 0.0, true});
          ++out.absent;
        }
  }
  d = std::move(out);
}

}  // namespace

// Starts the same stream as the computation of the data for this seed, so it returns the very
// atoms that those data came from.
Model random_model(const RandomModel& m) {
  std::mt19937 rng(m.seed);
  return random_sites(m, rng);
}

// Applies S G S^T to the metric, the same rule as in to_setting. Mat3 counts from 1 and the
// setting's rows from 0, hence the shifted indices.
UnitCell given_cell(const RandomModel& m) {
  xtalmath::Mat3 s{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) s(i, j) = m.setting[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
  return UnitCell::from_metric(s * m.cell.metric() * s.transposed());
}

Data compute(const RandomModel& m) {
  // The sites and then the noise come from one stream.
  std::mt19937 rng(m.seed);
  const Model model = random_sites(m, rng);
  // Absences are kept so that they are measured as noise around zero, as a real data set would
  // show them.
  DataOptions o;
  o.d_min = m.dmin;
  o.indices = m.merged ? Indices::reciprocal_asu : Indices::full_sphere;
  o.axial_rows = !m.no_axial;
  o.keep_absent = true;
  o.noise = Noise::counting;
  o.mean_isigma = m.mean_isigma;
  if (is_identity(m.setting)) return compute(model, o, rng, true);
  Data d = calculate(model, o, true);
  // Must come before the measuring step, so that the added absences get sigmas and noise and the
  // mean I/sigma refers to the final list.
  to_setting(d, m.setting, m.cell, m.dmin);
  measure_counting(d, o.mean_isigma, rng);
  return d;
}

int shelx_lattice(const RandomModel& m) {
  const int latt = lattice_number(named_group(m.group).centring_type());
  // A centring without a SHELX number is written as primitive here, whereas the overload taking a
  // group name throws.
  return latt == 0 ? 1 : latt;
}

int given_lattice(const RandomModel& m) {
  if (is_identity(m.setting)) return shelx_lattice(m);
  // Fractional coordinates go as x = S^T x': a lattice translation t of the model is (S^T)^-1 t in the
  // given cell. The model's centring and its whole-cell translations, taken to the given cell and reduced
  // there, are that cell's centring.
  const Rows back = inverse(m.setting);  // (S^T)^-1 = (S^-1)^T
  const gemmi::GroupOps ops = group_operations(m.group);
  std::set<std::array<long, 3>> found;  // in 12ths
  for (const gemmi::Op::Tran& c : ops.cen_ops)
    for (int i = -2; i <= 2; ++i)
      for (int j = -2; j <= 2; ++j)
        for (int k = -2; k <= 2; ++k) {
          // The shifts by whole cells matter when the given cell is larger. With rows (1,0,0),
          // (1,2,0), (0,0,1) on a primitive lattice, the translation (1,1,0) becomes (1/2,1/2,0),
          // stored as 6, 6, 0, which makes the given cell C-centred.
          const std::array<double, 3> t{double(c[0]) / gemmi::Op::DEN + i, double(c[1]) / gemmi::Op::DEN + j,
                                        double(c[2]) / gemmi::Op::DEN + k};
          std::array<long, 3> x{};
          for (std::size_t r = 0; r < 3; ++r) {
            const double v = back[0][r] * t[0] + back[1][r] * t[1] + back[2][r] * t[2];
            x[r] = ((std::lround(12.0 * v) % 12) + 12) % 12;
          }
          // A translation that reduces to zero is one of the given cell's own. If all do, the cell
          // is primitive: the R translation (2/3,1/3,1/3) is the first row of the primitive
          // rhombohedral cell and becomes (1,0,0).
          if (x != std::array<long, 3>{0, 0, 0}) found.insert(x);
        }
  const std::set<std::array<long, 3>> a{{0, 6, 6}}, b{{6, 0, 6}}, c{{6, 6, 0}}, i{{6, 6, 6}},
      f{{0, 6, 6}, {6, 0, 6}, {6, 6, 0}}, r{{8, 4, 4}, {4, 8, 8}};
  // The whole set must match, so a cell with the A, B and C translations together is F and not A.
  // Of the two rhombohedral settings only the obverse one is recognised.
  if (found.empty()) return 1;
  if (found == i) return 2;
  if (found == r) return 3;
  if (found == f) return 4;
  if (found == a) return 5;
  if (found == b) return 6;
  if (found == c) return 7;
  throw std::invalid_argument("the lattice of " + m.group + " has no SHELX centring in the cell its data are given in");
}

Rows reduced_setting(const std::string& group, const UnitCell& cell) {
  const char centring = group_operations(group).find_centering();
  // The last argument makes the reduction record its change of basis, which is read below. With
  // the centring given, the reduction starts from a primitive cell, so a C-centred group yields a
  // setting of determinant 1/2.
  gemmi::GruberVector g(gemmi_cell(cell), centring, true);
  g.niggli_reduce();
  // The columns of the change of basis are the new axes in the old ones.
  Rows s{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) s[i][j] = double(g.change_of_basis->rot[j][i]) / gemmi::Op::DEN;
  // Reversing all three axes changes the hand and leaves every length and angle as it was, so the
  // cell stays reduced.
  if (determinant(s) < 0)
    for (auto& row : s)
      for (double& v : row) v = -v;
  return s;
}

// ---- files

std::string hkl_text(const std::vector<Reflection>& reflections, bool phases) {
  std::string text;
  char line[64];
  for (const Reflection& r : reflections) {
    // The limits are where rounding to two decimals would need a ninth character: 99999.995 prints
    // as 100000.00 and -9999.995 as -10000.00. A wider number would shift the fixed columns that
    // follow.
    if (r.intensity >= 99999.995 || r.intensity <= -9999.995 || r.sigma >= 99999.995)
      throw std::runtime_error("an intensity does not fit the F8.2 field");
    std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f", r.h, r.k, r.l, r.intensity, r.sigma);
    text += line;
    if (phases) {
      // A phase within a rounding residue below 360 degrees is 0 on the page as well (the phase of a centric
      // reflection is 0 or 180, whichever way the last bit of its sum fell).
      std::snprintf(line, sizeof line, "%8.1f", std::round(r.phase * 10.0) >= 3600.0 ? 0.0 : r.phase);
      text += line;
    }
    text += '\n';
  }
  // The record with indices 0 0 0 marks the end of the reflections for a reader of HKLF 4 data.
  text += phases ? "   0   0   0    0.00    0.00     0.0\n" : "   0   0   0    0.00    0.00\n";
  return text;
}

int formula_units(const Model& model) {
  const gemmi::GroupOps ops = group_operations(model.group);
  const int order = static_cast<int>(ops.order());
  int z = 0;
  // Starting from 0 works because gcd(0, n) is n. In a group of order 4, a metal on a centre
  // counts 2 and the other atoms 4, giving 2 formula units. A model without atoms falls back to
  // the order of the group.
  for (const Atom& a : model.atoms) z = std::gcd(z, order / stabiliser(ops, a.xyz));
  return z > 0 ? z : order;
}

std::string res_text(const Model& model) {
  const gemmi::GroupOps ops = group_operations(model.group);
  symkit::Group group;
  if (group.set_hall(hall_of(model.group)) != 0) throw std::runtime_error("cannot read the space group " + model.group);
  char buf[160];
  std::string t = "TITL " + model.title + "\n";
  std::snprintf(buf, sizeof buf, "CELL %8.5f %9.4f %9.4f %9.4f %8.3f %8.3f %8.3f\n", model.wavelength, model.cell.a(),
                model.cell.b(), model.cell.c(), model.cell.alpha(), model.cell.beta(), model.cell.gamma());
  t += buf;
  std::snprintf(buf, sizeof buf, "ZERR %6d   0.0010   0.0010   0.0010    0.000    0.000    0.000\n",
                formula_units(model));
  t += buf;
  for (const std::string& card : group.shelx_cards()) t += card + "\n";
  const auto content = cell_content(model);
  t += "SFAC";
  for (const auto& [el, n] : content) t += " " + el;
  t += "\nUNIT";
  for (const auto& [el, n] : content) t += " " + std::to_string(n);
  t += "\n";
  for (const Atom& a : model.atoms) {
    // The position in content is the SFAC number less one; every element of the model is in that
    // list, so the search ends inside it.
    std::size_t type = 0;
    while (type < content.size() && content[type].first != a.element) ++type;
    // SHELX reads a value with 10 added as a fixed parameter, so 10.5 holds an atom on a centre at
    // half occupancy.
    const double occupancy = 10.0 + 1.0 / stabiliser(ops, a.xyz);
    std::snprintf(buf, sizeof buf, "%-5s %2zu %10.6f %10.6f %10.6f %9.5f %9.5f\n", a.label.c_str(), type + 1, a.xyz[0],
                  a.xyz[1], a.xyz[2], occupancy, a.u_iso);
    t += buf;
  }
  t += "HKLF 4\nEND\n";
  return t;
}

Files make_files(const Model& model, double d_min, const std::string& solution) {
  DataOptions o;
  o.d_min = d_min;
  return make_files(model, o, solution);
}

// The ins and res texts share the same header: the first ends with the solution instruction and
// has no atoms, the second lists the atoms. The group must be one gemmi knows by name, since the
// cards are built from its table entry.
Files make_files(const Model& model, const DataOptions& data, const std::string& solution) {
  const gemmi::SpaceGroup& sg = named_group(model.group);
  const gemmi::GroupOps ops = sg.operations();
  const int z = static_cast<int>(ops.order());
  std::vector<std::string> sfac;
  std::map<std::string, int> count;
  for (const Atom& a : model.atoms) {
    const std::string el = upper(a.element);
    // Elements are numbered in the order they first appear, in capitals. The atom lines below
    // search the same list with the same capitals, so their type numbers agree with SFAC.
    if (std::find(sfac.begin(), sfac.end(), el) == sfac.end()) sfac.push_back(el);
    // An atom on a special position has fewer images in the cell.
    count[el] += z / stabiliser(ops, a.xyz);
  }

  char line[200];
  std::string crystal = "TITL " + model.title + " in " + sg.hm + "\n";
  std::snprintf(line, sizeof line, "CELL %.5f %.4f %.4f %.4f %.3f %.3f %.3f\n", model.wavelength, model.cell.a(),
                model.cell.b(), model.cell.c(), model.cell.alpha(), model.cell.beta(), model.cell.gamma());
  crystal += line;
  crystal += "ZERR " + std::to_string(formula_units(model)) + " 0.001 0.001 0.001 0.01 0.01 0.01\n";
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
    std::snprintf(line, sizeof line, "%-4s %d %10.6f %10.6f %10.6f %8.5f %8.5f\n", a.label.c_str(), type, a.xyz[0],
                  a.xyz[1], a.xyz[2], 10.0 + 1.0 / stabiliser(ops, a.xyz), a.u_iso);
    files.res += line;
  }
  files.res += "HKLF 4\nEND\n";

  files.hkl = hkl_text(compute(model, data).reflections);
  return files;
}

std::string formula_sum(const Model& model) {
  const int z = formula_units(model);
  std::map<std::string, int> count;
  // The division leaves no remainder: z divides the number of images of every atom and so also
  // their sum.
  for (const auto& [el, n] : cell_content(model)) count[el] = n / z;
  std::string out;
  const auto add = [&](const std::string& el) {
    const auto at = count.find(el);
    if (at == count.end()) return;
    out += (out.empty() ? "" : " ") + el + (at->second == 1 ? std::string() : std::to_string(at->second));
    // The erasure both ends the final loop and prevents a second entry. It has to be the last
    // step, because el can refer to the very key being erased.
    count.erase(at);
  };
  // Carbon and hydrogen lead and the map gives the rest in alphabetical order, with a count of one
  // left unwritten: 28 C, 40 H and 4 O over 4 units read "C7 H10 O".
  add("C");
  add("H");
  while (!count.empty()) add(count.begin()->first);
  return out;
}

// The formula stands in quotes because it contains spaces. Colour, habit and sizes are fixed text
// that does not depend on the model.
std::string crystal_data_cif(const std::string& name, const std::string& formula) {
  return "data_" + name + "\n_chemical_formula_sum '" + formula +
         "'\n_exptl_crystal_colour colourless\n_exptl_crystal_description block\n_exptl_crystal_size_max 0.30\n"
         "_exptl_crystal_size_mid 0.20\n_exptl_crystal_size_min 0.10\n";
}

std::string instructions_text(const RandomModel& m) {
  const Model model = random_model(m);
  const UnitCell given = given_cell(m);
  // Contents grow with the volume of the given cell. On primitive rhombohedral axes the factor is
  // 1/3, so 18 formula units become 6; rounding is needed because the product is not exactly
  // whole.
  const double cells = std::abs(determinant(m.setting));  // model cells in the given one
  const int z = static_cast<int>(std::lround(formula_units(model) * cells));
  std::ostringstream cell;
  cell << "CELL 0.71073";
  for (double v : given.parameters()) cell << ' ' << v;
  std::string t = "TITL computed " + m.group + "\n" + cell.str() + "\n";
  // The negative LATT claims no centre, and no SYMM card follows, so the text gives away the
  // lattice but not the space group.
  t += "ZERR " + std::to_string(z) + " 0.001 0.001 0.001 0.01 0.01 0.01\nLATT -" + std::to_string(given_lattice(m)) +
       "\n";
  std::string sfac = "SFAC", unit = "UNIT";
  for (const auto& [el, n] : cell_content(model)) {
    sfac += " " + el;
    unit += " " + std::to_string(std::lround(n * cells));
  }
  return t + sfac + "\n" + unit + "\nHKLF 4\nEND\n";
}

void write_text(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The whole text is made before the file is opened, so an intensity that does not fit leaves an
// existing file as it was. The error is thrown again with the file's name added.
void write_hkl(const std::filesystem::path& file, const Data& d) {
  std::string text;
  try {
    text = hkl_text(d.reflections);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string(e.what()) + " of " + file.string());
  }
  write_text(file, text);
}

// Unlike instructions_text, this draws no model: the cell and lattice follow the setting, while
// ZERR, SFAC and UNIT are constants that do not depend on the number of atoms.
void write_instructions(const std::filesystem::path& file, const RandomModel& m) {
  std::ofstream ins(file);
  ins << "TITL computed " << m.group << "\nCELL 0.71073";
  const UnitCell given = given_cell(m);
  for (double v : given.parameters()) ins << ' ' << v;
  ins << "\nZERR 4 0.001 0.001 0.001 0 0 0\nLATT -" << given_lattice(m)
      << "\nSFAC C N O S\nUNIT 40 8 8 4\nHKLF 4\nEND\n";
  if (!ins) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace computed_data
