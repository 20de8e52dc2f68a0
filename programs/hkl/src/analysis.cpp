/*
 * Turns an instruction file and a reflection file into the evidence a space-group search needs:
 * the lattice centring, the metric symmetry of the cell and the Laue class whose equivalents
 * agree. The instructions come first, because the cell, wavelength and HKLF settings read from
 * them decide how each reflection record is converted and whether it can exist. The reflections
 * then feed the centring test and the merging in all Laue classes, and the choice of class also
 * takes the metric code and the lattice found before it. Laue classes are indices from 1 into
 * LAUE_CLASSES, whose row 0 is a blank placeholder. The functions ending in _lines only format
 * results for the listing and change nothing.
 */
#include "hkl/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <fstream>
#include <sstream>

#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/lines.hpp"
#include "fortio/list_read.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/crystal_cell.hpp"

namespace hkl {

namespace fs = std::filesystem;

// A file that cannot be opened gives the defaults without any sign to the caller.
Tolerances read_tolerances(const fs::path& file) {
  Tolerances t;
  std::ifstream in(file);
  if (!in) return t;
  // The array starts from the defaults, so a short or partly unreadable list still ends in a
  // complete set. With two good numbers followed by a word, weak and absent come from the file,
  // relative and rmerge from the defaults.
  std::array<float, 4> v{t.weak, t.absent, t.relative, t.rmerge};
  fortio::LineReader lines(in, "tolerances");
  try {
    if (!fortio::read_list(lines, v[0], v[1], v[2], v[3])) return t;
  } catch (const fortio::Error&) {
    // Values up to the one that does not read have been taken; the others keep their defaults.
  }
  return {v[0], v[1], v[2], v[3]};
}

bool Instructions::transforms() const { return hklf.transforms(); }

namespace {

// The first of the first `count` fields of a card (parted by blanks, tabs or commas) that is no number, as
// written; "" when they all are.
std::string first_field_not_a_number(std::string_view text, int count) {
  std::size_t at = 0;
  for (int n = 0; n < count; ++n) {
    // Commas count as blanks here, so two commas in a row do not make an empty field. Running out
    // of text returns "", which means that a card with too few numbers is not told apart from a
    // good one by this function alone.
    at = text.find_first_not_of(" \t,", at);
    if (at == std::string_view::npos) return {};
    // The last field has no separator after it; the minimum turns npos into the end of the text.
    const std::size_t end = std::min(text.find_first_of(" \t,", at), text.size());
    const std::string_view field = text.substr(at, end - at);
    double v = 0;
    try {
      if (fortio::read_list(field, v) == 1) {
        at = end;
        continue;
      }
    } catch (const fortio::Error&) {}
    return std::string(field);
  }
  return {};
}

}  // namespace

// The file is read twice: once whole for the HKLF card, once line by line for CELL, SFAC and UNIT.
// Only a file that cannot be read gives nullopt; missing or faulty cards show in the fields, so
// callers have to look at has_cell and hklf_fault.
std::optional<Instructions> read_instructions(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  Instructions ins;
  {
    std::string text;
    try {
      text = syskit::read_text_file(file);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    const orvex::InstructionHklfReading card = orvex::hklf_card_of_text(text, file.filename().string());
    ins.hklf = card.card;
    ins.hklf_fault = card.fault;
  }
  // A byte order mark would shift the first line, and a card name there would no longer start in
  // column one.
  syskit::skip_byte_order_mark(in);
  std::string line;
  std::vector<std::string> elements;
  std::vector<double> units;
  bool plain_sfac = true;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Whatever stands beyond column 80 is ignored, and the cut comes after the carriage return is
    // gone.
    if (line.size() > 80) line.resize(80);
    // The spelling of the file is kept, since an unreadable field is reported as written while
    // card names are matched in capitals.
    const std::string as_written = line;
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string_view rest = line.size() > 4 ? std::string_view(line).substr(4) : std::string_view();
    try {
      if (line.compare(0, 4, "CELL") == 0) {
        std::array<double, 7> v{};
        // The line is marked as unreadable before the attempt, because read_list may throw and
        // skip what follows. A bad CELL card after a good one therefore leaves has_cell true and
        // the mark set; a later good card clears the mark.
        ins.unreadable_cell_line = number;  // until its numbers are read
        ins.unreadable_cell_field = first_field_not_a_number(std::string_view(as_written).substr(4), 7);
        if (fortio::read_list(rest, v[0], v[1], v[2], v[3], v[4], v[5], v[6]) == 7) {
          ins.has_cell = true;
          ins.cell_line = number;
          ins.unreadable_cell_line = 0;
          ins.unreadable_cell_field.clear();
          ins.wavelength = v[0];
          ins.cell = xtalmath::UnitCell(v[1], v[2], v[3], v[4], v[5], v[6]);
        }
      } else if (line.compare(0, 4, "SFAC") == 0 || line.compare(0, 4, "UNIT") == 0) {
        std::istringstream words{std::string(rest)};
        std::vector<std::string> fields;
        for (std::string w; words >> w;) fields.push_back(w);
        // Only SFAC and UNIT reach this branch, so the first letter tells them apart. SFAC cards
        // add to the elements gathered so far, while a UNIT card replaces the one before it.
        if (line[0] == 'S') {
          for (const std::string& w : fields) {
            // A scattering factor given by its coefficients names no element by itself alone.
            if (std::isdigit(static_cast<unsigned char>(w[0])) || w[0] == '-' || w[0] == '.' || w == "=")
              plain_sfac = false;
            else
              elements.push_back(w);
          }
        } else {
          units.clear();
          for (const std::string& w : fields) units.push_back(std::stod(w));
        }
      }
    } catch (const fortio::Error&) {
      // A card that does not read leaves the one before it in force.
    } catch (const std::exception&) {
      // std::stod throws on a UNIT word that is no number. Dropping all units makes the lengths
      // differ below, so half a card never becomes the cell contents.
      units.clear();
    }
  }
  // Elements and units pair by position, so the contents stay empty unless the counts match: C H N
  // with units 40 and 60 gives none.
  if (plain_sfac && !elements.empty() && elements.size() == units.size())
    for (std::size_t i = 0; i < elements.size(); ++i) ins.contents.emplace_back(elements[i], units[i]);
  return ins;
}

// nullopt means that the cell is accepted. has_cell is not consulted, so the verdict is on
// whatever wavelength and cell the instructions hold.
std::optional<std::string> cell_fault(const Instructions& ins, std::string_view file) {
  // In the words of the model reader, so that every program of the suite refuses a cell alike: a wavelength
  // beyond its bound, with which no reflection could be placed, as much as a cell that is no cell.
  const std::string fault =
      xtalmath::cell_card_fault(ins.wavelength, ins.cell.parameters(), {"the CELL card", file, ins.cell_line});
  if (fault.empty()) return std::nullopt;
  return fault;
}

// Fills parallel arrays in which one position describes one reflection. Reading ends early at the
// first impossible index, with the reflections before it left in place; a lattice misfit is
// decided only after the last record and empties the arrays.
ReadOutcome read_reflections(const fs::path& file, const Instructions& ins,
                             const std::function<void(double)>& progress) {
  ReadOutcome out;
  Reflections& r = out.reflections;
  // The notes go to the window and the listing, as the run shows them.
  orvex::HklReadOptions options{orvex::HklFields::sigma, true};
  options.tell = false;
  orvex::HklRecordReader in(file, options);
  // The estimate serves to reserve memory and to scale the progress. A wrong one costs
  // reallocations or an uneven progress value, not reflections.
  const std::size_t room = in.expected_records(std::size_t{1} << 26);
  for (auto* v : {&r.h, &r.k, &r.l}) v->reserve(room);
  for (auto* v : {&r.intensity, &r.sigma, &r.stol}) v->reserve(room);
  const xtalmath::Mat3& g = ins.cell.reciprocal_metric();
  const orvex::HklfRecords card(ins.hklf.settings);
  orvex::OffLattice off;
  for (orvex::HklRecord rec; in.next(rec) == orvex::HklLine::record;) {
    std::array<int, 3> index{};
    double intensity = 0, sigma = 0;
    card.values(rec.intensity, rec.sigma, intensity, sigma);
    const bool whole = card.indices(rec.h, rec.k, rec.l, index);
    // Each record is tallied before the skip below, because the misfit is judged from the
    // whole-index records as well as from the others.
    off.add(!whole, intensity, std::abs(sigma));
    if (!whole) continue;
    const int h = index[0], k = index[1], l = index[2];
    const double x[3] = {double(h), double(k), double(l)};
    // This is the quadratic form of the indices with the reciprocal metric, 1/d squared. For a
    // cubic cell of 10 and the reflection 2 0 0 it is 4 x 0.01 = 0.04, and sin(theta)/lambda is
    // half its root, 0.1.
    double q = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) q += x[i] * g[static_cast<std::size_t>(i + 3 * j)] * x[j];
    const float s = static_cast<float>(0.5 * std::sqrt(std::max(0.0, q)));
    // The product is sin(theta), which cannot exceed 1. With a cubic cell of 10 and a wavelength
    // of 1.54, 12 0 0 gives 0.924 and passes, 13 0 0 gives 1.001 and stops the reading.
    if (s * ins.wavelength > 1.0) {
      out.impossible = std::array<int, 3>{h, k, l};
      out.impossible_line = in.line_number();
      out.notes = in.notes();
      return out;
    }
    r.h.push_back(h);
    r.k.push_back(k);
    r.l.push_back(l);
    r.intensity.push_back(static_cast<float>(intensity));
    // A sigma of zero or below is stored as 0.001; the lattice tally above took its absolute value
    // instead.
    r.sigma.push_back(sigma <= 0 ? 0.001f : static_cast<float>(sigma));
    r.stol.push_back(s);
    // Progress is told at each hundredth stored reflection. The fraction is capped at 1 in case
    // the file holds more than estimated, and the divisor is at least 1 in case the estimate is
    // zero.
    if (progress && r.h.size() % 100 == 0)
      progress(std::min(1.0, double(r.h.size()) / double(std::max<std::size_t>(room, 1))));
  }
  out.notes = in.notes();
  // Too many indices off the lattice make the result unusable, so the reflections are withdrawn; a
  // smaller number of them only adds a note.
  if (off.misfit()) {
    out.misfit = orvex::off_lattice_words(off, ins.hklf, file.filename().string());
    out.reflections = {};
  } else if (off.count > 0) {
    out.notes.push_back(orvex::off_lattice_words(off, ins.hklf, file.filename().string()));
  }
  return out;
}

