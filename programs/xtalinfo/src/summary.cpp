// The cell and reflection summary of xtalinfo.
#include "xtalinfo/summary.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>

#include "ciftbx/numb.hpp"
#include "fortio/error.hpp"
#include "fortio/record.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/model_summary.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/spf_export.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "syskit/error.hpp"
#include "syskit/folders.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/text.hpp"
#include "xtalmath/transform.hpp"

namespace xtalinfo {

namespace fs = std::filesystem;

namespace {

bool is_result_file(const fs::path& path) { return xtalmath::iequals(path.extension().string(), ".res"); }

// The element tables of the installation (the programs' folder/../data), so that the reader knows the SFAC
// types; the cell does not need them, so an installation without them still reports it.
void load_element_tables() {
  static const bool loaded = [] {
    std::error_code ec;
    const fs::path data = syskit::program_folder().parent_path() / "data";
    if (!fs::is_regular_file(data / "element.dat", ec)) return false;
    orvex::READPROPERTIESFILE(data.string());
    return true;
  }();
  (void)loaded;
}

// A number with its standard uncertainty in parentheses as CIF writes it (the su in the last one or two
// digits, 19 at most: "7.7160(3)", "19542(9)", "19540(150)"), or to `plain` decimals without one.
std::string with_su(double value, double su, int plain) {
  if (!(su > 0)) {
    std::string field;
    fortio::Record(field) << fortio::F(16, plain) << value;
    return std::string(xtalmath::trim(field));
  }
  return ciftbx::format_numb(value, su, {.leading_zero = true});
}

// ", line N" of the first card of the file that begins with `key` (in either case), for the message that
// refuses it; empty when no line does.
// The line of the first card `key` of the file; 0 when there is none.
long card_number(const fs::path& file, std::string_view key) {
  std::ifstream in(file);
  syskit::skip_byte_order_mark(in);
  std::string line;
  for (long number = 1; std::getline(in, line); ++number)
    if (xtalmath::starts_with_nocase(line, key)) return number;
  return 0;
}

std::string card_line(const fs::path& file, std::string_view key) {
  const long number = card_number(file, key);
  return number > 0 ? ", line " + std::to_string(number) : std::string();
}

// A box's text on one line: its line breaks (%nl) become blanks.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (std::size_t at = out.find("%nl"); at != std::string::npos; at = out.find("%nl", at)) out.replace(at, 3, " ");
  return std::string(xtalmath::trim(out));
}

// The reader's message, which names the file at its start or after " of ", with the path as the command line
// gave it.
std::string in_place_of_name(const fs::path& file, const std::string& message) {
  const std::string name = file.filename().string();
  if (message.starts_with(name)) return file.string() + message.substr(name.size());
  // Words that name the file within them: "the CELL card of a.ins (line 2) ...".
  const std::string within = " of " + name + " (";
  if (const auto at = message.find(within); at != std::string::npos)
    return message.substr(0, at) + " of " + file.string() + message.substr(at + within.size() - 2);
  return message;
}

}  // namespace

