// The SHELXS-97 control panel and the instruction file it writes.
#include "orvex/solve/shelxs_panel.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dlgkit/dlgkit.hpp"
#include "fortio/edit.hpp"
#include "fortio/error.hpp"
#include "fortio/list_read.hpp"
#include "fortio/lines.hpp"
#include "fortio/record.hpp"
#include "orvex/core/card_fields.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/shelx_instructions.hpp"
#include "orvex/model/ins_from_crystal_data.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/hklf_card.hpp"
#include "orvex/symmetry/hklf_reading.hpp"
#include "xtalmath/dispersion.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "orvex/solve/run_parameters.hpp"
#include "syskit/atomic_file.hpp"
#include "xtalmath/continued_cards.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

ShelxsPanelState SHELXS_PANEL_STATE;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t card_length = 80;

// A line as the card reader sees it: cut or blank-padded to 80 characters.
std::string card80(std::string_view line) {
  std::string s(line.substr(0, std::min(line.size(), card_length)));
  s.resize(card_length, ' ');
  return s;
}

void upcase_first_four(std::string& card) {
  for (std::size_t i = 0; i < 4 && i < card.size(); ++i)
    if (card[i] >= 'a' && card[i] <= 'z') card[i] = static_cast<char>(card[i] - 'a' + 'A');
}

char last_non_blank(std::string_view s) {
  const auto pos = s.find_last_not_of(' ');
  return pos == std::string_view::npos ? ' ' : s[pos];
}

// DISP with them: at a wavelength off the tube lines its f', f'' and mu are the scattering types' there.
constexpr std::array<std::string_view, 8> copied_cards{"TITL", "CELL", "LATT", "SYMM", "SFAC", "DISP", "UNIT", "ZERR"};

// A failure of the panel: each shows its message and leaves no instruction file.
struct PanelFailure {
  std::string message;
};

// The new instruction file cannot be made or put in place: the message names it, since the project's
// own instruction file may read perfectly well.
PanelFailure cannot_write(const std::string& target, const std::exception& e) {
  return PanelFailure{"Cannot write the INS file " + fs::path(target).filename().string() + "%nl" + e.what()};
}

// The wavelength and the six cell parameters of a CELL card of seven numbers; none for a card of another form.
std::optional<std::array<double, 7>> cell_card_numbers(std::string_view card) {
  std::array<double, 7> v{};
  try {
    if (fortio::read_list(card.substr(std::min<std::size_t>(4, card.size())), v[0], v[1], v[2], v[3], v[4], v[5],
                          v[6]) != v.size())
      return std::nullopt;
  } catch (const fortio::Error&) {
    return std::nullopt;
  }
  return v;
}

// Why a CELL card of seven numbers gives no cell or no wavelength, in the words of every reader of such a
// card (which name the file and the line); empty for a card the solver can take. The panel does not hand
// such a card on. A card of another form is left to the solver's own messages.
std::string cell_card_fault(std::string_view card, const std::string& file, long line) {
  const std::optional<std::array<double, 7>> v = cell_card_numbers(card);
  if (!v) return {};
  const std::array<double, 7>& c = *v;
  return xtalmath::cell_card_fault(c[0], {c[1], c[2], c[3], c[4], c[5], c[6]}, {"the CELL card", file, line});
}

std::string card(std::string_view keyword, const auto& fill) {
  std::string line;
  fortio::Record r(line);
  r << fortio::lit(keyword) << fortio::lit("  ");
  fill(r);
  return line;
}

void write_line(syskit::AtomicWriter& out, std::string_view line) {
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.put('\n');
}

