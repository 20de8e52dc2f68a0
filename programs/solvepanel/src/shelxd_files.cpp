#include "solvepanel/shelxd_files.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "fortio/record.hpp"
#include "fortio/whole_number.hpp"
#include "orvex/core/card_fields.hpp"
#include "orvex/core/project_lock.hpp"
#include "orvex/core/shelx_instructions.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "xtalmath/continued_cards.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/text.hpp"

namespace solvepanel {

namespace fs = std::filesystem;
using fortio::F;
using fortio::I;

namespace {

constexpr std::size_t card_length = 80;
constexpr std::size_t max_symm = 48;
constexpr std::size_t max_sfac_lines = 30;

// Cards that are neither header cards nor atoms. "REM " and "END " keep their blank, so "REMA" is an
// atom name, not a remark.
constexpr std::span<const std::string_view, 112> instructions = orvex::shelx_instruction_names;

std::string card(std::string_view line) { return xtalmath::padded(line, card_length); }

// Lines of a text file as cards: a trailing CR removed, cut or padded to 80 columns.
class CardReader {
 public:
  explicit CardReader(const fs::path& file) : in_(file) {}
  bool is_open() const { return in_.is_open(); }
  bool next(std::string& line) {
    if (held_) {
      line = std::exchange(held_, std::nullopt).value();
      ++line_number_;
      return true;
    }
    std::string raw;
    if (!std::getline(in_, raw)) return false;
    ++line_number_;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    line = card(raw);
    return true;
  }
  // A card with all its continuation lines, one line each.
  bool next_card(std::vector<std::string>& lines) {
    lines.clear();
    std::string line;
    if (!next(line)) return false;
    lines.push_back(line);
    while (orvex::ends_continued(lines.back()) && next(line)) {
      if (!orvex::continues_card(line, lines.size() == 1)) {
        held_ = std::move(line);
        --line_number_;
        break;
      }
      lines.push_back(line);
    }
    return true;
  }
  // The line last read, counted from 1.
  long line_number() const { return line_number_; }

