// One GEOM run: the listing, the table file and tables.lst.
#include "orvex/geom/geom_run.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "fortio/format.hpp"
#include "geometry_internal.hpp"
#include "orvex/geom/precision.hpp"
#include "orvex/model/gx_model.hpp"
#include "orvex/model/model_summary.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/text.hpp"

namespace orvex::geom {

namespace {

template <class... Args>
std::string line(const char* format, const Args&... args) {
  return fortio::formatted(compiled(format), args...) + "\n";
}

std::string padded(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, std::min(text.size(), width));
  out.resize(width, ' ');
  return out;
}

std::string shown_position(const Vec3& x) {
  std::string text;
  for (std::size_t k = 0; k < 3; ++k) {
    char value[32];
    std::snprintf(value, sizeof value, "%.6g", x[k]);
    text += (k == 0 ? "(" : ", ") + std::string(value);
  }
  return text + ")";
}

// A cell parameter with its su in the digits it needs, as the model summary and a CIF write it ("704.29(40)"),
// the value right-justified in its column of `width` characters; one without su (fixed by symmetry, or a cell
// given without ZERR) is written alone, as an su of "(0)" would claim one. Padded to `room` characters, so
// that the columns below stay where they are.
std::string with_su(double value, double su, int width, int decimals, std::size_t room) {
  const std::string text = value_with_su(value, su, decimals);
  const std::size_t digits = std::min(text.find('('), text.size());
  std::string out = std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(digits))), ' ') + text;
  if (out.size() < room) out.resize(room, ' ');
  return out;
}

// An s.u. in its column, or blanks of the column's width where it is not known: a printed 0 would claim one.
std::string su_column(double su, bool known, const char* format) {
  const std::string text = fortio::formatted(compiled(format), su);
  return known ? text : std::string(text.size(), ' ');
}

// What the listing says once of a model without s.u. of its positions (a .res or .ins): where its s.u.
// come from, or that it has none.
std::string su_note(const Working& w) {
  if (w.atoms_su || w.atoms.empty()) return {};
  if (w.cell_su_given())
    return " The model gives no s.u. of its atoms' positions: the s.u. of distances come from the cell's\n"
           " s.u. alone (a lower bound), and angles and torsion angles have none.";
  return " The model gives no s.u. of its atoms' positions, nor the cell any: no distance, angle or torsion\n"
         " angle has an s.u.";
}

std::string symmetry_block(const Working& w) {
  std::string out = "\n Equivalent positions\n\n";
  for (std::size_t s = 0; s < w.operators.size(); ++s) {
    std::string text;
    int position = 1;
    for (int r = 0; r < 3; ++r) {
      if (r > 0) {
        text.resize(static_cast<std::size_t>(position - 1));
        text += ",";
        ++position;
      }
      const xtalmath::RealSymOp& op = w.operators[s];
      CRDOUT(text, position, op.r(r, 0), op.r(r, 1), op.r(r, 2), op.tran[static_cast<std::size_t>(r)]);
    }
    text.resize(static_cast<std::size_t>(std::max(position - 1, 0)));
    std::erase(text, ' ');
    out += line("(I3,2X,A)", static_cast<int>(s + 1), text.substr(0, 66));
  }
  out += "\n Lattice points\n\n";
  for (std::size_t l = 0; l < w.lattice.size(); ++l)
    out += line("(I2,3F12.4)", static_cast<int>(l + 1), w.lattice[l][0], w.lattice[l][1], w.lattice[l][2]);
  out += w.centrosymmetric ? "\n Centrosymmetric\n" : "\n Non-centrosymmetric\n";
  return out;
}

const std::string column_line = std::string("s.u.   ns   np   ta tb tc") + std::string(9, ' ') + "x2" +
                                std::string(8, ' ') + "y2" + std::string(8, ' ') + "z2";

std::string neighbour_line(const Working& w, int central, const Neighbour& n) {
  const SiteCode& c = n.code;
  return line("(A8,'-  ',A8,F7.4,A,I4,A1,I4,I5,2I3,3X,3F10.5)",
              padded(w.atoms[static_cast<std::size_t>(central)].label, 8),
              padded(w.atoms[static_cast<std::size_t>(c.atom)].label, 8), n.distance,
              su_column(n.su, n.su_source != SuSource::none, "(F7.4)"), c.op + 1, std::string(c.inverted ? "*" : " "),
              c.lattice + 1, c.t[0], c.t[1], c.t[2], n.fractional[0], n.fractional[1], n.fractional[2]);
}