// Reads the project's instruction file line by line; a read error becomes "Error in INS file".
class InsReader {
 public:
  explicit InsReader(const std::string& path) : name_(literal_text(fs::path(path).filename().string())) {
    try {
      reader_ = std::make_unique<fortio::LineReader>(path);
    } catch (const std::exception&) {
      throw PanelFailure{"Cannot open INS file " + name_};
    }
  }
  std::optional<std::string> next(bool errors_end_the_file = false) {
    if (held_) {
      ++line_;
      return std::exchange(held_, std::nullopt);
    }
    std::string_view line;
    ++line_;
    try {
      if (!reader_->next(line)) return std::nullopt;
    } catch (const std::exception&) {
      if (errors_end_the_file) return std::nullopt;
      throw PanelFailure{"Error in INS file " + where()};
    }
    return card80(line);
  }
  // The file's name, for messages (its characters shown as they are).
  const std::string& name() const { return name_; }
  // The file and the line last read, for messages.
  std::string where() const { return name_ + ", line " + std::to_string(line_); }
  long line() const { return line_; }
  // The next line where the card whose line `last` was read last goes on over it, as every reader of the suite
  // takes continued cards: the first continuation line whatever it holds, a further one where it begins with a
  // blank or a tab (a line that begins in column 1 is a card of its own, read by the next call).
  std::optional<std::string> continuation(std::string_view last, bool first, bool errors_end_the_file = false) {
    if (!ends_continued(last)) return std::nullopt;
    auto line = next(errors_end_the_file);
    if (line && !continues_card(*line, first)) {
      held_ = std::move(line);
      --line_;
      return std::nullopt;
    }
    return line;
  }

 private:
  std::string name_;
  long line_ = 0;
  std::optional<std::string> held_;
  std::unique_ptr<fortio::LineReader> reader_;
};

// Why a copied card that takes numbers (UNIT, ZERR, DISP after its element, HKLF) cannot be taken, in the
// words of orvex32's reader: the file, the line and the field ("sucrose.ins, line 7: 2x is not a number
// (field 3 of the UNIT card)"); empty for a card the solver can read. The fields of a continuation line
// are counted on that line.
std::string numbers_card_fault(std::string_view keyword, std::string_view fields_text, const std::string& where,
                               bool continuation = false) {
  if (keyword != "UNIT" && keyword != "ZERR" && keyword != "DISP" && keyword != "HKLF") return {};
  std::vector<double> numbers;
  int field = 0;
  // A "=" glued to the last number is no mark: that field is no number.
  const std::vector<std::string_view> fields = card_fields(without_continuation(fields_text));
  for (const std::string_view text : fields) {
    ++field;
    if (keyword == "DISP" && field == 1 && !continuation) continue;  // the element
    double v = 0;
    if (!card_number(text, v))
      return where + ": " + std::string(text) + " is not a number (field " + std::to_string(field) + " of the " +
             (continuation ? "continuation line of the " : "") + std::string(keyword) + " card)";
    numbers.push_back(v);
  }
  if (keyword == "DISP" && !continuation && !ends_continued(fields_text)) {
    if (const std::string fault =
            disp_card_fault(fields.empty() ? std::string_view() : fields[0], static_cast<int>(numbers.size()));
        !fault.empty())
      return where + ": " + fault;
  }
  if (keyword == "DISP" && !continuation && numbers.size() >= 2) {
    if (numbers.size() >= 3 && numbers[2] < 0) return where + ": the DISP card gives mu below 0 barns";
    if (const std::string fault =
            xtalmath::dispersion_fault(numbers[0], numbers[1], numbers.size() >= 3 ? numbers[2] : -1);
        !fault.empty())
      return where + ": " + fault + " (the DISP card)";
  }
  return {};
}

// The wavelength of a CELL card the panel has judged; 0 when it does not read.
double card_wavelength(std::string_view card) {
  double w = 0;
  try {
    fortio::read_list(card.substr(std::min<std::size_t>(4, card.size())), w);
  } catch (const fortio::Error&) {
    return 0;
  }
  return w;
}