std::vector<std::string> header_lines(const Instructions& ins, std::size_t count, std::string_view file) {
  const xtalmath::UnitCell& c = ins.cell;
  return {
      "",
      fortio::formatted(fortio::Format("(\" CELL from INS file : \",3F9.4,3F9.3)"), c.a(), c.b(), c.c(), c.alpha(),
                        c.beta(), c.gamma()),
      fortio::formatted(fortio::Format("(I10,\" reflections read from file : \",A)"), static_cast<long>(count), file),
      fortio::formatted(fortio::Format("(I10,\" reflections for which storage was allocated,\")"),
                        static_cast<long>(count)),
      ""};
}

std::string_view lattice_name(Lattice l) {
  const int i = static_cast<int>(l);
  // The enumeration counts from 1 and the name table from 0. A value outside 1 to 8 gets the
  // blank-padded P.
  return i >= 1 && i <= 8 ? orvex::LATTICE_TYPE_NAMES[static_cast<std::size_t>(i - 1)] : std::string_view("P     ");
}

Centring test_centring(const Reflections& r) {
  Centring c;
  c.exceptions = orvex::count_lattice_exceptions(r.span());
  // The suggestion counts from 0, the Lattice values from 1.
  c.lattice = static_cast<Lattice>(c.exceptions.suggested + 1);
  return c;
}