std::string local_geometry(const Working& w, const BondSearch& bonds) {
  std::string out;
  for (std::size_t i = 0; i < bonds.neighbours.size(); ++i) {
    const auto& list = bonds.neighbours[i];
    if (list.empty()) continue;
    out += " \n ****" + padded(w.atoms[i].label, 8) + "  bond lengths  " + column_line + "\n\n";
    for (const Neighbour& n : list) out += neighbour_line(w, static_cast<int>(i), n);
    if (list.size() < 2) continue;
    out += "\n" + std::string(28, ' ') + "bond angles    s.u.\n\n";
    for (std::size_t p = 0; p < list.size(); ++p)
      for (std::size_t q = p + 1; q < list.size(); ++q) {
        const Angle a = bond_angle(w, static_cast<int>(i), list[p], list[q]);
        if (a.value <= 0.0001) continue;
        out +=
            line("(A8,'-  ',A8,'-  ',A8,F8.2,A)", padded(w.atoms[static_cast<std::size_t>(list[p].code.atom)].label, 8),
                 padded(w.atoms[i].label, 8), padded(w.atoms[static_cast<std::size_t>(list[q].code.atom)].label, 8),
                 a.value, su_column(a.su, a.su_known, "(F9.2)"));
      }
  }
  return out;
}

std::string contact_listing(const Working& w, const std::vector<Contact>& contacts) {
  std::string out;
  int last = -1;
  for (const Contact& c : contacts) {
    if (c.central != last) {
      const Atom& a = w.atoms[static_cast<std::size_t>(c.central)];
      out += "\n" + line("(' ******** distances from ',A,' (',F8.5,2F10.5,')')", a.label, a.fractional[0],
                         a.fractional[1], a.fractional[2]);
      out += std::string(29, ' ') + column_line + "\n";
      last = c.central;
    }
    out += neighbour_line(w, c.central, c.n);
  }
  return out;
}

std::string plane_listing(const Working& w, const Plane& p, int number) {
  std::string out;
  if (p.line) {
    out += line("(' Line no.',I4,' between atoms ',A8,' and ',A8)", number,
                padded(w.atoms[static_cast<std::size_t>(p.atoms[0])].label, 8),
                padded(w.atoms[static_cast<std::size_t>(p.atoms[1])].label, 8));
    out += line("(' interatomic distance =',F9.4,' Angstroms')", p.line_length);
    out += line("(' direction cosines are',3F10.5)", p.normal[0], p.normal[1], p.normal[2]);
    return out;
  }
  out += "\n" + line("(' Plane no.',I4)", number);
  out += " Tensor of inertia\n";
  for (int r = 1; r <= 3; ++r)
    out +=
        line("(3F15.3)", xtalmath::el(p.inertia, r, 1), xtalmath::el(p.inertia, r, 2), xtalmath::el(p.inertia, r, 3));
  out += line("(' Eigen value =',F10.4)", p.eigenvalue);
  out += line("(' M(I)=',3F10.5,' (components of unit vector normal to best plane)')", p.normal[0], p.normal[1],
              p.normal[2]);
  out += line("(' d=',F10.5,23X,' (perpendicular distance from plane to origin)')", p.distance_to_origin);
  out += "\n\n Coordinates w.r.t. inertial axes (zi is delta)\n";
  const std::string columns = std::string(9, ' ') + " atom" + std::string(11, ' ') + "xi" + std::string(8, ' ') + "yi" +
                              std::string(8, ' ') + "zi" + std::string(8, ' ') + " w" + std::string(4, ' ') +
                              "esd(zi)\n";
  auto atom_line = [&](std::size_t i) {
    return line("(10X,A8,3F10.4,F10.1,A)", padded(w.atoms[i].label, 8), p.inertial[i][0], p.inertial[i][1],
                p.inertial[i][2], p.weights[i], su_column(p.deviation_su[i], w.atoms[i].su_known, "(F10.4)"));
  };
  out += " Atoms in the plane\n" + columns;
  for (int i : p.atoms) out += atom_line(static_cast<std::size_t>(i));
  if (p.centrosymmetric) out += " plus the centro-symmetrically-related atoms\n";
  out += line("(' Sigma delta squared =',F10.6)", p.sum_squares);
  // Chi squared weighs each deviation by its s.u.: without any it is no number.
  const bool weighed = std::any_of(p.atoms.begin(), p.atoms.end(),
                                   [&](int i) { return p.deviation_su[static_cast<std::size_t>(i)] > 0; });
  out += line("(' Chi squared =',A,'   number of degree of freedom =',I4)",
              su_column(p.chi_squared, weighed, "(F15.4)"), p.degrees_of_freedom);
  out += "\n\n\n Atoms out of the plane\n" + columns;
  for (std::size_t i = 0; i < w.atoms.size(); ++i)
    if (std::find(p.atoms.begin(), p.atoms.end(), static_cast<int>(i)) == p.atoms.end()) out += atom_line(i);
  return out;
}