// An element symbol as the tables spell it: "CL" and "cl" are "Cl".
std::string element_symbol(std::string_view field) {
  std::string s(field.substr(0, std::min<std::size_t>(2, field.size())));
  if (!s.empty() && s[0] == '$') s.erase(0, 1);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<char>(i == 0 ? std::toupper(static_cast<unsigned char>(s[i]))
                                    : std::tolower(static_cast<unsigned char>(s[i])));
  if (s.size() == 2 && !std::isalpha(static_cast<unsigned char>(s[1]))) s.resize(1);
  return s;
}

// The DISP cards the solver needs off the tube lines: its own table holds f', f'' and mu at the Cu, Mo and
// Ag lines alone, and at any other wavelength it would take the absorption of the nearest of them. Where the
// project's file gives no DISP card for an element of its SFAC cards (short form; H excepted, as the crystal
// data write them), one from the suite's tables at the CELL card's wavelength goes before UNIT.
struct DispersionCards {
  double wavelength = 0;
  std::vector<std::string> elements, given;
  bool written = false;

  static std::vector<std::string> fields(std::string_view text) {
    std::vector<std::string> out;
    for (const std::string_view field : card_fields(text)) out.emplace_back(field);
    return out;
  }
  // An SFAC or DISP card, its lines joined without their continuation marks.
  void note(std::string_view card) {
    const std::vector<std::string> f = fields(card.substr(std::min<std::size_t>(4, card.size())));
    if (f.empty()) return;
    if (card.substr(0, 4) == "DISP") {
      given.push_back(element_symbol(f[0]));
      return;
    }
    // The long form names one element with its own f', f'' and mu.
    if (std::any_of(f.begin(), f.end(),
                    [](const std::string& x) { return std::isdigit(static_cast<unsigned char>(x[0])); }))
      return;
    for (const std::string& e : f) elements.push_back(element_symbol(e));
  }
  // The cards due before the first UNIT card; none once they are given, at a tube line or without a wavelength.
  std::vector<std::string> missing() {
    std::vector<std::string> cards;
    if (written || !(wavelength > 0) || standard_wavelength(wavelength)) return cards;
    written = true;
    for (const std::string& e : elements)
      if (e != "H" && std::find(given.begin(), given.end(), e) == given.end())
        cards.push_back(disp_card(e, wavelength));
    return cards;
  }
  void write_missing(syskit::AtomicWriter& out) {
    for (const std::string& card : missing()) write_line(out, card);
  }
};

// Where the project's HKLF matrix takes a record of the reflection file past the limiting sphere of the CELL
// card's wavelength (a matrix of tens), the solver would run on the few records left and end in nonsense: the
// first such record is named with the card and the CELL card, in the words of every step that meets one. ""
// where none is, the card has no matrix, or the cell or the file cannot be read (the solver says so itself).
std::string reflections_beyond_reach(const std::string& reflection_file, const InstructionHklf& card,
                                     std::string_view cell, const std::string& cell_place) {
  const std::optional<std::array<double, 7>> numbers = cell_card_numbers(cell);
  if (reflection_file.empty() || !card.transforms() || !numbers) return {};
  const std::array<double, 7>& v = *numbers;
  const xtalmath::UnitCell unit_cell(v[1], v[2], v[3], v[4], v[5], v[6]);
  try {
    HklReadOptions options;
    options.tell = false;
    HklRecordReader in(fs::path(reflection_file), options);
    const std::string name = fs::path(reflection_file).filename().string();
    for (HklRecord r; in.next(r) == HklLine::record;) {
      const std::array<double, 3> t = card.settings.transformed(r.h, r.k, r.l);
      if ((t[0] == 0 && t[1] == 0 && t[2] == 0) || !beyond_limiting_sphere(unit_cell, v[0], t)) continue;
      const ReflectionBeyondReach beyond{{r.h, r.k, r.l},
                                         1 / std::sqrt(unit_cell.inverse_d2(t[0], t[1], t[2])),
                                         name + ", line " + std::to_string(in.line_number()),
                                         v[0],
                                         cell_place};
      return impossible_theta_text(beyond, ThroughHklfCard{t, card.file + ", line " + std::to_string(card.line)});
    }
  } catch (const std::exception&) {
    return {};
  }
  return {};
}