CellReport read_cell(const fs::path& instructions) {
  if (!fs::is_regular_file(instructions)) throw Failure(instructions.string() + ": no such file");
  load_element_tables();
  orvex::StructureModel& m = orvex::STRUCTURE_MODEL;
  m.quiet = 1;
  orvex::ShelxFiles files;
  int mode = 1;
  if (is_result_file(instructions)) {
    files.res = instructions;
    mode = 2;
  } else {
    files.ins = instructions;
  }
  std::vector<std::string> said;
  {
    // The reader's boxes become the failure or the report's notes: each is said once, in the program's words.
    const orvex::ScopedMessageObserver boxes([&said](char, std::string_view text) {
      said.push_back(one_line(text));
      return 1;
    });
    orvex::load_shelx_model(mode, files);
  }
  // The reader's own words name the file, the line and the number; the status text only what was read.
  if (m.reader_error != 0 && !m.reader_message.empty()) throw Failure(in_place_of_name(instructions, m.reader_message));
  if (m.reader_error != 0) {
    const std::string line = m.reader_line > 0 ? ", line " + std::to_string(m.reader_line) : "";
    throw Failure(instructions.string() + line + ": " + std::string(orvex::reader_status_text(m.reader_status)));
  }
  if (!m.cell_read) {
    // A CELL card that could not be read has been passed over with the reader's words on it.
    if (!m.reader_message.empty()) throw Failure(in_place_of_name(instructions, m.reader_message));
    throw Failure(instructions.string() + ": no CELL card");
  }
  if (const std::string fault =
          xtalmath::cell_card_fault(m.wavelength, m.cell.parameters(),
                                    {"the CELL card", instructions.string(), card_number(instructions, "CELL")});
      !fault.empty())
    throw Failure(fault);

  CellReport r;
  for (const std::string& text : said) r.notes.push_back(in_place_of_name(instructions, text));
  r.title = m.title;
  r.cell = m.cell;
  r.su = m.cell_su;
  r.wavelength = m.wavelength;
  r.lattice = orvex::spf_lattice_letter(m);
  r.centrosymmetric = m.acentric == 0;
  r.operators = m.operator_count;
  r.cell_card = instructions.string() + card_line(instructions, "CELL");
  // The HKLF card, up to the END card, read as every reader of the suite reads its numbers.
  {
    std::ifstream in(instructions);
    syskit::skip_byte_order_mark(in);
    std::string line;
    for (long number = 1; std::getline(in, line); ++number) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > 80) line.resize(80);
      const bool alone = line.size() <= 4 || line[4] == ' ' || line[4] == '\t';
      if (!alone) continue;
      if (xtalmath::starts_with_nocase(line, "END")) break;
      if (!xtalmath::starts_with_nocase(line, "HKLF")) continue;
      const orvex::HklfCardReading card = orvex::read_hklf_card(std::string_view(line).substr(4));
      r.hklf_card = instructions.string() + ", line " + std::to_string(number);
      if (card.fault != orvex::HklfCardFault::none)
        throw Failure(r.hklf_card + ": " + orvex::hklf_card_fault_words(card) + ": " +
                      std::string(xtalmath::trim_right(line)));
      r.hklf = card.settings;
      break;
    }
  }
  for (int t = 0; t < m.sfac_count; ++t) {
    const std::string& name = m.sfac_names[static_cast<std::size_t>(t)];
    if (name == "Q") continue;  // the pseudo-type of a result file's peaks
    r.elements.push_back(name);
    if (m.unit_line > 0) r.counts.push_back(m.unit_counts[static_cast<std::size_t>(t)]);
  }
  xtalmath::CELL_VESD(m.cell.parameters(), m.cell_su, orvex::cell_ties_of(m), r.volume, r.volume_su);
  return r;
}

ReflectionReport read_reflections(const fs::path& reflections, const CellReport& cell) {
  ReflectionReport r;
  r.file = reflections.string();
  double inverse_d2_min = std::numeric_limits<double>::max(), inverse_d2_max = 0;
  r.min.fill(std::numeric_limits<int>::max());
  r.max.fill(std::numeric_limits<int>::min());
  // The first record that no angle reaches at the wavelength (sin(theta) above 1).
  std::optional<orvex::ReflectionBeyondReach> beyond;
  std::optional<orvex::ThroughHklfCard> through;
  try {
    orvex::HklRecordReader in(reflections);
    const bool matrix = cell.hklf.has_matrix();
    for (orvex::HklRecord h; in.next(h) == orvex::HklLine::record;) {
      ++r.records;
      // The indices in the cell's axes, as the card takes them: beyond the limiting sphere they refuse the file
      // (the first such record named), between the lattice points they are no reflection of the cell.
      const std::array<double, 3> t = cell.hklf.transformed(h.h, h.k, h.l);
      if (orvex::beyond_limiting_sphere(cell.cell, cell.wavelength, t)) {
        if (!beyond) {
          beyond = orvex::ReflectionBeyondReach{{h.h, h.k, h.l},
                                                1 / std::sqrt(cell.cell.inverse_d2(t[0], t[1], t[2])),
                                                r.file + ", line " + std::to_string(in.line_number()),
                                                cell.wavelength,
                                                cell.cell_card};
          if (matrix) through = orvex::ThroughHklfCard{t, cell.hklf_card};
        }
        continue;
      }
      std::array<int, 3> index{h.h, h.k, h.l};
      if (matrix) {
        double off = 0;
        for (std::size_t i = 0; i < 3; ++i) {
          index[i] = static_cast<int>(std::lround(t[i]));
          off += std::abs(t[i] - index[i]);
        }
        if (off > 0.01) {
          ++r.not_whole;
          continue;
        }
      }
      for (std::size_t i = 0; i < 3; ++i) {
        r.min[i] = std::min(r.min[i], index[i]);
        r.max[i] = std::max(r.max[i], index[i]);
      }
      const double s = cell.cell.inverse_d2(index[0], index[1], index[2]);
      inverse_d2_min = std::min(inverse_d2_min, s);
      inverse_d2_max = std::max(inverse_d2_max, s);
    }
    r.closing_record = in.end_record_seen();
    r.unreadable = in.refused().count();
    r.left_out = in.refused().lines();
    r.notes = in.reading().notices();
  } catch (const syskit::SystemError& e) {
    // In the words that an instruction file that is not there, or cannot be read, is told in.
    throw Failure(e.code() == std::errc::no_such_file_or_directory
                      ? r.file + ": no such file"
                      : r.file + " cannot be read (" + e.code().message() + ")");
  } catch (const fortio::Error& e) {
    throw Failure(e.what());
  }
  if (r.records == 0) {
    // An end record before the data is named, with what follows it, which the user would take for the data.
    const auto end = orvex::find_leading_end_record(reflections);
    throw Failure(r.file + ": no reflections" + (end ? " (" + orvex::leading_end_record_text(*end) + ")" : ""));
  }
  if (beyond) throw Failure(orvex::impossible_theta_text(*beyond, through));
  r.d_min = 1 / std::sqrt(inverse_d2_max);
  r.d_max = 1 / std::sqrt(inverse_d2_min);
  const double sin_theta = cell.wavelength / (2 * r.d_min);
  r.theta_max = sin_theta < 1 ? std::asin(sin_theta) * 180 / std::numbers::pi : 90;
  return r;
}

