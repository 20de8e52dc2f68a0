/*
 * Writes the input for VOLCAL, which describes a polyhedron of vertex atoms around a centre, and
 * runs the program on it. The run refreshes the model, finds the program, repeats the selection
 * panel until enough vertices are chosen, writes the input, waits for the program and opens its
 * listing. Two ways of counting meet here: vertices are atom indices from 0, while the central
 * atom counts from 1 and 0 asks for the mean of the vertices.
 */
#include "orvex/refine/volcal.hpp"

#include "atom_symbol.hpp"
#include "front_end_files.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/system_utils.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "fortio/format.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

// The su of a cell angle in radians, as VOLCAL's variance matrix takes it.
constexpr double radians_per_degree = 0.0174532924;

// Returns no line end, because the centre's line still has the vertex count added to it. su_line
// does end its line.
std::string atom_line(std::string_view label, std::string_view type, const std::array<double, 3>& xyz) {
  return fortio::formatted(fortio::Format("(A4,2X,A4,3F10.5)"), xtalmath::padded(label, 4), xtalmath::padded(type, 4),
                           xyz[0], xyz[1], xyz[2]);
}

std::string su_line(const std::array<double, 3>& su) {
  return fortio::formatted(fortio::Format("(3F10.4)"), su[0], su[1], su[2]) + "\n";
}

}  // namespace

std::string volcal_ins_text(const StructureModel& m, const VolcalPolyhedron& p) {
  std::string text = xtalmath::padded(m.title, 72) + "\n";
  text += fortio::formatted(fortio::Format("(6F9.4,2I4)"), m.cell.a(), m.cell.b(), m.cell.c(), m.cell.alpha(),
                            m.cell.beta(), m.cell.gamma(), 1, 1) +
          "\n";
  // Writes a 6 by 6 variance matrix with only the diagonal filled. Angle uncertainties are turned
  // into radians before squaring: 0.02 degrees is 0.000349 radians, giving about 1.22E-07.
  for (int r = 0; r < 6; ++r) {
    std::array<double, 6> row{};
    const double su = m.cell_su[static_cast<std::size_t>(r)] * (r < 3 ? 1.0 : radians_per_degree);
    row[static_cast<std::size_t>(r)] = su * su;
    text += fortio::formatted(fortio::Format("(6E10.3)"), row[0], row[1], row[2], row[3], row[4], row[5]) + "\n";
  }
  const int count = static_cast<int>(p.vertices.size());
  if (p.central == 0) {
    std::array<double, 3> mean{};
    for (const int v : p.vertices)
      for (std::size_t c = 0; c < 3; ++c) mean[c] += m.xyz[static_cast<std::size_t>(v)][c];
    // The divisor falls back to 1 for an empty list, which leaves the mean at zero instead of
    // dividing by zero.
    for (double& c : mean) c /= count > 0 ? count : 1;
    text += atom_line("cent", "  CT", mean) + fortio::formatted(fortio::Format("(I4)"), count) + "\n";
    // A computed centre is written with zero uncertainties, which keeps the two-line layout of a
    // real atom.
    text += su_line({0, 0, 0});
  } else {
    const auto k = static_cast<std::size_t>(p.central - 1);
    text += atom_line(m.labels[k], detail::type_name(m, p.central - 1), m.xyz[k]) +
            fortio::formatted(fortio::Format("(I4)"), count) + "\n";
    text += su_line(m.xyz_su[k]);
  }
  for (const int v : p.vertices) {
    const auto k = static_cast<std::size_t>(v);
    text += atom_line(m.labels[k], detail::type_name(m, v), m.xyz[k]) + "\n";
    text += su_line(m.xyz_su[k]);
  }
  return text;
}

VolcalPanel& volcal_panel() {
  static VolcalPanel panel;
  return panel;
}

void RUN_VOLCAL() {
  SXMDLIN1();
  const StructureModel& m = STRUCTURE_MODEL;
  if (m.atom_count == 0 || !volcal_panel()) return;
  const std::string program = detail::program_or_notice("volcal", "VOLCAL");
  if (program.empty()) return;
  int central = 1;
  // The choices live outside the loop, so a repeated panel gets back what was selected before.
  std::vector<int> selected(static_cast<std::size_t>(m.atom_count), 0);
  VolcalPolyhedron polyhedron;
  for (;;) {
    if (!volcal_panel()(central, selected)) return;
    // Panel value 1 means no central atom, and atoms start at 2. Value 2 is stored as 1, which
    // volcal_ins_text reads as index 0.
    polyhedron = VolcalPolyhedron{central > 1 ? central - 1 : 0, {}};
    bool overflow = false;
    for (int i = 0; i < m.atom_count; ++i) {
      // The flag is a reference, so atoms over the limit are also deselected in the list itself.
      // The first ones in model order are kept.
      int& flag = selected[static_cast<std::size_t>(i)];
      if (flag == 0) continue;
      if (static_cast<int>(polyhedron.vertices.size()) < volcal_max_vertices) {
        polyhedron.vertices.push_back(i);
      } else {
        flag = 0;
        overflow = true;
      }
    }
    if (polyhedron.vertices.size() <= 3) {
      OVXINFOMESSAGE("More than 3 vertex atoms needed !");
      continue;
    }
    if (overflow) OVXINFOMESSAGE("Too many atoms - some ignored i !");
    break;
  }
  try {
    syskit::write_file_atomic(FULLPATH("volcal.ins"), volcal_ins_text(m, polyhedron));
  } catch (const std::exception&) {
    return;
  }
  // Waiting is needed here, because the listing is looked for right after.
  OVXSYSCALL1(program, std::vector<std::string>{}, start_and_wait);
  if (syskit::is_file(FULLPATH("volcal.lst"))) OPENTEXTFILE("volcal.lst", 2);
}

}  // namespace orvex