void panel_field_real(std::string_view label, int label_width, int style, double& v, int width, double step, double lo,
                      double hi) {
  dlgkit::OVXWRITESTRINGW(label, label_width, style);
  dlgkit::OVXEDITREALEXW(v, width, step, lo, hi);
}
void panel_field_int(std::string_view label, int label_width, int style, int& v, int width, int step, int lo, int hi) {
  dlgkit::OVXWRITESTRINGW(label, label_width, style);
  dlgkit::OVXEDITINTEGEREXW(v, width, step, lo, hi);
}

// One page: its framed boxes, one labelled field per row, completed without being shown.
template <typename Fill>
void build_page(int& handle, std::string_view caption, Fill fill) {
  int result = 0;
  int ctl = 0;
  dlgkit::OVXCREATEPROPSHEETW(handle);
  dlgkit::OVXOPENDIALOGBOXW(caption);
  fill();
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
}

constexpr int page_label = 8;
constexpr int page_edit = 7;

void row_real(std::string_view label, double& v, double step, double lo, double hi, bool last = false) {
  panel_field_real(label, page_label, 0, v, page_edit, step, lo, hi);
  if (!last) dlgkit::OVXNEWLINEW();
}
void row_int(std::string_view label, int& v, int step, int lo, int hi, bool last = false) {
  panel_field_int(label, page_label, 0, v, page_edit, step, lo, hi);
  if (!last) dlgkit::OVXNEWLINEW();
}

void centred_note(std::string_view text) {
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXCENTERW();
  dlgkit::OVXTEXTW(text);
}

}  // namespace

bool is_shelxs_instruction_name(std::string_view first_four) {
  return std::find(shelxl_instruction_names.begin(), shelxl_instruction_names.end(), first_four) !=
         shelxl_instruction_names.end();
}

std::string with_dispersion_cards(std::string_view instructions) {
  std::string out;
  DispersionCards dispersion;
  bool cell = false;
  const std::vector<std::string_view> lines = xtalmath::split_lines(instructions);
  // Card by card: the continuation lines of an SFAC card name elements too, however many there are.
  for (std::size_t i = 0, last = 0; i < lines.size(); i = last + 1) {
    last = last_card_line(lines, i);
    std::string card = joined_card(lines, i, last);
    upcase_first_four(card);
    const std::string_view key = std::string_view(card).substr(0, std::min<std::size_t>(4, card.size()));
    if (key == "CELL" && !cell) {
      dispersion.wavelength = card_wavelength(card);
      cell = true;
    }
    if (key == "UNIT")
      for (const std::string& d : dispersion.missing()) out += d + '\n';
    if (key == "SFAC" || key == "DISP") dispersion.note(card);
    for (std::size_t k = i; k <= last; ++k) out += std::string(lines[k]) + '\n';
  }
  return out;
}