std::string planes(const Working& w, const PlaneSource& source, const Informer& inform) {
  std::string out = "           Mean planes\n";
  std::vector<Plane> defined;
  while (source) {
    if (defined.size() == MAX_PLANES) {
      inform("No room for more planes and lines: at most " + std::to_string(MAX_PLANES) + " in one run.");
      break;
    }
    PlaneRequest request;
    if (!source(static_cast<int>(defined.size()) + 1, request) || request.names.empty()) break;
    std::vector<int> atoms;
    bool known = true;
    for (std::size_t k = 0; k < request.names.size() && k < MAX_PLANE_ATOMS && known; ++k) {
      const std::string name = bracket_name(request.names[k]);
      const auto at = std::find_if(w.atoms.begin(), w.atoms.end(), [&](const Atom& a) {
        std::string label = a.label;
        for (char& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return label == name;
      });
      if (at == w.atoms.end()) {
        inform("Atom " + name + " not recognised.");
        known = false;
      } else {
        atoms.push_back(static_cast<int>(at - w.atoms.begin()));
      }
    }
    if (!known || atoms.size() < 2) {
      if (known) inform("A line needs two atoms and a plane three or more.");
      continue;
    }
    defined.push_back(mean_plane(w, atoms, request.centrosymmetric));
    out += plane_listing(w, defined.back(), static_cast<int>(defined.size()));
  }
  for (std::size_t p = 0; p < defined.size(); ++p)
    for (std::size_t q = p + 1; q < defined.size(); ++q)
      out += line("(' Angle between normals or lines',I3,' and',I3,'His ',F6.2,' degrees ')", static_cast<int>(p + 1),
                  static_cast<int>(q + 1), angle_between(defined[p], defined[q]));
  return out;
}

}  // namespace

std::string bracket_name(const std::string& typed) {
  std::string name;
  for (char c : typed)
    if (c != ' ') name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  // A bracket or a residue suffix ("C1_2") means the name is typed as the model shows it.
  if (name.empty() || name.find('(') != std::string::npos || name.find('_') != std::string::npos) return name;
  const std::size_t element = name.size() > 1 && std::isdigit(static_cast<unsigned char>(name[1])) ? 1 : 2;
  if (name.size() <= element) return name;
  return name.substr(0, element) + "(" + name.substr(element) + ")";
}