std::string format_report(const CellReport& c, const std::optional<ReflectionReport>& reflections) {
  std::ostringstream out;
  out << "Title       " << xtalmath::trim(c.title) << '\n';
  out << "Cell        ";
  const auto p = c.cell.parameters();
  for (int i = 0; i < 6; ++i) out << (i ? "  " : "") << with_su(p[i], c.su[i], i < 3 ? 4 : 3);
  out << '\n';
  out << "Volume      " << with_su(c.volume, c.volume_su, 2) << " A^3\n";
  out << "Wavelength  " << with_su(c.wavelength, 0, 5) << " A\n";
  out << "Lattice     " << c.lattice << ", " << (c.centrosymmetric ? "centrosymmetric" : "non-centrosymmetric") << ", "
      << c.operators << (c.operators == 1 ? " symmetry operator\n" : " symmetry operators\n");
  if (!c.elements.empty()) {
    // Each type with its count, as the SFAC and UNIT cards give them all (they may go on over several cards).
    out << (c.counts.size() == c.elements.size() ? "Contents   " : "Elements   ");
    for (std::size_t i = 0; i < c.elements.size(); ++i)
      out << ' ' << c.elements[i] << (c.counts.size() == c.elements.size() ? " " + std::to_string(c.counts[i]) : "");
    out << (c.counts.size() == c.elements.size() ? "\n" : " (no UNIT card counts them)\n");
  }
  if (!reflections) return out.str();
  const ReflectionReport& r = *reflections;
  out << "Reflections " << r.records << " in " << r.file
      << (r.closing_record ? " (up to the 0 0 0 record)" : " (to the end of the file)") << '\n';
  for (std::size_t i = 0; i < r.left_out.size(); ++i)
    out << (i ? "            " : "Left out    ") << r.left_out[i] << '\n';
  for (std::size_t i = 0; i < r.notes.size(); ++i) out << (i ? "            " : "Note        ") << r.notes[i] << '\n';
  if (c.hklf.has_matrix()) {
    out << "HKLF matrix of " << c.hklf_card << ": the indices below are in the cell's axes";
    if (r.not_whole > 0) out << " (" << r.not_whole << " records give no whole indices and are left out)";
    out << '\n';
  }
  out << "Indices     h " << r.min[0] << ".." << r.max[0] << "  k " << r.min[1] << ".." << r.max[1] << "  l "
      << r.min[2] << ".." << r.max[2] << '\n';
  out << "Resolution  d " << with_su(r.d_min, 0, 4) << " to " << with_su(r.d_max, 0, 4) << " A, theta max "
      << with_su(r.theta_max, 0, 3) << " deg\n";
  return out.str();
}

}  // namespace xtalinfo