std::vector<std::string> shelxs_panel_cards(const ShelxsPanelState& p) {
  using fortio::F;
  using fortio::I;
  std::vector<std::string> cards;
  cards.push_back(card("OMIT", [&](fortio::Record& r) { r << F(10, 2) << p.omit_s << p.omit_2theta; }));
  cards.push_back(card("ESEL", [&](fortio::Record& r) {
    r << F(10, 3) << p.esel_emin << p.esel_emax << p.esel_delu << p.esel_renorm << I(10) << p.esel_axis;
  }));
  switch (p.page) {
  case 1:
    if (p.tref_ne == 0) {
      cards.emplace_back("TREF");
    } else {
      cards.push_back(card("INIT", [&](fortio::Record& r) {
        r << I(10) << p.init_nn << p.init_nf << F(10, 2) << p.init_splus << p.init_sminus << p.init_wr;
      }));
      cards.push_back(card("PHAN", [&](fortio::Record& r) {
        r << I(10) << p.phan_steps << F(10, 2) << p.phan_cool << p.phan_boltz << I(10) << p.phan_ns << p.phan_mtpr
          << p.phan_mnqr;
      }));
      cards.push_back(card("TREF", [&](fortio::Record& r) {
        r << I(10) << p.tref_np << p.tref_ne << F(10, 2) << p.tref_kapscal << I(10) << p.tref_ntan << F(10, 2)
          << p.tref_wn;
      }));
    }
    break;
  case 2:
    if (p.patt_nv == 0)
      cards.emplace_back("PATT");
    else
      cards.push_back(card("PATT", [&](fortio::Record& r) {
        r << I(10) << p.patt_nv << F(10, 3) << p.patt_dmin << p.patt_resl << I(10) << p.patt_nsup << F(10, 1)
          << p.patt_zmin << I(10) << p.patt_maxat;
      }));
    break;
  case 3:
    if (p.texp_na == 0)
      cards.emplace_back("TEXP");
    else
      cards.push_back(
          card("TEXP", [&](fortio::Record& r) { r << I(10) << p.texp_na << p.texp_nh << F(10, 2) << p.texp_ek; }));
    break;
  default: cards.clear();
  }
  return cards;
}

int F_SXS1() {
  auto& p = SHELXS_PANEL_STATE;
  p.page = winkit::CLEARWININFO("SHEET_NO");
  if (p.page >= 1 && p.page <= 3) p.job_text = p.descriptions[static_cast<std::size_t>(p.page - 1)];
  winkit::WINDOWUPDATECHAR(p.job_text);
  return 2;
}

int F_SHELXSPAGE1() {
  auto& p = SHELXS_PANEL_STATE;
  build_page(PROPERTY_PAGE_IDS[0], "DIRECT", [&] {
    dlgkit::OVXOPENBOXW("named", "TREF");
    row_int("np", p.tref_np, 50, 0, 5000);
    row_int("nE", p.tref_ne, 50, 0, 2000);
    row_real("kapscal", p.tref_kapscal, 0.001, 0, 100);
    row_int("ntan", p.tref_ntan, 10, 1, 1000);
    row_real("wn", p.tref_wn, 0.1, -2, 2, true);
    dlgkit::OVXCLOSEBOXW();
    centred_note("Default TREF settings will be used");
    dlgkit::OVXNEWLINEW();
    dlgkit::OVXOPENBOXW("named", "INIT");
    row_int("nn", p.init_nn, 10, 0, 5000);
    row_int("nf", p.init_nf, 1, 1, 16);
    row_real("s+", p.init_splus, 0.1, 0, 1);
    row_real("s-", p.init_sminus, 0.1, 0, 1);
    row_real("wr", p.init_wr, 0.1, 0, 1, true);
    dlgkit::OVXCLOSEBOXW();
    dlgkit::OVXOPENBOXW("named", "PHAN");
    row_int("steps", p.phan_steps, 1, 1, 5000);
    row_real("cool", p.phan_cool, 0.1, 0, 100);
    row_real("Boltz", p.phan_boltz, 0.1, 0, 1);
    row_int("ns", p.phan_ns, 10, 0, 2000);
    row_int("mtpr", p.phan_mtpr, 10, 1, 1000);
    row_int("mnqr", p.phan_mnqr, 10, 1, 1000, true);
    dlgkit::OVXCLOSEBOXW();
  });
  return 0;
}