std::vector<std::string> centring_lines(const Centring& c) {
  std::vector<std::string> lines = orvex::lattice_exception_table(c.exceptions);
  lines.push_back(" Suggested lattice type is " + std::string(lattice_name(c.lattice)));
  lines.emplace_back();
  if (c.lattice == Lattice::R_reverse) {
    lines.emplace_back(" **** WARNING **** Reverse settings for R-centred lattices are non-standard !");
    lines.emplace_back();
  }
  return lines;
}

// The tests run from the most special metric to the most general, since a cubic cell would pass
// most of the later ones too. The tolerance of 0.001 is absolute and the same for lengths and
// angles: 10.000, 10.0005, 12 with right angles gives 4, the tetragonal code.
int cell_metric_code(const xtalmath::UnitCell& cell) {
  const auto same = [](double x, double y) { return std::fabs(x - y) <= 0.001; };
  const double a = cell.a(), b = cell.b(), c = cell.c(), al = cell.alpha(), be = cell.beta(), ga = cell.gamma();
  const bool right = same(al, 90) && same(be, 90) && same(ga, 90);
  if (right && same(a, b) && same(b, c)) return 7;
  if (right && (same(a, b) || same(a, c) || same(b, c))) return 4;
  if (right) return 3;
  // This has to precede the test for -2, which a cell with angles 90, 90, 120 passes as well.
  if (same(al, 90) && same(be, 90) && same(ga, 120)) return 5;
  if (same(a, b) && same(b, c) && same(al, be) && same(be, ga)) return 6;
  if (same(al, 90) && same(ga, 90)) return 2;
  if (same(al, 90) && same(be, 90)) return -2;
  if (same(be, 90) && same(ga, 90)) return -1;
  return 1;
}

// Tells whether a class may be tried on a cell whose metric is at least as special. A cell of code
// 4 admits classes 1, 2, -1, -2, 3 and 4 but not 7; codes 5 and 7 are admitted only by an equal
// cell code.
bool metric_allows(int cell_code, int class_code) {
  if (class_code == cell_code || class_code == 1) return true;
  const bool right_angles = cell_code == 3 || cell_code == 4 || cell_code == 7;
  switch (class_code) {
  case 2:
  case -1:
  case 3: return right_angles;
  case -2: return right_angles || cell_code == 5;
  case 4:
  case 6: return cell_code == 7;
  default: return false;
  }
}

