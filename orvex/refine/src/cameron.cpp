#include "orvex/refine/cameron.hpp"

#include "fortio/edit.hpp"
#include "fortio/record.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/refine/parst.hpp"
#include "xtalmath/text.hpp"

#include <cmath>
#include <cstdlib>
#include <span>

namespace orvex {

namespace {

using fortio::A;
using fortio::F;
using fortio::I;

// A coordinate field as a number; false when it is not one.
bool coordinate(std::string_view field, double& value) {
  const std::string text(field);
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0';
}

// Characters 2 to 8 of the label without a leading letter, right-justified; "1" when nothing is left.
std::string serial_text(std::string_view label) {
  std::string serial = label.size() > 1 ? xtalmath::upper(label.substr(1, 7)) : std::string();
  if (!serial.empty() && serial[0] >= 'A' && serial[0] <= 'Z') serial[0] = ' ';
  std::string_view t = xtalmath::trim(serial);
  if (t.empty()) t = "1";
  return std::string(7 - std::min<std::size_t>(t.size(), 7), ' ') + std::string(t.substr(0, 7));
}

void atom_line(fortio::Record& r, std::string_view type, std::string_view serial, const std::array<double, 5>& values) {
  r << fortio::lit("ATOM ") << A(2) << xtalmath::padded(type, 2) << A(7) << serial << fortio::lit(".000000")
    << F(11, 6);
  for (double v : values) r << v;
  r.new_record();
}

}  // namespace

std::vector<PeakPosition> CAMINIQ(std::string_view res_text) {
  std::vector<PeakPosition> peaks;
  bool after_hklf = false;
  for (std::string_view raw : start_files::lines_of(res_text)) {
    const std::string line = xtalmath::upper(xtalmath::trim(raw.substr(0, std::min<std::size_t>(raw.size(), 80))));
    if (line.empty()) continue;
    if (!after_hklf) {
      after_hklf = line.rfind("HKLF", 0) == 0;
      continue;
    }
    if (line[0] != 'Q') continue;
    const auto fields = start_files::fields_of(line);
    if (fields.size() < 5) continue;
    PeakPosition p{};
    if (!coordinate(fields[2], p[0]) || !coordinate(fields[3], p[1]) || !coordinate(fields[4], p[2])) return {};
    if (peaks.size() < cameron_peak_capacity) peaks.push_back(p);
  }
  return peaks;
}

std::string cameron_ini_text(const StructureModel& m) {
  std::string out;
  fortio::Record r(out);
  const auto cell = m.cell.parameters();
  r << fortio::lit("$DATA");
  r.new_record();
  r << fortio::lit("CELL") << F(10, 4) << cell[0] << cell[1] << cell[2] << F(10, 3) << cell[3] << cell[4] << cell[5];
  r.new_record();
  r << fortio::lit("LIST5");
  r.new_record();
  r << fortio::lit("CAMERON.L5I");
  r.new_record();
  r << fortio::lit("$SYMM");
  r.new_record();
  if (m.operator_count > 1) {
    for (int l = 0; l < m.lattice_point_count; ++l) {
      for (int n = 0; n < m.operator_count; ++n) {
        if (l == 0 && n == 0) continue;
        const xtalmath::RealSymOp& op = m.operators[static_cast<std::size_t>(n)];
        const auto& centring = m.lattice_translations[static_cast<std::size_t>(l)];
        r << fortio::lit("MAT");
        r.new_record();
        for (int row = 0; row < 3; ++row) {
          r << fortio::lit("        ") << F(9, 3) << op.r(row, 0) << op.r(row, 1) << op.r(row, 2)
            << op.tran[row] + centring[row];
          r.new_record();
        }
      }
    }
  }
  if (m.acentric == 1) {
    r << fortio::lit("NOCEN");
    r.new_record();
  }
  r << fortio::lit("$");
  r.new_record();
  return out;
}

std::string cameron_l5i_text(const StructureModel& m, const std::vector<PeakPosition>& peaks) {
  std::string out;
  fortio::Record r(out);
  for (const char* t : {"#", "#", "#", "#LIST      5"}) {
    r << fortio::lit(t);
    r.new_record();
  }
  r << fortio::lit("READ NATOM =") << I(7) << m.atom_count + static_cast<int>(peaks.size()) << fortio::lit(", NLAYER =")
    << I(5) << 0 << fortio::lit(", NELEMENT =") << I(5) << 0 << fortio::lit(", NBATCH =") << I(5) << 0;
  r.new_record();
  r << fortio::lit("OVERALL  ") << F(10, 6) << 0.25 << 0.05 << 0.05 << 1.0 << 0.0 << F(18, 7) << 0.0;
  r.new_record();
  const std::span<const double> fv(m.free_variables.data(),
                                   static_cast<std::size_t>(std::max(m.free_variable_count, 0)));
  double u_equivalent = 0;
  for (int n = 0; n < m.atom_count; ++n) {
    std::array<double, 6> u{};
    for (std::size_t k = 0; k < 6; ++k) u[k] = INTERPRET_FVAR(m.u[n][k], fv);
    if (u[0] > 0) u_equivalent = u[1] > 0 ? (u[0] + u[1] + u[2]) / 3 : u[0];
    double u_iso = u[1] > 0 ? 0.0 : u[0];
    if (u_iso > 0.0001) {
      u[0] = 0;
    } else if (u_iso < 0) {
      u_iso = std::abs(u[0]) * u_equivalent;
      u[0] = 0;
    }
    const int type = m.atom_type[n];
    const std::string name =
        type >= 1 && type <= m.sfac_count ? xtalmath::upper(m.sfac_names[type - 1]) : std::string();
    atom_line(r, name.substr(0, std::min<std::size_t>(name.size(), 2)), serial_text(m.labels[n]),
              {m.occupancy[n], u_iso, m.xyz[n][0], m.xyz[n][1], m.xyz[n][2]});
    r << fortio::lit("CONTINUE  ") << F(11, 6);
    for (double v : u) r << v;
    r.new_record();
  }
  for (std::size_t k = 0; k < peaks.size(); ++k) {
    std::string number = std::to_string(k + 1);
    atom_line(r, "Q ", std::string(7 - std::min<std::size_t>(number.size(), 7), ' ') + number,
              {1.0, 0.05, peaks[k][0], peaks[k][1], peaks[k][2]});
    r << fortio::lit("CONTINUE  ") << F(11, 6) << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
    r.new_record();
  }
  r << fortio::lit("END");
  r.new_record();
  return out;
}

std::string camstart_text(std::string_view system_folder, std::string_view structure_folder,
                          std::string_view structure_name, std::string_view model_file) {
  const auto field = [](std::string_view t, std::size_t width) {
    return xtalmath::padded(t.substr(0, std::min(t.size(), width)), width) + '\n';
  };
  return field(system_folder, 255) + field(structure_folder, 255) + field(structure_name, 80) + field(model_file, 255);
}

std::string cameron_program() { return find_outside_program("cameron"); }

}  // namespace orvex