int F_SHELXSPAGE2() {
  auto& p = SHELXS_PANEL_STATE;
  build_page(PROPERTY_PAGE_IDS[1], "PATTERSON", [&] {
    dlgkit::OVXOPENBOXW("named", "PATT");
    row_int("nv", p.patt_nv, 1, -200, 200);
    row_real("dmin", p.patt_dmin, 0.1, -100, 100);
    row_real("resl", p.patt_resl, 0.1, 0, 100);
    row_int("Nsup", p.patt_nsup, 1, 0, 2000);
    row_real("Zmin", p.patt_zmin, 1.0, 1, 100);
    row_int("maxat", p.patt_maxat, 1, 1, 1000, true);
    dlgkit::OVXCLOSEBOXW();
    centred_note("Default PATT settings will be used");
  });
  return 0;
}

int F_SHELXSPAGE3() {
  auto& p = SHELXS_PANEL_STATE;
  build_page(PROPERTY_PAGE_IDS[2], "EXPAND", [&] {
    dlgkit::OVXOPENBOXW("named", "TEXP");
    row_int("na", p.texp_na, 1, 0, 3);
    row_int("nH", p.texp_nh, 1, 0, 3);
    row_real("Ek", p.texp_ek, 0.1, 0, 10, true);
    dlgkit::OVXCLOSEBOXW();
    centred_note("Default TEXP settings will be used");
  });
  return 0;
}

std::optional<std::string> refused_panel_number(const ShelxsPanelState& p) {
  struct Field {
    const char* card;
    const char* name;
    double value;
  };
  const Field fields[] = {{"OMIT", "Sigma threshold", p.omit_s},
                          {"OMIT", "2-theta maximum", p.omit_2theta},
                          {"ESEL", "E-min", p.esel_emin},
                          {"ESEL", "E-max", p.esel_emax},
                          {"ESEL", "delta-U", p.esel_delu},
                          {"ESEL", "renorm", p.esel_renorm},
                          {"TREF", "kapscal", p.tref_kapscal},
                          {"TREF", "wn", p.tref_wn},
                          {"INIT", "s+", p.init_splus},
                          {"INIT", "s-", p.init_sminus},
                          {"INIT", "wr", p.init_wr},
                          {"PHAN", "cool", p.phan_cool},
                          {"PHAN", "Boltz", p.phan_boltz},
                          {"PATT", "dmin", p.patt_dmin},
                          {"PATT", "resl", p.patt_resl},
                          {"PATT", "Zmin", p.patt_zmin},
                          {"TEXP", "Ek", p.texp_ek}};
  // A value preset from a listing that printed no number, or one no card column can carry.
  for (const Field& f : fields)
    if (!(std::fabs(f.value) < 1e6))
      return "The " + std::string(f.name) + " of " + f.card + " is no number the solver can use.";
  if (!(p.esel_delu >= 0 && p.esel_delu <= LARGEST_ESEL_DELTA_U)) {
    std::ostringstream text;
    text << "The delta-U of ESEL must lie between 0 and " << LARGEST_ESEL_DELTA_U
         << " A^2: a larger one makes the E values overflow.";
    return text.str();
  }
  return std::nullopt;
}