// The groups of orvex/symmetry: 1 -1, 2 2/m, 3 mmm ... 14 m-3m, 15 2/m 1 1, 16 1 1 2/m.
const std::array<LaueClass, laue_classes + 1> LAUE_CLASSES = {{{"", 0, 0},
                                                               {"-1", 1, 1},
                                                               {"2/m", 2, 2},
                                                               {"2/m 1 1", -1, 15},
                                                               {"1 1 2/m", -2, 16},
                                                               {"mmm", 3, 3},
                                                               {"4/m", 4, 4},
                                                               {"4/mmm", 4, 5},
                                                               {"-3(rhomb)", 6, 6},
                                                               {"-3m(rhomb)", 6, 7},
                                                               {"-3(hex)", 5, 8},
                                                               {"-3m1(hex)", 5, 9},
                                                               {"-31m(hex)", 5, 10},
                                                               {"6/m", 5, 11},
                                                               {"6/mmm", 5, 12},
                                                               {"m-3", 7, 13},
                                                               {"m-3m", 7, 14}}};

LaueAgreement compare_laue_classes(const Reflections& r, int metric_code, Lattice lattice, float tolerance) {
  LaueAgreement a;
  orvex::LaueMerger merger;
  for (int c = 1; c <= laue_classes; ++c) a.merge[c] = merger.merge(LAUE_CLASSES[c].group, r.span());
  // A class without a single group of equivalents shows no agreement, whatever its R(merge) of 0 says. On
  // weak data a class also agrees when its equivalents agree as well as its Friedel pairs do (the rule of
  // the assignment in orvex32, agrees_as_well_as_friedel_pairs).
  const auto agrees = [&](int c) {
    return a.merge[c].nind > 0 && metric_allows(metric_code, LAUE_CLASSES[c].metric_code) &&
           (a.merge[c].rint <= tolerance || orvex::agrees_as_well_as_friedel_pairs(a.merge[c], a.merge[1]));
  };
  // The last class that agrees wins, so the order of the rows in LAUE_CLASSES is part of the rule:
  // when both 4/m and 4/mmm agree, 4/mmm is chosen.
  for (int c = 1; c <= laue_classes; ++c)
    if (agrees(c)) a.chosen = c;
  // An R lattice on hexagonal axes belongs to the trigonal classes. If one of them agrees it
  // replaces a choice of 6/m or 6/mmm made above.
  if (lattice == Lattice::R_obverse || lattice == Lattice::R_reverse)
    for (int c : {10, 11, 12})
      if (agrees(c)) a.chosen = c;
  // An R(merge) above the tolerance here means that the class was accepted by the comparison with
  // the Friedel pairs alone.
  a.weak_data = a.chosen > 1 && a.merge[a.chosen].rint > tolerance;
  return a;
}

std::vector<std::string> laue_heading_lines() {
  return {"",
          " R(merge) values for all Laue symmetries :",
          "   R(merge) = Sum [|(F2(obs) - F2(mean))|] / Sum [F2(obs)]",
          "   Friedel pairs are always merged.",
          "   N(obs) & N(ind) only include those reflections with 2 or more observations",
          "   R1 includes redundancy factor n(n-1) and may be up to 1.414 times greater than R(merge)",
          "",
          " Laue class     R(merge)     R1      N(obs)  N(ind)"};
}

std::vector<std::string> laue_class_lines(const LaueAgreement& a) {
  static const fortio::Format row("(3X,A10,2F10.3,2I9)");
  static const fortio::Format none(
      "(3X,A10,2X,\"     -    \",\"     -    \",\"    -   \",\"    -   \",5X,"
      "\"<<< no equivalents\")");
  std::vector<std::string> lines;
  for (int c = 1; c <= laue_classes; ++c) {
    // A class with no group of equivalents has no meaningful R value, so its row shows dashes
    // instead of a perfect-looking zero.
    const orvex::LaueMerge& m = a.merge[c];
    // The names are ten-character texts, blank-padded after the name.
    std::string name(LAUE_CLASSES[c].name);
    // The longest name, -3m(rhomb), fills the ten characters exactly; the shorter ones are padded
    // to stay flush left.
    name.resize(10, ' ');
    lines.push_back(m.nind == 0 ? fortio::formatted(none, name)
                                : fortio::formatted(row, name, double(m.rint), double(m.r1), m.nobs, m.nind));
  }
  lines.emplace_back();
  lines.push_back(" Highest diffraction symmetry compatible with cell metrics = " +
                  std::string(LAUE_CLASSES[a.chosen].name));
  if (a.weak_data)
    lines.emplace_back(" (weak data: its R(merge) is above the tolerance, but its R1 is within 25 % of the R1 of -1)");
  lines.emplace_back();
  return lines;
}

}  // namespace hkl
