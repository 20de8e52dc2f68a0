/*
 * Writes the fixed-column start file of PARST from the structure model, and later inserts
 * calculation instructions into such a file. WRITEPARSTFILE reads the model and saves the text of
 * parst_ins_text. parst_instruction turns typed atom names into instruction lines, and
 * merged_parst_ins puts them between the atom records and the symmetry part, finding the place by
 * counting lines. The layout made by parst_ins_text and that count therefore have to change
 * together.
 */
#include "orvex/refine/parst.hpp"

#include "fortio/edit.hpp"
#include "fortio/error.hpp"
#include "fortio/list_read.hpp"
#include "fortio/record.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/model/gx_model.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/atomic_file.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>
#include <cmath>

namespace orvex {

namespace start_files {

std::vector<std::string_view> lines_of(std::string_view text) { return xtalmath::split_lines(text); }

// Blanks, commas and tabs separate fields, and a run of them counts as one separator: "C1, C2,,C3"
// gives three fields. The views point into the text, which has to outlive them.
std::vector<std::string_view> fields_of(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (true) {
    const std::size_t start = text.find_first_not_of(" ,\t", at);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" ,\t", start);
    if (end == std::string_view::npos) end = text.size();
    fields.push_back(text.substr(start, end - start));
    at = end;
  }
  return fields;
}

// A failure to remove is swallowed, so callers cannot learn from this whether the file is gone.
void remove(const std::filesystem::path& file) {
  try {
    syskit::remove_file(file);
  } catch (const std::exception&) {}
}

bool write(const std::filesystem::path& file, std::string_view text) {
  try {
    syskit::write_file_atomic(file, text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace start_files

namespace {

using fortio::A;
using fortio::F;
using fortio::I;
using fortio::X;

// The record as PARST reads it; the format text of record 7 names the same layout.
void atom_records(std::string& out, const StructureModel& m, int n) {
  const std::string label = xtalmath::upper(m.labels[n]).substr(0, 6);
  fortio::Record r(out);
  // Each atom takes three records: label, coordinates and the first three U values; the other
  // three U values with the coordinate uncertainties; the uncertainties of U. merged_parst_ins
  // relies on this three.
  r << X(1) << A(6) << xtalmath::padded(label, 6) << F(8, 5);
  for (double v : m.xyz[n]) r << v;
  const auto& u = m.u[n];
  r << u[0] << u[1] << u[2];
  r.new_record();
  r << X(1) << F(8, 5) << u[3] << u[4] << u[5];
  for (double v : m.xyz_su[n]) r << v;
  r.new_record();
  r << X(1) << F(8, 5);
  for (double v : m.u_su[n]) r << v;
  r.new_record();
}

std::string six(std::string_view name) {
  std::string text = xtalmath::upper(xtalmath::trim(name));
  if (text.size() > 6) text = text.substr(text.size() - 6);
  return xtalmath::padded(text, 6);
}

void names_lines(std::string& out, const std::vector<std::string>& names, std::size_t first_line_done) {
  std::size_t on_line = first_line_done;
  for (const std::string& name : names) {
    // Twelve names of six columns fill 72 columns. The test comes before a name is added, so
    // exactly 12 names make one line with no empty line after it, and 13 make two.
    if (on_line == 12) {
      out += '\n';
      on_line = 0;
    }
    out += name;
    ++on_line;
  }
  out += '\n';
}

}  // namespace

// One line without its end, which the callers add: four columns for the atom count, five for each
// distance, three for each switch.
std::string parst_control_record(const ParstControl& c) {
  std::string out;
  fortio::Record r(out);
  r << I(4) << c.atom_count << F(5, 1) << c.min_distance << c.max_distance << I(3);
  for (int s : c.switches) r << s;
  return out;
}

std::optional<ParstControl> read_parst_control(std::string_view ins_text) {
  const auto lines = start_files::lines_of(ins_text);
  if (lines.size() < 3) return std::nullopt;
  ParstControl c;
  std::array<fortio::Target, 3 + parst_switch_count> targets{
      c.atom_count,   c.min_distance, c.max_distance, c.switches[0],  c.switches[1],  c.switches[2], c.switches[3],
      c.switches[4],  c.switches[5],  c.switches[6],  c.switches[7],  c.switches[8],  c.switches[9], c.switches[10],
      c.switches[11], c.switches[12], c.switches[13], c.switches[14], c.switches[15], c.switches[16]};
  try {
    // The third line is read list-directed, so edited values need not stand in their columns.
    // Fewer values than targets, like an unreadable one, give no result instead of a half-filled
    // control.
    if (fortio::read_list(lines[2], targets) < targets.size()) return std::nullopt;
  } catch (const fortio::Error&) {
    return std::nullopt;
  }
  return c;
}

std::vector<std::string> parst_symmetry_lines(const StructureModel& m) {
  // The rows of the SYMM cards, closed up.
  std::vector<std::string> lines;
  for (std::string card : symm_cards(m)) {
    // The search starts after the four letters of SYMM: "SYMM -X, 0.5+Y, -Z" ends up as "
    // -X,0.5+Y,-Z".
    card.erase(0, card.find_first_not_of(' ', 4));
    std::erase(card, ' ');
    lines.push_back("  " + card);
  }
  return lines;
}

std::string parst_ins_text(const StructureModel& m) {
  std::string out = xtalmath::padded(m.title.substr(0, TITLE_LENGTH), TITLE_LENGTH) + '\n';
  out += gx_lattice_letter(m);
  out += '\n';
  ParstControl control;
  control.atom_count = m.atom_count;
  out += parst_control_record(control) + '\n';
  {
    fortio::Record r(out);
    r << I(2) << m.sfac_count << I(3) << m.z << F(8, 5) << m.wavelength;
    r.new_record();
    // Without Z the counts of the formula unit cannot be formed: the cell's counts stand for them.
    const int z = m.z > 0 ? m.z : 1;
    for (int t = 0; t < m.sfac_count; ++t) {
      const std::string symbol = xtalmath::padded(xtalmath::upper(m.sfac_names[t]).substr(0, 2), 2);
      // Cell contents become contents per formula unit, rounded to a whole number: 64 atoms with Z
      // = 4 give 16, and 66 give 17.
      r << A(2) << symbol << I(3) << static_cast<int>(std::lround(static_cast<double>(m.unit_counts[t]) / z)) << X(1);
    }
    r.new_record();
    const auto cell = m.cell.parameters();
    // Lengths and their uncertainties come before angles and theirs, in 27, 21, 24 and 18 columns,
    // 90 in all.
    r << F(9, 4) << cell[0] << cell[1] << cell[2] << F(7, 4) << m.cell_su[0] << m.cell_su[1] << m.cell_su[2];
    r << F(8, 3) << cell[3] << cell[4] << cell[5] << F(6, 3) << m.cell_su[3] << m.cell_su[4] << m.cell_su[5];
    r.new_record();
  }
  // This format text is itself a line of the file and has to agree with what atom_records writes.
  out += " (1X,6A1,6F8.5/1X,6F8.5/1X,6F8.5)\n";
  for (int n = 0; n < m.atom_count; ++n) atom_records(out, m, n);
  {
    fortio::Record r(out);
    // The first number is 1 for an acentric structure and -1 otherwise; the second is one less
    // than the operator count, so four operators give 3.
    r << I(4) << (m.acentric == 1 ? 1 : -1) << m.operator_count - 1 << 2;
    r.new_record();
  }
  for (const std::string& line : parst_symmetry_lines(m)) out += line + '\n';
  return out;
}

// Status is 0 after a successful write and 1 when the model has no atoms or the file cannot be
// written; RUN_MOGUL goes on only with 0.
void WRITEPARSTFILE(int& status) {
  status = 0;
  SXMDLIN1(20);
  const StructureModel& m = STRUCTURE_MODEL;
  if (m.atom_count <= 0) {
    status = 1;
    return;
  }
  if (!start_files::write(FULLPATH("parst.ins"), parst_ins_text(m))) status = 1;
}

std::string parst_program() { return find_outside_program("parst97"); }

std::string parst_missing_advice() { return start_files::missing_program_advice("PARST", EXEPATH("parst97")); }

// Names beyond parst_names_per_instruction are dropped without a message.
std::vector<std::string> parst_names(std::string_view list) {
  std::vector<std::string> names;
  for (const std::string_view field : start_files::fields_of(list)) {
    if (names.size() == parst_names_per_instruction) break;
    names.push_back(six(field));
  }
  return names;
}

std::optional<std::string> parst_instruction(ParstCalculation kind, std::string_view list,
                                             std::string_view distance_list) {
  std::vector<std::string> names = parst_names(list);
  if (names.empty()) return std::nullopt;
  std::string out;
  switch (kind) {
  case ParstCalculation::nonbonded: {
    if (names.size() < 2) return std::nullopt;
    // Two to four names are used here, and further ones are ignored.
    names.resize(std::min<std::size_t>(names.size(), 4));
    for (const std::string& name : names) out += name;
    out += '\n';
    return out;
  }
  case ParstCalculation::plane:
  case ParstCalculation::line: {
    const bool plane = kind == ParstCalculation::plane;
    // A plane needs at least three names, a line exactly two.
    if (plane ? names.size() < 3 : names.size() != 2) return std::nullopt;
    const std::vector<std::string> more = parst_names(distance_list);
    names.insert(names.end(), more.begin(), more.end());
    fortio::Record r(out);
    // The total comes first, then how many of the names were added for distances: a plane of four
    // atoms with one extra atom gives 5 and 1. The four blanks bring the names to column 9, as the
    // six do for a ring.
    r << I(2) << static_cast<int>(names.size()) << static_cast<int>(more.size());
    out.append(4, ' ');
    names_lines(out, names, 0);
    return out;
  }
  case ParstCalculation::ring: {
    if (names.size() < 4) return std::nullopt;
    fortio::Record r(out);
    r << I(2) << static_cast<int>(names.size());
    out.append(6, ' ');
    names_lines(out, names, 0);
    return out;
  }
  }
  return std::nullopt;
}

std::string merged_parst_ins(std::string_view ins_text, const ParstControl& control, std::string_view instructions) {
  const auto lines = start_files::lines_of(ins_text);
  const auto cut = [](std::string_view line) { return line.substr(0, std::min<std::size_t>(line.size(), 100)); };
  // A blank line is kept as a single space, so it still counts as a line of the head.
  const auto trimmed = [&](std::string_view line) {
    std::string_view t = xtalmath::trim_right(cut(line));
    return std::string(t.empty() ? std::string_view(" ") : t);
  };
  std::string out;
  std::size_t at = 0;
  for (; at < 2 && at < lines.size(); ++at) out += trimmed(lines[at]) + '\n';
  if (at < lines.size()) ++at;  // the old control record
  out += parst_control_record(control) + '\n';
  // Four lines follow the control record before the atoms: contents and wavelength, atom types,
  // cell, format. With 20 atoms that makes 64 lines. The count in control must match the atoms in
  // the text, or the instructions land among the wrong records.
  const std::size_t head = 4 + 3 * static_cast<std::size_t>(std::max(control.atom_count, 0));
  for (std::size_t k = 0; k < head && at < lines.size(); ++k, ++at) out += trimmed(lines[at]) + '\n';
  out += instructions;
  for (; at < lines.size(); ++at) out += std::string(cut(lines[at])) + '\n';
  return out;
}

}  // namespace orvex