std::optional<std::string> write_shelxs_instructions(const std::string& project_ins, const std::string& target,
                                                     const ShelxsPanelState& state,
                                                     const std::string& reflection_file) {
  if (auto refusal = refused_panel_number(state)) return refusal;
  try {
    InsReader project(project_ins);
    std::unique_ptr<syskit::AtomicWriter> out;
    try {
      out = std::make_unique<syskit::AtomicWriter>(target);
    } catch (const std::exception& e) {
      throw cannot_write(target, e);
    }

    std::string hklf, cell_card, cell_place;
    std::optional<InstructionHklf> hklf_card_read;
    bool cell = false;
    DispersionCards dispersion;
    for (auto line = project.next(); line; line = project.next()) {
      upcase_first_four(*line);
      for (const std::string_view keyword : copied_cards) {
        if (std::string_view(*line).substr(0, 4) != keyword) continue;
        if (keyword == "CELL") {
          if (const std::string fault = cell_card_fault(*line, project.name(), project.line()); !fault.empty())
            throw PanelFailure{fault};  // the name in it is literal text already
          if (!cell) {
            dispersion.wavelength = card_wavelength(*line);
            cell_card = *line;
            cell_place = project.where();
          }
        }
        // A card the solver would refuse is named as the user wrote it, in the project's file: each of its
        // lines, over as many as it goes on (a UNIT or SFAC card of many types takes three and more).
        const auto judge = [&](std::string_view text, bool continuation) {
          const std::string where = project.where();
          std::string fault = numbers_card_fault(keyword, continuation ? text : text.substr(4), where, continuation);
          if (fault.empty()) fault = xtalmath::glued_mark_fault(keyword, text, where);
          if (!fault.empty()) throw PanelFailure{fault + ": no SHELXS-97 instruction file is written"};
        };
        judge(*line, false);
        std::vector<std::string> lines{*line};
        for (bool first = true;; first = false) {
          auto next = project.continuation(lines.back(), first);
          if (!next) break;
          judge(*next, true);
          lines.push_back(std::move(*next));
        }
        cell = cell || keyword == "CELL";
        if (keyword == "UNIT") dispersion.write_missing(*out);
        for (const std::string& l : lines) write_line(*out, l);
        if (keyword == "SFAC" || keyword == "DISP") dispersion.note(joined_card(lines, 0, lines.size() - 1));
      }
      if (std::string_view(*line).substr(0, 4) == "HKLF") {
        if (const std::string fault = numbers_card_fault("HKLF", std::string_view(*line).substr(4), project.where());
            !fault.empty())
          throw PanelFailure{fault + ": no SHELXS-97 instruction file is written"};
        // The card with every continuation line, as the solver reads it, read at its line of the file.
        const long hklf_line = project.line();
        hklf = *line;
        for (bool first = true;; first = false) {
          auto next = project.continuation(std::string_view(hklf).substr(hklf.rfind('\n') + 1), first);
          if (!next) break;
          if (const std::string fault = numbers_card_fault("HKLF", *next, project.where(), true); !fault.empty())
            throw PanelFailure{fault + ": no SHELXS-97 instruction file is written"};
          hklf += "\n" + *next;
        }
        const InstructionHklfReading card =
            hklf_card_of_text(std::string(static_cast<std::size_t>(hklf_line - 1), '\n') + hklf, project.name());
        if (!card.ok()) throw PanelFailure{card.fault + ": no SHELXS-97 instruction file is written"};
        hklf_card_read = card.card;
      }
    }
    // Without a cell the solver could only stop at its first step: the file the user gave is named instead.
    if (!cell) throw PanelFailure{"No CELL card in " + project.name() + ": no SHELXS-97 instruction file is written"};
    if (hklf_card_read) {
      if (const std::string beyond = reflections_beyond_reach(reflection_file, *hklf_card_read, cell_card, cell_place);
          !beyond.empty())
        throw PanelFailure{beyond + ": no SHELXS-97 instruction file is written"};
    }

    const auto cards = shelxs_panel_cards(state);
    if (cards.empty()) throw PanelFailure{"Page number not set"};
    for (const auto& c : cards) write_line(*out, c);

    if (state.page == 3) {
      InsReader again(project_ins);
      // The atoms, each with its continuation lines; an instruction's continuation lines are none.
      for (auto line = again.next(true); line; line = again.next(true)) {
        upcase_first_four(*line);
        const bool atom = last_non_blank(*line) != ' ' && (*line)[0] != 'Q' &&
                          !is_shelxs_instruction_name(std::string_view(*line).substr(0, 4));
        // An atom the solver would read on over the next card is refused as the instructions are.
        const std::vector<std::string_view> fields = card_fields(*line);
        const std::string label = fields.empty() ? std::string() : std::string(fields.front());
        const auto copy = [&](const std::string& text) {
          if (!atom) return;
          if (const std::string fault = xtalmath::glued_mark_fault(label, text, again.where()); !fault.empty())
            throw PanelFailure{fault + ": no SHELXS-97 instruction file is written"};
          write_line(*out, text);
        };
        copy(*line);
        for (bool first = true;; first = false) {
          auto next = again.continuation(*line, first, true);
          if (!next) break;
          *line = std::move(*next);
          copy(*line);
        }
      }
    }

    write_line(*out, hklf.empty() ? card80("HKLF    4") : hklf);
    write_line(*out, "END");
    try {
      out->commit();
    } catch (const std::exception& e) {
      throw cannot_write(target, e);
    }
  } catch (const PanelFailure& failure) {
    return failure.message;
  }
  return std::nullopt;
}