bool run_geom(const Settings& settings, const StructureModel& model, const RunFiles& files,
              const PlaneSource& plane_source, const Informer& inform, std::string& error) {
  std::error_code ec;
  const bool old_tables = std::filesystem::exists(files.table, ec) && std::filesystem::file_size(files.table, ec) > 0;
  if (!settings.anything() && !old_tables) return true;

  for (const auto& [name, value] :
       {std::pair{"lower bond limit dmin", settings.dmin}, {"contact limit dmax", settings.dmax}})
    if (!(value >= 0 && value <= LONGEST_SEARCH)) {
      char text[32];
      std::snprintf(text, sizeof text, "%g", value);
      error = std::string("The ") + name + " of " + text + " A lies outside 0 to " +
              std::to_string(int(LONGEST_SEARCH)) + " A: no geometry is worked out, and no file is written.";
      return false;
    }
  const Working w = working_values(model);
  // The readers refuse such atoms; a model that comes another way is refused here, before a search that
  // would find nothing true for them.
  for (const Atom& a : w.atoms)
    if (!searchable_position(a.fractional)) {
      error = "Atom " + a.label + " lies at " + shown_position(a.fractional) +
              ", which is no position of an atom: no geometry is worked out, and no file is written.";
      return false;
    }
  const bool listing = settings.listing_count() != 0;
  std::string out = "\n" + padded(w.title, TITLE_LENGTH) + "\n\n" + std::string(80, ' ') + "\n";
  // What the reader said of the file (one cut short): the tables below hold only what it read.
  if (!model.reader_message.empty()) out += " ** " + model.reader_message + "\n\n";
  std::array<double, 3> angle{};
  for (std::size_t k = 0; k < 3; ++k) angle[k] = w.cell.parameters()[k + 3];
  const auto length = [&](std::size_t k) { return with_su(w.cell.parameters()[k], w.cell_su[k], 8, 4, 17); };
  const auto angle_text = [&](std::size_t k) { return with_su(angle[k], w.cell_su[k + 3], 8, 3, 16); };
  out +=
      std::string(xtalmath::trim_right("     a =" + length(0) + "   b =" + length(1) + "    c =" + length(2))) + "\n";
  out += std::string(xtalmath::trim_right(" alpha =" + angle_text(0) + " beta =" + angle_text(1) +
                                          " gamma =" + angle_text(2))) +
         "\n";
  if (listing) {
    out += "\n Orthogonalisation matrix for Cartesian system defined by A and B*\n";
    // The zeros of the matrix come out of cosines of right angles as a few 1e-16: written as zeros, not
    // as the "-0.00000" that F12.5 gives a negative one.
    const auto element = [&](int r, int c) {
      const double v = xtalmath::el(w.m, r, c);
      return std::fabs(v) < 5.0e-9 ? 0.0 : v;
    };
    for (int r = 1; r <= 3; ++r) out += line("(3F12.5)", element(r, 1), element(r, 2), element(r, 3));
  }
  out += " Cell volume =" + with_su(w.volume, w.volume_su, 9, 2, 0) + " A**3\n\n";
  if (const std::string note = su_note(w); !note.empty()) out += note + "\n\n";
  if (listing) {
    out += std::string(11, ' ') +
           "Fractional coordinates    standard deviations  orthogonal coordinates (A)  standard deviations  covalent & "
           "contact radii\n";
    out +=
        " Atom        x        y        z      sigx    sigy    sigz     x       y       z      sigx    sigy    sigz\n";
    // A coordinate without s.u. (none in the model, or fixed by symmetry) leaves its s.u. columns blank.
    const auto su = [](double s) { return su_column(s, s > 0, "(F8.5)"); };
    for (const Atom& a : w.atoms)
      out += line("(1X,A7,F8.5,2F9.5,3A,3F8.4,3A,2F10.3)", padded(a.label, 7), a.fractional[0], a.fractional[1],
                  a.fractional[2], su(a.fractional_su[0]), su(a.fractional_su[1]), su(a.fractional_su[2]),
                  a.orthogonal[0], a.orthogonal[1], a.orthogonal[2], su(std::sqrt(a.variances[0])),
                  su(std::sqrt(a.variances[1])), su(std::sqrt(a.variances[2])), a.covalent_radius, a.contact_radius);
    out += "\n Bond distances are sums of covalent radii\n";
    out += line("(' (plus a tolerance of',F5.2,' A); bonds from',F6.2,' A')", BOND_TOLERANCE, settings.dmin);
    if (settings.dmax > 0) out += line("(' contacts from sum of covalent radii to',F6.2,' A')", settings.dmax);
    out += " Cell cosines will be used as correlation coefficients\n";
    if (settings.use_asu != 0)
      out +=
          " Asymmetric flag is set - symmetry operations will be\n applied only for non-bonded distances and "
          "contacts\n";
  }

  const bool asu = settings.use_asu != 0;
  const Limits limits{settings.dmin, settings.dmax};
  std::string table;
  if (settings.atoms_table) table += GEOM_PUBS(w, settings.sigma_xyz, settings.sigma_uij);
  std::optional<BondSearch> bonds;
  auto bonded = [&]() -> const BondSearch& {
    if (!bonds) {
      bonds = find_bonds(w, asu, limits);
      for (const std::string& m : bonds->messages) out += m + "\n";
    }
    return *bonds;
  };
  if (settings.torsion_table) table += torsion_table(w, find_torsions(w, bonded()));
  if (settings.bond_table) table += bond_table(w, bonded(), settings.sigma_bond);
  if (settings.angle_table) table += angle_table(w, find_angles(w, bonded()));

  std::string tables_lst;
  if (settings.any_table() || !settings.anything()) {
    std::string source = table;
    try {
      if (!settings.any_table()) source = syskit::read_text_file(files.table);
    } catch (const std::exception& e) {
      error = e.what();
      return false;
    }
    int page_length = settings.page_length;
    for (int copy = 0; copy < std::max(settings.copies, 1); ++copy)
      tables_lst = GEOM_PRNTAB(source, settings.table_format, page_length);
  }

  if (settings.planes) out += planes(w, plane_source, inform);
  if (settings.local_geometry || settings.contacts || settings.contacts_excl_asu) out += symmetry_block(w);
  if (settings.local_geometry) {
    out += " The covalent and van der Waals radii will be used to define\n the bond and contact distances\n";
    out += local_geometry(w, bonded());
  }
  if (settings.contacts || settings.contacts_excl_asu) {
    const bool excl = settings.contacts_excl_asu != 0;
    if (excl)
      out +=
          " \n Only distances involving a symmetry transformation and greater than the sum of\n covalent radii (or "
          "dmin) appear below\n \n";
    out += " The covalent and van der Waals radii will be used to define\n the bond and contact distances\n";
    out += contact_listing(w, find_contacts(w, excl ? ContactMode::excluding_asu : ContactMode::all, limits));
  }
  out += "\n";

  try {
    if (settings.any_table()) syskit::write_file_atomic(files.table, table);
    if (!tables_lst.empty()) syskit::write_file_atomic(files.tables, tables_lst);
    syskit::write_file_atomic(files.listing, out);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

}  // namespace orvex::geom