 private:
  std::ifstream in_;
  std::optional<std::string> held_;  // a card's first line, read while looking for a continuation line
  long line_number_ = 0;
};

template <class Lines>
std::string joined_card(const Lines& lines) {
  return orvex::joined_card(lines, 0, lines.size() - 1);
}

// A card kept as given, its lines joined by line breaks (one line for a card that does not go on).
std::string whole_card(const std::vector<std::string>& lines) {
  return xtalmath::card_lines(lines, 0, lines.size() - 1);
}

// The text of a card kept whole, without its continuation marks, to part into fields.
std::string card_text(std::string_view whole) {
  const std::vector<std::string_view> lines = xtalmath::split_lines(whole);
  return lines.empty() ? std::string() : joined_card(lines);
}

struct Fields {
  int n = 0;
  orvex::FieldColumns start{}, width{};
  explicit Fields(std::string_view line) { orvex::PARSE_(line, n, start, width); }
};

bool read_int(std::string_view line, const Fields& f, int i, int& value) {
  int ierr = 0;
  orvex::IFORMT_(line, f.start[static_cast<std::size_t>(i)], f.width[static_cast<std::size_t>(i)], value, ierr, 1);
  return ierr == 0;
}

bool read_real(std::string_view line, const Fields& f, int i, double& value) {
  int ierr = 0;
  orvex::FFORMT_(line, f.start[static_cast<std::size_t>(i)], f.width[static_cast<std::size_t>(i)], value, ierr, 1);
  return ierr == 0;
}

// A text field in `length` characters; a longer field keeps its last characters.
bool read_text(std::string_view line, const Fields& f, int i, std::size_t length, std::string& text) {
  int ierr = 0;
  orvex::AFORMT_(line, f.start[static_cast<std::size_t>(i)], f.width[static_cast<std::size_t>(i)], text, ierr, 1);
  if (ierr != 0) return false;
  text = std::string(xtalmath::trim(text));
  if (text.size() > length) text = text.substr(text.size() - length);
  text.resize(length, ' ');
  return true;
}

// Whether a CELL card gives its wavelength and six numbers, which go to `v`.
bool cell_card_reads(const std::string& line, std::array<double, 7>& v) {
  const std::string rest = line.substr(4);
  const Fields f(rest);
  if (f.n < 7) return false;
  for (int i = 0; i < 7; ++i)
    if (!read_real(rest, f, i, v[static_cast<std::size_t>(i)]) || !std::isfinite(v[static_cast<std::size_t>(i)]))
      return false;
  return true;
}

// The cards of the project file `file` up to its HKLF card, sorted into the model; the line of a CELL card
// that does not read goes to `bad_cell_line`, and why one that reads gives no cell or no wavelength to
// `cell_fault`, in the words of every reader of the card.
void read_project(CardReader& in, SxdSettings& settings, SxdModel& model, long& bad_cell_line, std::string& cell_fault,
                  const std::string& file) {
  // Each card is taken whole, over as many continuation lines as it has: a UNIT or SFAC card of many types
  // goes on over three lines and more.
  std::vector<std::string> lines;
  while (in.next_card(lines)) {
    const std::string& line = lines.front();
    const std::string key = xtalmath::upper(line.substr(0, 4));
    // The header cards are kept whole, over every continuation line, and read whole.
    if (key == "TITL") {
      model.titl = whole_card(lines);
    } else if (key == "CELL") {
      model.cell = whole_card(lines);
      std::array<double, 7> v{};
      const long cell_line = in.line_number() - static_cast<long>(lines.size()) + 1;
      bad_cell_line = cell_card_reads(joined_card(lines), v) ? 0 : cell_line;
      cell_fault = bad_cell_line > 0 ? std::string()
                                     : xtalmath::cell_card_fault(v[0], {v[1], v[2], v[3], v[4], v[5], v[6]},
                                                                 {"the CELL card", file, cell_line});
    } else if (key == "ZERR") {
      model.zerr = whole_card(lines);
    } else if (key == "LATT") {
      model.latt = whole_card(lines);
    } else if (key == "SYMM") {
      if (model.symm.size() < max_symm) model.symm.push_back(whole_card(lines));
    } else if (key == "SFAC") {
      SXD_SFAC(joined_card(lines), model);
      for (const std::string& l : lines)
        if (model.sfac.size() < max_sfac_lines) model.sfac.push_back(l);
    } else if (key == "UNIT") {
      // More types than one card of 80 columns holds counts for go on on the card's continuation lines, or
      // on the next UNIT card.
      model.unit = line;
      model.unit_cards.insert(model.unit_cards.end(), lines.begin(), lines.end());
      SXD_UNIT(settings, model);
    } else if (key == "HKLF") {
      const std::string rest = joined_card(lines).substr(4);
      const Fields f(rest);
      int code = 0;
      if (f.n < 1 || !read_int(rest, f, 0, code)) continue;
      settings.hklf = code == 3 || code == 4 ? code : 4;
      model.hklf_card.clear();
      for (const std::string& l : lines)
        model.hklf_card += (model.hklf_card.empty() ? "" : "\n") + std::string(xtalmath::trim_right(l));
      return;
    } else if (std::find(instructions.begin(), instructions.end(), key) == instructions.end()) {
      if (std::string atom = atom_line(line); !atom.empty()) model.atoms.push_back(std::move(atom));
    }
  }
}

void read_coordinate_file(SxdSettings& settings, SxdModel& model, const fs::path& folder) {
  model.atoms.clear();
  const std::string name(xtalmath::trim(settings.shelx_coordinate_file));
  if (name.empty()) return;
  CardReader in(folder / name);
  if (!in.is_open()) return;
  std::vector<std::string> lines;
  while (in.next_card(lines))
    if (std::string atom = atom_line(lines.front()); !atom.empty()) model.atoms.push_back(std::move(atom));
}

// The ATOM and HETATM records of the PDB file, upper-cased, as 80-column lines.
std::vector<std::string> pdb_atoms(const SxdSettings& settings, const fs::path& folder) {
  std::vector<std::string> lines;
  const std::string name(xtalmath::trim(settings.pdb_coordinate_file));
  if (name.empty()) return lines;
  CardReader in(folder / name);
  std::string line;
  while (in.is_open() && in.next(line)) {
    line = xtalmath::upper(line);
    if (line.compare(0, 4, "ATOM") == 0 || line.compare(0, 6, "HETATM") == 0) lines.push_back(line);
  }
  return lines;
}

// The lines of shelxd.ins are built in memory and written whole.
class InsText {
 public:
  void line(std::string_view text) {
    text_.append(text);
    text_ += '\n';
  }
  // A card kept whole (its lines parted by line breaks), each line as an 80-column card; a card never
  // read gives one blank card.
  void card_lines(std::string_view whole) {
    const std::vector<std::string_view> lines = xtalmath::split_lines(whole);
    if (lines.empty()) line(solvepanel::card({}));
    for (const std::string_view l : lines) line(solvepanel::card(l));
  }
  fortio::Record card(std::string_view keyword) {
    pending_.clear();
    fortio::Record r(pending_);
    r << fortio::A() << keyword << "  ";
    return r;
  }
  void end_card() {
    line(pending_);
    pending_.clear();
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_, pending_;
};

void write_find_group(InsText& ins, const SxdSettings& s) {
  if (s.FIND_na > 0) {
    ins.card("FIND") << I(6) << s.FIND_na << s.FIND_ncy;
    ins.end_card();
  }
  if (s.skip_top_peak == 1) {
    ins.card("SKIP") << F(8, 2) << s.SKIP_min2;
    ins.end_card();
  }
  if (s.random_omit_weeding == 1) {
    ins.card("WEED") << F(8, 2) << s.WEED_fr;
    ins.end_card();
  }
}

void write_plop(InsText& ins, const SxdSettings& s) {
  auto r = ins.card("PLOP");
  r << I(6);
  for (int i = 0; i < s.plop_count; ++i) r << s.plop[static_cast<std::size_t>(i)];
  ins.end_card();
}

void write_mind(InsText& ins, const SxdSettings& s, bool patfom_sign) {
  const double mdis = patfom_sign && s.calculated_patfom == 1 ? -s.MIND_mdis : s.MIND_mdis;
  ins.card("MIND") << F(8, 2) << mdis << s.MIND_mdeq;
  ins.end_card();
}

void write_ntpr(InsText& ins, const SxdSettings& s) {
  if (s.NTPR == 100) return;
  ins.card("NTPR") << I(6) << s.NTPR;
  ins.end_card();
}

// An edited PLOP text replaces the values when every field of it is a positive whole number.
void take_plop_text(SxdSettings& s) {
  const Fields f(s.plop_text);
  if (f.n < 1 || f.n > max_plop_values) return;
  std::array<int, max_plop_values> values{};
  for (int i = 0; i < f.n; ++i) {
    if (!read_int(s.plop_text, f, i, values[static_cast<std::size_t>(i)]) || values[static_cast<std::size_t>(i)] <= 0)
      return;
  }
  s.plop = values;
  s.plop_count = f.n;
}

}  // namespace

int SxdSettings::method() const {
  for (int i = 0; i < 4; ++i)
    if (starting_model[static_cast<std::size_t>(i)] == 1) return i;
  return expand;
}

void SXD_INIT(SxdSettings& settings, SxdModel& model) {
  std::string id = std::move(settings.project_id);
  settings = SxdSettings{};
  settings.project_id = std::move(id);
  settings.plop_text = plop_text_of(settings);
  model = SxdModel{};
}

void SXD_SFAC(std::string_view line, SxdModel& model) {
  const std::string rest(line.substr(std::min<std::size_t>(4, line.size())));
  const Fields f(rest);
  // An element with its scattering factors (the second field a number) names one element, a list of
  // symbols as many as it gives.
  const auto number = [&](int i) {
    const std::string_view field =
        std::string_view(rest).substr(static_cast<std::size_t>(f.start[static_cast<std::size_t>(i)] - 1),
                                      static_cast<std::size_t>(f.width[static_cast<std::size_t>(i)]));
    double value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    return ec == std::errc{} && end == field.data() + field.size();
  };
  if (f.n >= 2 && number(1)) {
    std::string word;
    if (!read_text(rest, f, 0, 4, word)) return;
    word = xtalmath::upper(word);
    if (word[0] == '$') word = word.substr(1) + ' ';
    const bool two = word[1] >= 'A' && word[1] <= 'Z';
    model.elements.push_back(two ? word.substr(0, 2) : word.substr(0, 1) + ' ');
    return;
  }
  for (int i = 0; i < f.n; ++i) {
    std::string word;
    if (read_text(rest, f, i, 4, word)) model.elements.push_back(word.substr(0, 2));
  }
}

void SXD_UNIT(SxdSettings& settings, SxdModel& model) {
  int h = 0;
  for (std::size_t i = 0; i < model.elements.size(); ++i)
    if (model.elements[i] == "H ") h = static_cast<int>(i) + 1;
  double z = 1.0;
  const std::string zerr_text = card_text(model.zerr);
  const Fields zerr(zerr_text);
  // Without a usable Z (no ZERR card, an unreadable or non-positive number) the cell counts as one.
  if (zerr.n < 2 || !read_real(zerr_text, zerr, 1, z) || z <= 0.0) z = 1.0;
  // Summed and divided in reals: UNIT counts near an int's largest add up beyond it, and a Z of 1e-300 gives
  // atoms beyond any int, which are taken as none. The counts go on over every UNIT card, type by type, and
  // over each card's continuation lines.
  double total = 0;
  int type = 0;
  const std::vector<std::string> lines =
      model.unit_cards.empty() ? std::vector<std::string>{model.unit} : model.unit_cards;
  for (std::size_t first = 0; first < lines.size(); ++first) {
    const std::size_t last = orvex::last_card_line(lines, first);
    // The wide splitter leaves column 1 out, as the card buffers of the model readers do.
    const std::string card = " " + orvex::joined_card(lines, first, last);
    first = last;
    std::vector<int> start(card.size() / 2 + 2), width(card.size() / 2 + 2);
    int n = 0;
    orvex::split_card_fields(card, n, start, width);
    for (int i = 1; i < n; ++i) {
      int count = 0, ierr = 0;
      orvex::IFORMT_(card, start[static_cast<std::size_t>(i)], width[static_cast<std::size_t>(i)], count, ierr, 1);
      if (++type != h && ierr == 0) total += count;
    }
  }
  model.non_hydrogen_total = fortio::whole_number(total).value_or(0);
  const double first = fortio::whole_number(total / z).value_or(0);
  settings.plop[0] = static_cast<int>(first);
  settings.FIND_na = fortio::whole_number(0.8 * first).value_or(0);
  settings.plop[1] = fortio::whole_number(1.5 * first).value_or(0);
  settings.plop_text = plop_text_of(settings);
}

std::string atom_line(std::string_view card_text) {
  const std::string line = card(card_text);
  const Fields f(line);
  if (f.n < 5) return {};
  std::string name;
  int sfac = 0;
  double x[3] = {};
  if (!read_text(line, f, 0, 8, name) || !read_int(line, f, 1, sfac)) return {};
  for (int i = 0; i < 3; ++i)
    if (!read_real(line, f, i + 2, x[i])) return {};
  std::string out;
  fortio::Record r(out);
  r << fortio::A(8) << name << I(2) << sfac << F(9, 4) << x[0] << x[1] << x[2];
  return xtalmath::padded(out, card_length);
}

std::string plop_text_of(const SxdSettings& settings) {
  std::string out;
  fortio::Record r(out);
  r << I(5);
  for (int i = 0; i < settings.plop_count; ++i) r << settings.plop[static_cast<std::size_t>(i)];
  return xtalmath::padded(out, card_length);
}

void SXD_READINS(int option, SxdSettings& settings, SxdModel& model, const fs::path& folder, std::string* problem) {
  if (option == 1) {
    const std::string id(xtalmath::trim(settings.project_id));
    if (id.empty()) return;
    CardReader in(folder / (id + ".ins"));
    if (!in.is_open()) return;
    long bad_cell_line = 0;
    std::string cell_fault;
    read_project(in, settings, model, bad_cell_line, cell_fault, id + ".ins");
    if (problem && xtalmath::is_blank(model.cell))
      *problem = "No CELL card in " + id + ".ins";
    else if (problem && bad_cell_line > 0)
      *problem = id + ".ins, line " + std::to_string(bad_cell_line) + ": the CELL card cannot be read";
    else if (problem && !cell_fault.empty())
      *problem = cell_fault;
  } else if (option == 2) {
    const fs::path old = folder / "shelxd.ins";
    if (syskit::is_file(old)) {
      try {
        syskit::remove_file(old);
      } catch (const std::exception&) {}
    }
  }
}

bool SXD_WRITEINS(SxdSettings& s, SxdModel& model, const fs::path& folder, std::string* why) {
  const fs::path target = folder / "shelxd.ins";
  const auto give_up = [&] {
    try {
      if (syskit::is_file(target)) syskit::remove_file(target);
    } catch (const std::exception&) {}
    return false;
  };
  take_plop_text(s);
  const int method = s.method();
  if (method == expand && !xtalmath::is_blank(s.shelx_coordinate_file)) read_coordinate_file(s, model, folder);
  if (method == expand && model.atoms.empty()) return give_up();
  if (method != expand && s.FIND_na <= 0) return give_up();
  std::vector<std::string> pdb;
  if (method == rigid_group) {
    pdb = pdb_atoms(s, folder);
    if (pdb.empty()) return give_up();
  }

  InsText ins;
  ins.card_lines(model.titl);
  ins.card_lines(model.cell);
  if (!xtalmath::is_blank(model.zerr)) ins.card_lines(model.zerr);
  if (!xtalmath::is_blank(model.latt)) ins.card_lines(model.latt);
  for (const auto& l : model.symm) ins.card_lines(l);
  for (const auto& l : model.sfac) ins.line(l);
  if (model.unit_cards.empty()) ins.line(card(model.unit));
  for (const auto& l : model.unit_cards) ins.line(card(l));
  if (s.p1_expansion == 1) ins.line("TRIC");
  if (s.SHEL_dmax != 999.99 || s.SHEL_dmin != 0.0) {
    ins.card("SHEL") << F(8, 2) << s.SHEL_dmax << s.SHEL_dmin;
    ins.end_card();
  }
  if (method != expand && s.NTRY > 0) {
    ins.card("NTRY") << I(6) << s.NTRY;
    ins.end_card();
  }
  switch (method) {
  case expand:
    for (const auto& a : model.atoms) ins.line(a);
    write_plop(ins, s);
    if (s.KEEP_nh > 0) {
      ins.card("KEEP") << I(6) << s.KEEP_nh;
      ins.end_card();
    }
    ins.card("PREJ") << I(6) << s.PREJ_maxb << F(6, 2) << s.PREJ_dsp << I(6) << s.PREJ_mf;
    ins.end_card();
    if (s.FRES_res != 3.0) {
      ins.card("FRES") << F(8, 2) << s.FRES_res;
      ins.end_card();
    }
    break;
  case patterson:
    if (s.pats_search[0] == 1)
      ins.card("PATS") << I(6) << s.PATS_np << s.PATS_npt << s.PATS_nf;
    else
      ins.card("PATS") << F(8, 2) << -s.PATS_dis << I(6) << s.PATS_npt << s.PATS_nf;
    ins.end_card();
    ins.card("PSMF") << F(8, 2) << (s.super_sharp == 1 ? -s.PSMF_pres : s.PSMF_pres) << s.PSMF_psfac;
    ins.end_card();
    write_find_group(ins, s);
    write_plop(ins, s);
    write_mind(ins, s, true);
    break;
  case rigid_group:
    ins.card("GROP") << F(8, 2) << (s.grop_search[0] == 1 ? s.GROP_ZZ : -s.GROP_Egr) << I(6)
                     << (s.calculated_cc20 == 1 ? -s.GROP_ngt : s.GROP_ngt) << s.GROP_nor << s.GROP_ntr;
    ins.end_card();
    write_find_group(ins, s);
    write_plop(ins, s);
    write_mind(ins, s, false);
    write_ntpr(ins, s);
    for (const auto& l : pdb) ins.line(l);
    break;
  default:
    write_find_group(ins, s);
    write_plop(ins, s);
    write_mind(ins, s, false);
    write_ntpr(ins, s);
    break;
  }
  if (s.twin != SxdSettings{}.twin) {
    auto r = ins.card("TWIN");
    r << fortio::I(4);
    for (const auto& row : s.twin)
      for (int v : row) r << v;
    ins.end_card();
    ins.card("BASF") << F(8, 2) << s.twin_fraction;
    ins.end_card();
  }
  // The project's card as given where the code stands as chosen: its scale and index matrix say how the
  // reflection file is read.
  // A card of its code alone is written in the panel's layout.
  const std::string hklf_text = card_text(model.hklf_card);
  const std::string given_text = hklf_text.size() > 4 ? hklf_text.substr(4) : std::string();
  const Fields given(given_text);
  int given_code = 0;
  if (given.n >= 2 && read_int(given_text, given, 0, given_code) && given_code == s.hklf) {
    ins.line(model.hklf_card);
  } else {
    ins.card("HKLF") << I(1) << s.hklf;
    ins.end_card();
  }
  ins.line("END");
  try {
    orvex::write_project_file(target, ins.text());
  } catch (const std::exception& e) {
    if (why) *why = e.what();
    return give_up();
  }
  return true;
}

}  // namespace solvepanel