void WRITESHELXSFILE(int& flag) {
  flag = 0;
  const std::string target = FULLPATH("shelxs.ins");
  std::error_code ec;
  if (fs::exists(target, ec)) {
    int answer = 0;
    OVXQUESTIONMESSAGE("Use current SHELXS instruction file ?", answer);
    if (answer == 1) return;
    if (answer != 2) {  // Cancel, or the box closed otherwise: keep the file, do not run
      flag = 1;
      return;
    }
  }

  auto& p = SHELXS_PANEL_STATE;
  p.reset();
  READSHELXSLSTFILE();
  // The panel always opens on its first page with direct methods chosen.
  p.page = 1;
  p.job_text = p.descriptions[0];

  F_SHELXSPAGE1();
  F_SHELXSPAGE2();
  F_SHELXSPAGE3();

  using namespace dlgkit;
  OVXOPENDIALOGBOXW("SHELXS-97 Control Panel");
  OVXOPENBOXW("depressed", "");
  OVXOPENBOXW("named", "OMIT");
  panel_field_real("Sigma threshold", 15, 0, p.omit_s, 4, 0.5, 0, 100);
  OVXNEWLINEW();
  panel_field_real("2-theta maximum", 15, 0, p.omit_2theta, 4, 5.0, 0, 180);
  OVXCLOSEBOXW();
  OVXOPENBOXW("named", "ESEL");
  panel_field_real("E-min", 7, 0, p.esel_emin, 6, 0.1, -100, 100);
  panel_field_real("E-max", 7, 1, p.esel_emax, 6, 0.1, 0, 100);
  OVXNEWLINEW();
  panel_field_real("delta-U", 7, 0, p.esel_delu, 6, 0.001, 0, 100);
  panel_field_real("renorm", 7, 1, p.esel_renorm, 6, 0.1, 0, 1);
  OVXNEWLINEW();
  panel_field_int("axis", 7, 0, p.esel_axis, 6, 1, 0, 3);
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  OVXLOADPROPERTYSHEETSEXW(3, std::span<int>(PROPERTY_PAGE_IDS.data(), 3), [] { return F_SXS1(); });
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("Submitted SHELXS job :"), 22, 0);
  int red = 0, green = 0, blue = 255;
  OVXTEXTCOLORW(red, green, blue);
  OVXWRITESTRINGW(p.job_text, 40, 0);
  OVXTEXTCOLORDEFAULTW();
  OVXCLOSEBOXW();
  int result = 0;
  int ctl = 0;
  OVXCLOSEDIALOGBOXW(1, result, ctl);
  if (result == 2 || result == 0) {
    flag = 1;
    return;
  }

  // The new file is put in place only once it is complete: a failure leaves no half-written
  // instruction file and an earlier shelxs.ins as it was.
  if (const auto failure = write_shelxs_instructions(FILE_NAME_TABLE[file_slot::ins], target, p,
                                                     FILE_NAME_TABLE[file_slot::current_reflection_file])) {
    OVXINFOMESSAGE(*failure);
    flag = 1;
  }
}

}  // namespace orvex
