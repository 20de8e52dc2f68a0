#include "orvex/refine/drawxtl_cacao.hpp"

#include "atom_symbol.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "fortio/format.hpp"
#include "syskit/atomic_file.hpp"
#include "xtalmath/text.hpp"

#include <cmath>
#include <memory>

namespace orvex {

namespace {

std::string line(std::string_view format, auto... values) {
  return fortio::formatted(fortio::Format(format), values...) + "\n";
}

std::string cell_line(std::string_view keyword, const StructureModel& m) {
  return line("(A,3F8.3,3F8.2)", keyword, m.cell.a(), m.cell.b(), m.cell.c(), m.cell.alpha(), m.cell.beta(),
              m.cell.gamma());
}

// DRAWxtl reads its colour names from fields of 80 characters.
std::string colour(std::string_view name) { return xtalmath::padded(name, 80); }

}  // namespace

std::string cacao_text(const StructureModel& m) {
  std::string text = "TITL " + xtalmath::padded(m.title, 72) + "\nPAR 0 d\nKEYW EL WF RO NC\n";
  text += cell_line("CELL ", m);
  for (int i = 0; i < m.atom_count; ++i) {
    const auto& xyz = m.xyz[static_cast<std::size_t>(i)];
    text += line("('ATOM ',A2,1X,3F8.4)", detail::atom_symbol(m, i, 2), xyz[0], xyz[1], xyz[2]);
  }
  return text + "END\n";
}

std::string drawxtl_text(const StructureModel& m, std::string_view space_group) {
  std::string text = "title  " + xtalmath::padded(m.title, 72) + "\n";
  text += cell_line("cell   ", m);
  text += line("('box   ',F6.3,1X,A)", 0.0, colour("DkGreenCopper"));
  const std::string group(xtalmath::trim(space_group));
  text += "spgr   " + xtalmath::padded(group.empty() || group == "unknown" ? "P 1" : group, 12) + "\n";

  for (int type = 1; type <= m.sfac_count; ++type) {
    const bool hydrogen = xtalmath::trim(m.sfac_names[static_cast<std::size_t>(type - 1)]) == "H";
    int number = 0;
    for (int i = 0; i < m.atom_count; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (m.atom_type[k] != type) continue;
      const std::string symbol = detail::atom_symbol(m, i, 2);
      text += line("('atom   ',A2,1X,I3,3F8.4)", symbol, ++number, m.xyz[k][0], m.xyz[k][1], m.xyz[k][2]);
      // Every hydrogen is drawn, as one small sphere for the type rather than an ellipsoid each.
      if (hydrogen) {
        if (number == 1) text += line("('sphere  ',A2,1X,F6.2,1X,A)", symbol, 0.10, "Red");
        continue;
      }
      const auto& u = m.u[k];
      std::array<double, 6> uij{};
      if (std::abs(u[1]) + std::abs(u[2]) <= 0) {
        const double iso = u[0] <= 0 || u[0] > 2.0 ? 0.03 : u[0];
        uij = {iso, iso, iso, 0, 0, 0};
      } else {
        uij = {u[0], u[1], u[2], u[5], u[4], u[3]};
      }
      text += line("('uij    ',A2,1X,I3,6F8.4,1X,A)", symbol, number, uij[0], uij[1], uij[2], uij[3], uij[4], uij[5],
                   "DarkOrchid");
    }
  }

  constexpr double tolerance = 0.2;
  for (int first = 1; first <= m.sfac_count; ++first) {
    for (int second = first; second <= m.sfac_count; ++second) {
      const double r = m.sfac(first)[sfac::COVALENT_RADIUS] + m.sfac(second)[sfac::COVALENT_RADIUS];
      const auto name = [&](int t) {
        return xtalmath::padded(xtalmath::upper(m.sfac_names[static_cast<std::size_t>(t - 1)]), 4);
      };
      text += line("('bond   ',A4,A4,F6.3,F6.2,F6.2,1X,A)", name(first), name(second), 0.075, r - 2 * tolerance,
                   r + 1.5 * tolerance, colour("DkGreenCopper"));
    }
  }

  std::array<double, 3> origin{};
  for (int i = 0; i < m.atom_count; ++i)
    for (std::size_t c = 0; c < 3; ++c) origin[c] += m.xyz[static_cast<std::size_t>(i)][c];
  if (m.atom_count > 0)
    for (double& c : origin) c /= m.atom_count;
  text += line("('origin ',3F8.5)", origin[0], origin[1], origin[2]);
  text += line("('lookat ',6I3)", 0, 0, 1, 0, 1, 0);
  text += line("('magnification ',F6.2)", 1.0);
  text += "cutout      DarkSlateGrey\nphong       0.3 250.0\nellipsoids  0.50\nend\n";
  return text;
}

void WRITECACAOFILE() {
  // The project's newest model: after a structure solution that is its .res, while the model loaded with the
  // project came from the instruction file, which holds only the crystal data the solution started from. A
  // project whose files cannot be read keeps the model in memory.
  const auto held = std::make_unique<StructureModel>(STRUCTURE_MODEL);
  if (load_newest_model() == 0) STRUCTURE_MODEL = *held;
  if (STRUCTURE_MODEL.atom_count == 0) {
    OVXINFOMESSAGE("Cannot open CACAO.IN");
    return;
  }
  try {
    syskit::write_file_atomic(FULLPATH("CACAO.IN"), cacao_text(STRUCTURE_MODEL));
  } catch (const std::exception& e) {
    // The system's reason: a full disk or a read-only folder is the user's to mend.
    OVXINFOMESSAGE("Cannot open CACAO.IN: " + literal_text(e.what()));
    return;
  }
  OVXINFOMESSAGE("CACAO.IN file written");
}

void WRITEDRAWXTLFILE() {
  if (STRUCTURE_MODEL.atom_count == 0) return;
  // The symbol's look-up loads the project's model: the one in memory is what gets written.
  const auto model = std::make_unique<StructureModel>(STRUCTURE_MODEL);
  const std::string group = F_GETHMSPACEGROUP();
  STRUCTURE_MODEL = *model;
  try {
    syskit::write_file_atomic(FULLPATH(std::string(xtalmath::trim(PROJECT_STATE.structure_name)) + ".str"),
                              drawxtl_text(*model, group));
  } catch (const std::exception&) {}
}

}  // namespace orvex
