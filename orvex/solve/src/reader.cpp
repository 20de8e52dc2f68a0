// Phase 1 of the solution program: the instruction reader. Reads shelxs.ins card by card,
// echoes the cards, copies the crystal-data cards to the result file and turns every
// instruction into parameters of SOLVER_DATA or list entries.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <numbers>
#include <optional>
#include <span>
#include <string>

#include "fortio/edit.hpp"
#include "fortio/lines.hpp"
#include "orvex/reflections/hklf_card.hpp"
#include "orvex/solve/operator_words.hpp"
#include "orvex/solve/phases.hpp"
#include "orvex/solve/state.hpp"
#include "reader_internal.hpp"
#include "xtalmath/crystal_cell.hpp"

namespace orvex {

using namespace detail;

namespace {

constexpr double deg = std::numbers::pi / 180.0;

// DISP stands between SFAC and UNIT in the instruction file the crystal data give at any wavelength
// off the tube lines: its f', f'' and mu are the scattering types' at that wavelength.
constexpr std::array<const char*, 47> INSTRUCTION_NAMES = {
    "ZERR", "TITL", "CELL", "LATT", "SYMM", "SFAC", "UNIT", "OMIT", "REM ", "ESEL", "FMAP", "GRID",
    "MOLE", "SPIN", "FRAG", "TREF", "TEXP", "HKLF", "PHAS", "MOVE", "PATT", "END ", "TIME", "PHAN",
    "PSEE", "LIST", "MORE", "FVAR", "SHEL", "VLEN", "WGHT", "    ", "EXTI", "VOID", "AFIX", "SPEC",
    "EQIV", "HFIX", "BASF", "EGEN", "INIT", "PLAN", "TEMP", "SIZE", "XHAB", "SPAG", "DISP"};

int lookup(std::string_view name) {
  for (std::size_t i = 0; i < INSTRUCTION_NAMES.size(); ++i)
    if (name == INSTRUCTION_NAMES[i]) return static_cast<int>(i) + 1;
  return ATOM;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) SXUC_S97(c);
  return r;
}

// One card as the reader sees it: 80 columns, control characters blanked.
struct Card {
  std::string text;   // 80 columns
  int data_end = 80;  // data end before the first "!" (columns 1..data_end)
  int last = 0;       // last non-blank column (0 for a blank card)
  long line = 0;      // of the instruction file
};

// The instruction name of a card: its first one to four characters up to a blank or "!", upper case;
// name_end is where it ends.
std::string card_name(const Card& card, int& name_end) {
  std::string name;
  for (name_end = 0; name_end < 4; ++name_end) {
    char c = card.text[static_cast<std::size_t>(name_end)];
    if (c == ' ' || c == '!') break;
    SXUC_S97(c);
    name += c;
  }
  return name;
}

class Reader {
 public:
  explicit Reader(SolverState& st) : st_(st) {}
  void run();

 private:
  Card read_card();
  // The next card; none at the end of the instruction file.
  std::optional<Card> next_card();
  void echo(const Card& c);
  void to_result(const Card& c);
  void tokenise(const Card& card, int from);
  void numbers_only(bool label);
  std::string card_words() const;
  void store(double value);
  void instruction(const Card& card, int name_end);
  // The cards of instruction() by group; false when the card is not of the group.
  bool crystal_card();
  bool selection_card();
  bool method_card();
  bool output_card();
  // Number i (from 1) of the card being read.
  double number(int i) { return st_.card_number(i); }
  void end_of_input(bool end_card);
  // The steps of end_of_input.
  void vector_defaults();
  int hklf_kind(bool end_card);
  void reflection_count_defaults();
  void map_code(int h);
  void plan_default();
  void hklf_numbers();
  void close_cards(bool end_card);
  void stores_up_to(std::initializer_list<float*> parameters);
  void unit_card();

  [[noreturn]] void fail(std::string_view message) { SXER_S97(st_, message); }

  SolverState& st_;
  ReaderState rs_;
  double hklf_code_ = 0;
  long lines_read_ = 0;  // of the instruction file
  // A card read ahead to see whether it continues the card before (UNIT), and found not to.
  std::optional<Card> held_;
};

Card Reader::read_card() {
  std::optional<Card> c = next_card();
  if (!c) fail("INSTRUCTION FILE ENDS BEFORE HKLF OR END");
  return std::move(*c);
}

std::optional<Card> Reader::next_card() {
  if (held_) {
    std::optional<Card> c = std::move(held_);
    held_.reset();
    return c;
  }
  fortio::LineSource* src = st_.instructions();
  std::string_view line;
  if (!src || !src->next(line)) return std::nullopt;
  ++lines_read_;
  Card c;
  c.line = lines_read_;
  c.text.assign(line.substr(0, std::min<std::size_t>(80, line.size())));
  c.text.resize(80, ' ');
  for (char& ch : c.text)
    if (static_cast<unsigned char>(ch) < ' ') ch = ' ';
  const std::size_t bang = c.text.find('!');
  c.data_end = bang == std::string::npos ? 80 : static_cast<int>(bang);
  const std::size_t last = c.text.find_last_not_of(' ');
  c.last = last == std::string::npos ? 0 : static_cast<int>(last) + 1;
  return c;
}

void Reader::echo(const Card& c) { st_.list(" " + c.text.substr(0, static_cast<std::size_t>(c.last))); }

void Reader::to_result(const Card& c) {
  st_.result(c.text.substr(0, static_cast<std::size_t>(c.last)) + st_.text.line_end);
}

void Reader::store(double value) {
  if (rs_.numbers >= 126) fail("WRONG NUMBER OF PARAMETERS");
  // No parameter of any instruction comes near this; a run of digits that long would leave the word
  // infinite or overflow the integers taken from it.
  if (!(std::fabs(value) < 1e9)) fail("ILLEGAL PARAMETER VALUE");
  ++rs_.numbers;
  st_.card_number(rs_.numbers) = static_cast<float>(value);
}

// Numbers and words of the data part from column `from` (0-based); "=" continues on the next
// card, "/" or the end of the data ends the card. A field is a number as every reader of the suite reads
// one (1e30 included); the fields that are none are kept in rs_.words for the cards that take numbers
// alone to refuse. Within such a field the numbers and the first word are still taken as they come, as
// the cards that hold text among their numbers (EQIV's "1-X") have always been read.
void Reader::tokenise(const Card& card, int from) {
  std::string raw = card.text.substr(0, static_cast<std::size_t>(card.data_end));
  std::string s = upper(raw);
  std::size_t i = static_cast<std::size_t>(from);
  bool labelled = false;
  std::size_t field_end = 0;  // where the field being taken apart ends
  const auto separator = [](char c) { return c == ' ' || c == ',' || c == '=' || c == '/'; };
  for (;;) {
    if (i >= s.size()) return;
    const char c = s[i];
    if (c == ' ' || c == ',') {
      ++i;
      continue;
    }
    if (c == '/') return;
    if (c == '=') {
      Card next = read_card();
      echo(next);
      if (rs_.instruction >= ZERR && rs_.instruction <= REM) to_result(next);
      if (next.text[0] != ' ') fail("BAD CONTINUATION LINE");
      raw = next.text.substr(0, static_cast<std::size_t>(next.data_end));
      s = upper(raw);
      i = 0;
      field_end = 0;
      continue;
    }
    if (i >= field_end) {
      // The start of a field: a number as a whole is taken so.
      field_end = i;
      while (field_end < s.size() && !separator(s[field_end])) ++field_end;
      ++rs_.fields;
      const std::string_view field = std::string_view(s).substr(i, field_end - i);
      double whole = 0;
      if (card_number(field, whole)) {
        store(whole);
        i = field_end;
        continue;
      }
      const bool word = !(is_digit(c) || c == '.' || c == '-' || c == '+');
      // The field in the card's own case, for the words that name it.
      rs_.words.push_back({raw.substr(i, field_end - i), rs_.fields, word});
    }
    const bool signed_number = (c == '-' || c == '+') && i + 1 < s.size() &&
                               (is_digit(s[i + 1]) || (s[i + 1] == '.' && i + 2 < s.size() && is_digit(s[i + 2])));
    if (is_digit(c) || (c == '.' && i + 1 < s.size() && is_digit(s[i + 1])) || signed_number) {
      double sign = 1;
      if (c == '-' || c == '+') {
        sign = c == '-' ? -1 : 1;
        ++i;
      }
      std::size_t j = i;
      bool point = false;
      while (j < s.size() && (is_digit(s[j]) || (s[j] == '.' && !point))) {
        if (s[j] == '.') point = true;
        ++j;
      }
      store(sign * std::strtod(s.substr(i, j - i).c_str(), nullptr));
      i = j;
      continue;
    }
    if (c == '-' || c == '+' || c == '.') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != ',' && s[j] != '=' && s[j] != '/') ++j;
    if (!labelled) {
      rs_.label = s.substr(i, std::min<std::size_t>(4, j - i));
      labelled = true;
    }
    i = j;
  }
}

// "the UNIT card"; "the card" for an atom's.
std::string Reader::card_words() const {
  if (rs_.instruction < 1 || rs_.instruction > static_cast<int>(INSTRUCTION_NAMES.size())) return "the card";
  const std::string_view name = INSTRUCTION_NAMES[static_cast<std::size_t>(rs_.instruction - 1)];
  return "the " + std::string(name.substr(0, name.find_last_not_of(' ') + 1)) + " card";
}

// A card that takes numbers alone (and, where `label`, one word before them: the element of DISP and of
// SFAC's long form) is refused at its first field that is none, named with its place on the card.
void Reader::numbers_only(bool label) {
  for (const CardWord& w : rs_.words) {
    if (label && w.word && w.field == 1) continue;
    fail(w.text + " is not a number (field " + std::to_string(w.field) + " of " + card_words() + ")");
  }
}

// Copies numbers 1..n to the card's parameters in order (at least one value); more numbers
// than parameters is an error.
void Reader::stores_up_to(std::initializer_list<float*> parameters) {
  if (rs_.numbers > static_cast<int>(parameters.size())) fail("WRONG NUMBER OF PARAMETERS");
  const int n = std::max(rs_.numbers, 1);
  for (int i = 0; i < n; ++i) *parameters.begin()[i] = st_.card_number(i + 1);
}

void Reader::run() {
  SolverText& tx = st_.text;
  tx.alphabet = "0123456789.-+XYZ,=/ *Q";
  tx.title.clear();
  tx.hklf_card.clear();
  SolverControl& ctl = st_.ctl;
  ctl.list_pointer(1) = 75;
  ctl.list_pointer(2) = 1;
  ctl.list_pointer(3) = 0;
  ctl.list_pointer(6) = 25;
  ctl.type_count() = 0;
  ctl.list_mode() = 0;
  ctl.result_extras() = 0;

  SXZA_S97(st_.data.ptr(1), 86);
  st_.cell = xtalmath::UnitCell(0, 0, 0, 0, 0, 0);
  st_.clear_parameters();
  st_.esel.emin = 1.2f;
  st_.esel.emax = 5.0f;
  st_.esel.del_u = 0.005f;
  st_.esel.renorm = 0.7f;
  st_.esel.texp_na = -9e9f;
  st_.esel.texp_nh = 0;
  st_.esel.texp_ek = 1.5f;
  st_.fmap.grid_section = st_.fmap.grid_column = st_.fmap.grid_row = -2;
  st_.fmap.grid_section_step = st_.fmap.grid_column_step = st_.fmap.grid_row_step = 2;
  st_.esel.omit_s_half = 2.0f;
  st_.esel.omit_limit = 1.0f;
  st_.fmap.fmap_sections = 28.0f;
  st_.fmap.plan_del1 = 0.5f;
  st_.fmap.plan_del2 = 1.5f;
  st_.placement.move_sign = 1.0f;
  st_.esel.egen_dmin = 15.0f;
  st_.fmap.more_level = 1.0f;
  // The identity is always the first symmetry operator.
  solve::operator_to_words(xtalmath::SymOp::identity(), st_.data.ptr(SolverState::operator_word(1)));

  // The OMIT counter is ready from the start, so OMIT h k l before SFAC is kept too.
  st_.V1(OMIT_COUNT) = 1.1f;
  for (int i = 0; i < 3; ++i) {
    st_.V1(SPIN_COSINES + i) = 1.0f;
    st_.V1(SPIN_SINES + i) = 0.0f;
  }
  st_.V1(FIRST_FREE_VARIABLE) = 1.0f;

  for (;;) {
    Card card = read_card();
    tx.card = card.text;
    tx.card_line = card.line;
    if (card.text[0] == '+') fail("+file NOT ALLOWED");
    int name_end = 0;
    std::string name = card_name(card, name_end);
    if (name.find('_') != std::string::npos) fail("RESIDUES NOT ALLOWED");
    name.resize(4, ' ');
    echo(card);
    SXPS_S97(st_.D(ctl.list_pointer(6)), name);
    const int ins = lookup(name);
    if ((ins >= ZERR && ins <= REM) || ins >= TEMP) to_result(card);
    if (ins == REM || ins == ZERR || ins == BLANK) continue;
    if (ins == TITL) {
      std::string t = card.text.substr(4);
      const std::size_t last = t.find_last_not_of(' ');
      tx.title = last == std::string::npos ? std::string() : t.substr(0, last + 1);
      rs_.previous = TITL;
      continue;
    }
    rs_.instruction = ins;
    rs_.label = "X";
    rs_.numbers = 0;
    rs_.fields = 0;
    rs_.words.clear();
    SXZA_S97(st_.v2.ptr(1), 126);

    if (ins == SYMM) {
      if (rs_.sfac) fail("INSTRUCTIONS IN WRONG ORDER");
      add_symm(st_, upper(std::string_view(card.text).substr(
                        4, static_cast<std::size_t>(card.data_end > 4 ? card.data_end - 4 : 0))));
      rs_.previous = SYMM;
      continue;
    }
    if (ins == SFAC) {
      if (rs_.unit) fail("INSTRUCTIONS IN WRONG ORDER");
      if (!rs_.sfac) {
        first_sfac(st_);
        rs_.sfac = true;
      }
      std::string data = upper(
          std::string_view(card.text).substr(4, static_cast<std::size_t>(card.data_end > 4 ? card.data_end - 4 : 0)));
      if (std::none_of(data.begin(), data.end(), [](char c) { return is_digit(c); })) {
        // More symbols than one card holds go on after "=" on the next card, as in any instruction file
        // (the CIF conversion writes them so, and the refinement reads them so).
        for (std::size_t eq = data.find('='); eq != std::string::npos; eq = data.find('=')) {
          const Card next = read_card();
          echo(next);
          to_result(next);
          if (next.text[0] != ' ') fail("BAD CONTINUATION LINE");
          data = data.substr(0, eq) + ' ' +
                 upper(std::string_view(next.text).substr(0, static_cast<std::size_t>(next.data_end)));
        }
        sfac_symbols(st_, data);
      } else {
        tokenise(card, name_end);
        numbers_only(true);
        sfac_explicit(st_, rs_);
      }
      rs_.previous = SFAC;
      continue;
    }

    tokenise(card, name_end);
    if ((ins >= SHEL && ins <= BASF) || (ins >= TEMP && ins <= SPAG)) {
      rs_.previous = ins;
      continue;
    }
    // Every instruction the solver reads the numbers of takes numbers alone (DISP its element first): a
    // field such as "2x" or "nan" is no number to be taken in part or passed over. Atom and VECT cards
    // keep their reading.
    if (ins != ATOM) numbers_only(ins == DISP);
    if (ins == HKLF || (ins == END && rs_.numbers == 0)) {
      end_of_input(ins == END);
      return;
    }
    instruction(card, name_end);
    rs_.previous = ins;
  }
}

// CELL, LATT, UNIT and the cards that place atoms (MOLE, SPIN, FRAG, MOVE, FVAR).
bool Reader::crystal_card() {
  SolverControl& ctl = st_.ctl;
  const int n = rs_.numbers;
  switch (rs_.instruction) {
  case CELL:
    if (n != 7) fail("WRONG NUMBER OF PARAMETERS");
    // The wavelength and the cell in the words of every reader of the card, which name the file and the line.
    if (const std::string fault =
            xtalmath::cell_card_fault(number(1), {number(2), number(3), number(4), number(5), number(6), number(7)},
                                      {"the CELL card", instruction_file_name, st_.text.card_line});
        !fault.empty())
      fail(fault);
    for (int i = 1; i <= 7; ++i)
      if (number(i) < 0.01) fail("ILLEGAL PARAMETER VALUE");
    set_cell(st_);
    break;
  case LATT: {
    if (n > 1) fail("WRONG NUMBER OF PARAMETERS");
    if (rs_.latt || rs_.sfac) fail("REPEATED OR MUTUALLY EXCLUSIVE INSTRUCTIONS");
    const double v = number(1);
    if (v < 0) st_.cellsym.noncentrosymmetric = 1.0f;
    const int type = static_cast<int>(std::trunc(std::fabs(v) + 0.5));
    if (type < 1 || type > 7) fail("ILLEGAL PARAMETER VALUE");
    ctl.list_pointer(2) = type;
    rs_.latt = true;
    break;
  }
  case DISP:
    // The types it names are read, and the cell contents it changes the absorption of are not yet.
    if (!rs_.sfac || rs_.unit) fail("INSTRUCTIONS IN WRONG ORDER");
    set_dispersion(st_, rs_);
    break;
  case UNIT:
    if (!rs_.sfac) fail("INSTRUCTIONS IN WRONG ORDER");
    if (rs_.unit) fail("REPEATED OR MUTUALLY EXCLUSIVE INSTRUCTIONS");
    unit_card();
    break;
  case MOLE:
    if (n > 1) fail("WRONG NUMBER OF PARAMETERS");
    rs_.molecule = std::min(std::fabs(number(1)), 99.0) + 0.1;
    break;
  case SPIN:
    if (n != 3) fail("WRONG NUMBER OF PARAMETERS");
    for (int i = 0; i < 3; ++i) {
      st_.V1(SPIN_COSINES + i) = static_cast<float>(std::cos(number(1 + i)));
      st_.V1(SPIN_SINES + i) = static_cast<float>(std::sin(number(1 + i)));
    }
    rs_.spin = true;
    break;
  case FRAG:
    if (n <= 1) {
      st_.placement.fragment_frame = AtomPlacement{}.fragment_frame;
    } else if (n == 7) {
      const xtalmath::UnitCell cell(number(2), number(3), number(4), number(5), number(6), number(7));
      for (int i = 0; i < 3; ++i)
        if (cell.parameters()[i] < 0.1 || cell.cosines()[i] > 0.99) fail("ILLEGAL PARAMETER VALUE");
      // Angles that close no cell give no fractional frame.
      if (!cell.is_valid()) fail("ILLEGAL PARAMETER VALUE");
      double m[6];
      cartesian_to_fractional(cell, m);
      for (int i = 0; i < 6; ++i) st_.placement.fragment_frame[static_cast<std::size_t>(i)] = static_cast<float>(m[i]);
    } else {
      fail("WRONG NUMBER OF PARAMETERS");
    }
    rs_.frag = true;
    break;
  case MOVE:
    st_.placement.move_sign = 1.0f;
    stores_up_to({&st_.placement.move_shift[0], &st_.placement.move_shift[1], &st_.placement.move_shift[2],
                  &st_.placement.move_sign});
    break;
  case FVAR:
    for (int i = 1; i <= n; ++i) {
      if (!rs_.fvar_seen && i == 1) continue;  // the overall scale factor
      if (rs_.fvar_last >= SOLVER_VECTOR_SIZE) fail("TOO MANY FVAR PARAMETERS");
      st_.V1(++rs_.fvar_last) = st_.card_number(i);
    }
    rs_.fvar_seen = true;
    break;
  default: return false;
  }
  return true;
}

// UNIT: the counts of a file with more types than one card holds fields for go on on the next UNIT cards,
// as the crystal data write them; a card of another name after too few counts is read as itself. A card
// that goes on is a card of its own for the words of a refusal: its line is named, and a count past the
// types (a second UNIT card after one that was whole) is its fault, not the first card's.
void Reader::unit_card() {
  while (rs_.numbers < st_.ctl.type_count()) {
    std::optional<Card> next = next_card();
    if (!next) break;
    int name_end = 0;
    if (card_name(*next, name_end) != "UNIT") {
      held_ = std::move(next);
      break;
    }
    echo(*next);
    to_result(*next);
    st_.text.card = next->text;
    st_.text.card_line = next->line;
    rs_.fields = 0;
    rs_.words.clear();
    tokenise(*next, name_end);
    numbers_only(false);
    if (rs_.numbers > st_.ctl.type_count()) fail("WRONG NUMBER OF PARAMETERS");
  }
  set_unit(st_, rs_);
}

// OMIT, ESEL, EGEN, TEXP and PHAS: the reflections and phases the methods start from.
bool Reader::selection_card() {
  SolverControl& ctl = st_.ctl;
  const int n = rs_.numbers;
  switch (rs_.instruction) {
  case OMIT:
    if (n == 3) {
      st_.V1(OMIT_COUNT) += 1.0f;
      const int at = static_cast<int>(st_.V1(OMIT_COUNT));
      if (at > 120) fail("TOO MANY OMIT REFLECTIONS");
      st_.V1(at) = static_cast<float>(number(1) + 200.0 * number(2) + 40000.0 * number(3));
    } else if (n <= 2) {
      st_.esel.omit_s_half = static_cast<float>(std::fabs(number(1)) / 2.0);
      if (n == 2) {
        const double s = std::sin(std::fabs(number(2)) / 2.0 * deg);
        st_.esel.omit_limit = static_cast<float>(number(2) < 0 ? -s * s : s * s);
      }
    } else {
      fail("WRONG NUMBER OF PARAMETERS");
    }
    break;
  case ESEL: {
    if (n == 0) {
      st_.esel.emin = 1.2f;
    } else {
      float* esel[4] = {&st_.esel.emin, &st_.esel.emax, &st_.esel.del_u, &st_.esel.renorm};
      for (int i = 1; i <= std::min(n, 4); ++i) *esel[i - 1] = st_.card_number(i);
      if (n >= 3 && std::fabs(number(3)) > LARGEST_ESEL_DELTA_U) fail("ILLEGAL PARAMETER VALUE");
      if (n >= 5) {
        const double axis = number(5);
        if (axis < 0 || axis > 3.1) fail("ILLEGAL PARAMETER VALUE");
        st_.esel.renorm = static_cast<float>(st_.esel.renorm + 10.0 * std::trunc(axis));
      }
    }
    rs_.esel = n;
    if (rs_.unit && st_.esel.emin < 0) difference_defaults(st_, rs_);
    break;
  }
  case EGEN:
    st_.esel.egen_dmin = std::min(st_.card_number(1), st_.card_number(2));
    st_.esel.egen_dmax = std::max(st_.card_number(1), st_.card_number(2));
    break;
  case TEXP:
    if (n > 3) fail("WRONG NUMBER OF PARAMETERS");
    {
      float* texp[3] = {&st_.esel.texp_na, &st_.esel.texp_nh, &st_.esel.texp_ek};
      for (int i = 1; i <= n; ++i) *texp[i - 1] = st_.card_number(i);
    }
    rs_.texp = n;
    break;
  case PHAS: {
    if (n != 4) fail("WRONG NUMBER OF PARAMETERS");
    if (rs_.previous != UNIT && rs_.previous != PHAS) fail("INSTRUCTIONS IN WRONG ORDER");
    const int at = ctl.list_pointer(4) + GivenPhaseRecord::WORDS;
    check_room(st_, at + 1, "TOO MANY ATOMS");
    const GivenPhaseRecord given = st_.given_phase(at);
    given.index() = static_cast<float>(std::fabs(number(1) + 200.0 * number(2) + 40000.0 * number(3)));
    given.phase() = st_.card_number(4);
    ctl.list_pointer(4) = at;
    ctl.list_pointer(6) += 2;
    break;
  }
  default: return false;
  }
  return true;
}

// TREF, INIT, PHAN, PATT and PSEE: the method and its parameters.
bool Reader::method_card() {
  const int n = rs_.numbers;
  switch (rs_.instruction) {
  case TREF: {
    if (n > 5) fail("WRONG NUMBER OF PARAMETERS");
    if (rs_.patt || rs_.psee) fail("REPEATED OR MUTUALLY EXCLUSIVE INSTRUCTIONS");
    if (n >= 3 && (std::fabs(number(3)) < 0.02 || std::fabs(number(3)) > 5.0)) fail("ILLEGAL PARAMETER VALUE");
    if (n == 0)
      st_.tref.np = static_cast<float>(st_.operator_count() == 1 ? (4.0 - 3.0 * st_.cellsym.noncentrosymmetric) * 256.01
                                                                 : 256.01);
    else
      st_.tref.np = st_.card_number(1);
    if (n >= 2) st_.tref.ne = st_.card_number(2);
    if (n >= 3) st_.patt.kapscal() = st_.card_number(3);
    if (n >= 4) st_.tref.ntan = st_.card_number(4);
    if (n >= 5) st_.patt.wn() = st_.card_number(5);
    rs_.tref = n;
    break;
  }
  case INIT:
    rs_.init = std::min(n, 5);
    for (int i = 0; i < rs_.init; ++i) rs_.init_numbers[i] = number(i + 1);
    compose_init(st_, rs_);
    break;
  case PHAN:
    if (n > 6) fail("WRONG NUMBER OF PARAMETERS");
    if (n >= 1) st_.tref.phan_steps = st_.card_number(1);
    if (n >= 2) st_.tref.phan_cool = static_cast<float>(std::clamp(number(2), 0.0, 1.0));
    if (n >= 3) st_.tref.phan_boltz = static_cast<float>(std::clamp(number(3), 0.0, 1.0));
    if ((n >= 4 && std::fabs(number(4)) < 1.0) || (n >= 5 && std::fabs(number(5)) < 1.0))
      fail("ILLEGAL PARAMETER VALUE");
    {
      float* phan[3] = {&st_.tref.phan_ns, &st_.tref.phan_mtpr, &st_.tref.phan_mnqr};
      for (int i = 4; i <= n; ++i) *phan[i - 4] = st_.card_number(i);
    }
    rs_.phan = n;
    break;
  case PATT:
    if (n > 6) fail("WRONG NUMBER OF PARAMETERS");
    if (rs_.patt || rs_.psee || rs_.tref >= 0) fail("REPEATED OR MUTUALLY EXCLUSIVE INSTRUCTIONS");
    rs_.patt = true;
    rs_.patt_n = n;
    for (int i = 0; i < n; ++i) rs_.patt_numbers[i] = number(i + 1);
    compose_patt(st_, rs_);
    break;
  case PSEE:
    if (n > 2) fail("WRONG NUMBER OF PARAMETERS");
    if (rs_.patt || rs_.psee || rs_.tref >= 0) fail("REPEATED OR MUTUALLY EXCLUSIVE INSTRUCTIONS");
    st_.patt.maxat = -9e9f;
    st_.patt.psee_count() = n >= 1 ? st_.card_number(1) : 200.0f;
    if (std::fabs(st_.patt.psee_count()) < 0.99f) fail("ILLEGAL PARAMETER VALUE");
    st_.patt.psee_sin_limit() =
        n >= 2 ? static_cast<float>(std::sin(number(2) / 2.0 * deg)) : st_.cellsym.wavelength / 2.0f;
    rs_.psee = true;
    break;
  default: return false;
  }
  return true;
}

// FMAP, GRID, PLAN, MORE, LIST, TIME and END: maps, output and the run.
bool Reader::output_card() {
  SolverControl& ctl = st_.ctl;
  const int n = rs_.numbers;
  switch (rs_.instruction) {
  case FMAP:
    stores_up_to({&st_.fmap.fmap_code, &st_.fmap.fmap_axis, &st_.fmap.fmap_sections});
    st_.fmap.fmap_code = std::fabs(st_.fmap.fmap_code);
    break;
  case GRID:
    stores_up_to({&st_.fmap.grid_section, &st_.fmap.grid_column, &st_.fmap.grid_row, &st_.fmap.grid_section_step,
                  &st_.fmap.grid_column_step, &st_.fmap.grid_row_step});
    break;
  case PLAN:
    stores_up_to({&st_.fmap.plan_npeaks, &st_.fmap.plan_del1, &st_.fmap.plan_del2});
    rs_.plan = true;
    break;
  case MORE:
    if (n > 1) fail("WRONG NUMBER OF PARAMETERS");
    st_.fmap.more_level = n == 0 ? 1.1f : static_cast<float>(std::fabs(number(1)) + 0.1);
    break;
  case LIST: {
    if (n > 1) fail("WRONG NUMBER OF PARAMETERS");
    const double v = number(1);
    if (v < 2.5) {
      const int m = static_cast<int>(std::trunc(v));
      if (m < 0) fail("ILLEGAL PARAMETER VALUE");
      ctl.result_extras() = m;
    } else if (v > 2.5) {
      const int m = static_cast<int>(std::trunc(v));
      if (m > 4) fail("ILLEGAL PARAMETER VALUE");
      ctl.list_mode() = m;
    }
    break;
  }
  case TIME:
    if (n >= 1) ctl.time_limit = std::min(number(1), ctl.time_limit);
    break;
  case END:
    // Reading goes on from the instruction file only: a unit number names no other file here.
    if (n != 1) fail("WRONG NUMBER OF PARAMETERS");
    if (number(1) != ctl.instruction_unit()) fail("ILLEGAL PARAMETER VALUE");
    break;
  default: return false;
  }
  return true;
}

void Reader::instruction(const Card& card, int name_end) {
  if (crystal_card() || selection_card() || method_card() || output_card()) return;
  if (rs_.instruction == ATOM) {
    if (!rs_.unit) fail("INSTRUCTIONS IN WRONG ORDER");
    if (upper(std::string_view(card.text).substr(0, static_cast<std::size_t>(name_end))) == "VECT")
      add_vect(st_, rs_);
    else
      add_atom(st_, rs_);
  }
}

// VECT without PATT or PSEE: superposition on the given vectors, with the derived Patterson
// defaults.
void Reader::vector_defaults() {
  if (!(rs_.vect && !rs_.patt && !rs_.psee)) return;
  if (rs_.tref >= 0) fail("REPEATED OR MUTUALLY EXCLUSIVE INSTRUCTIONS");
  const int saved = rs_.patt_n;
  rs_.patt_n = 0;
  const double nv = rs_.patt_nv;
  rs_.patt_nv = 1.0;
  compose_patt(st_, rs_);
  rs_.patt_n = saved;
  rs_.patt_nv = nv;
  st_.patt.nv = 1.0f;
  st_.patt.resl = 0.0f;
}

// The HKLF code (0 for END): where the reflections come from and the card kept for the result
// file. Returns its kind, |truncated code|.
int Reader::hklf_kind(bool end_card) {
  SolverControl& ctl = st_.ctl;
  const int n = rs_.numbers;
  const double code = end_card ? 0.0 : (n >= 1 ? static_cast<double>(st_.card_number(1)) : 0.0);
  hklf_code_ = code;
  if (code < 0.1) ctl.reflection_unit() = ctl.instruction_unit();
  const int h = static_cast<int>(std::trunc(std::fabs(code)));
  if (h > 7 || h == 6) fail("ILLEGAL PARAMETER VALUE");
  if (code >= -0.5) {
    // The card image is padded to its full width; the result file gets the card as the user wrote it.
    std::string card = st_.text.card.substr(0, 79);
    card.erase(card.find_last_not_of(' ') + 1);
    st_.text.hklf_card = std::move(card);
  }
  return h;
}

// TEXP na, TREF nE and the Patterson maxat of difference data from the cell contents.
void Reader::reflection_count_defaults() {
  if (rs_.texp == 0) st_.esel.texp_na = static_cast<float>(0.6 * rs_.R);
  if (rs_.tref < 2) st_.tref.ne = static_cast<float>(rs_.R);
  if (st_.esel.emin < 0 && rs_.patt && rs_.patt_n < 5) {
    const double v = st_.patt.maxat;
    const double maxat = std::trunc(v);
    st_.patt.maxat = static_cast<float>(std::min(maxat, 16.0) + (v - maxat));
  }
}

// The FMAP code from the method and the data kind h of HKLF, with the checks of the combination.
void Reader::map_code(int h) {
  const SolverControl& ctl = st_.ctl;
  int f = static_cast<int>(std::trunc(std::fabs(st_.fmap.fmap_code)));
  const bool phas_data = ctl.list_pointer(4) != ctl.list_pointer(3) + 3;
  const bool tref = rs_.tref >= 0;
  const bool texp = rs_.texp >= 0;
  bool final_check = false;
  if (f == 3 || f == 5) {
    if (2 * f + h != 13) fail("BAD FMAP/HKLF COMBINATION");
    if (rs_.numbers > 1) fail("WRONG NUMBER OF PARAMETERS");
    final_check = true;
  } else if (h == 7) {
    fail("BAD FMAP/HKLF COMBINATION");
  } else {
    if (h == 3 || h == 5) {
      st_.list("");
      st_.list(" ** WARNING - IT WOULD BE BETTER TO INPUT F-SQUARED THAN F SO");
      st_.list(" ** THAT ZERO AND NEGATIVE INTENSITIES ARE TREATED CORRECTLY");
    }
    if (f == 1 || f == 6) {
      final_check = true;
    } else if (st_.patt.nv >= 0.5f) {  // PATT, VECT, or PSEE with its count in the same place
      if (f != 0) fail("REPEATED OR MUTUALLY EXCLUSIVE INSTRUCTIONS");
      f = 6;
      st_.fmap.fmap_code = 6.0f;
      final_check = true;
    } else {
      if (f == 0) {
        if (tref) {
          f = (st_.esel.emin < 0 || rs_.macromolecular) ? 7 : 8;
          st_.fmap.fmap_code = static_cast<float>(f);
        } else if (phas_data || texp) {
          f = 9;
          st_.fmap.fmap_code = 9.0f;
        }
      }
      if ((f == 4 || f >= 7) && !tref && !texp) {
        st_.esel.texp_na = 9e9f;
        st_.esel.texp_ek = 0.0f;
      }
    }
  }
  if (final_check) {
    if (tref || texp || phas_data) fail("REPEATED OR MUTUALLY EXCLUSIVE INSTRUCTIONS");
    if (f == 6) st_.fmap.fmap_code = 2.0f;
  }
  if (f == 5) st_.esel.emin = 9e9f;
  if (!rs_.psee) {
    if (rs_.patt) {
      if (!rs_.plan) {
        st_.fmap.plan_npeaks = 80.0f;
        rs_.plan_set = true;
      }
      if (rs_.atoms) fail("ATOMS NOT ALLOWED WITH PATT");
    } else if (st_.fmap.fmap_code > 0.9f && st_.fmap.fmap_code < 3.1f) {
      st_.esel.emin = st_.esel.emin < 0 ? -9e9f : 9e9f;
    }
  }
}

// PLAN npeaks from the map kind and the cell.
void Reader::plan_default() {
  if (rs_.plan || rs_.plan_set || st_.fmap.fmap_code == 0) return;
  if (rs_.plan_default != 0) {
    st_.fmap.plan_npeaks = static_cast<float>(rs_.plan_default);
    return;
  }
  const double c = st_.cellsym.noncentrosymmetric;
  const double W = 4.0 * st_.lattice_count();
  double p = rs_.psee ? 45.0 : 195.0;
  if (st_.fmap.fmap_code >= 3.5f) p = (2.0 - c) * st_.cellsym.volume * 0.28 / W;
  if (st_.esel.emin >= 0) p /= (2.0 - c) * st_.operator_count();
  st_.fmap.plan_npeaks = static_cast<float>(-std::min(std::trunc(p) - std::fabs(st_.esel.texp_nh) + 5.0, 999.0));
}

// HKLF numbers: scale and index matrix, with their defaults.
void Reader::hklf_numbers() {
  const int n = rs_.numbers;
  // Every number the card gives is judged, as every reader of the card judges them: more than the card
  // holds is a card of another kind, not one whose tail is passed over.
  std::array<double, 126> numbers{};
  const std::size_t given = static_cast<std::size_t>(std::clamp(n, 0, 126));
  for (std::size_t i = 0; i < given; ++i) numbers[i] = st_.card_number(static_cast<int>(i) + 1);
  HklfSettings hklf;
  const HklfCardFault fault = read_hklf_numbers(std::span<const double>(numbers).first(given), hklf);
  if (fault == HklfCardFault::number_count) fail("WRONG NUMBER OF PARAMETERS");
  // The defaults stand in the card's words as well, as though the card had given them.
  xtalmath::Mat3f matrix{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) st_.card_number(3 * i + j - 1) = matrix(i, j) = static_cast<float>(hklf.matrix(i, j));
  st_.card_number(2) = static_cast<float>(hklf.scale);
  if (fault == HklfCardFault::singular_matrix) fail("ILLEGAL PARAMETER VALUE");
  if (matrix.determinant() < 0) st_.list(" ** HKLF MATRIX CHANGES HAND OF AXES");
  st_.hklf.code = st_.card_number(1);
  st_.hklf.scale = st_.card_number(2);
  st_.hklf.matrix = matrix;
  st_.hklf.condensed_start = st_.card_number(13);
}

// The list pointers for the phases, the OMIT and free-variable words on unit C, the sin²θ terms,
// and the map cards of LIST 1 and 2 in the result file.
void Reader::close_cards(bool end_card) {
  SolverControl& ctl = st_.ctl;
  if (rs_.vect)
    ctl.list_pointer(5) = ctl.list_pointer(6) - 16;
  else
    ctl.list_pointer(5) = ctl.list_pointer(4) - 6;
  ctl.list_pointer(6) -= 8;

  st_.scratch_c.write(st_.v1.all());
  st_.scratch_c.rewind();

  set_sin_theta_terms(st_);
  ctl.method_switch() = end_card ? ctl.list_pointer(6) : 0;

  if (ctl.result_extras() != 0) {
    const std::string le(1, st_.text.line_end);
    std::string plan = "PLAN";
    fortio::append(plan, fortio::I(5), static_cast<long long>(std::trunc(st_.fmap.plan_npeaks)));
    st_.result("FMAP 5" + le);
    st_.result(plan + le);
    st_.result("HKLF -3" + le);
  }
  if (st_.fmap.more_level < 0.5f) st_.fmap.plan_npeaks = std::fabs(st_.fmap.plan_npeaks);
}

void Reader::end_of_input(bool end_card) {
  if (!rs_.unit) fail("INSTRUCTIONS IN WRONG ORDER");
  vector_defaults();
  const int h = hklf_kind(end_card);
  reflection_count_defaults();
  map_code(h);
  plan_default();
  hklf_numbers();
  close_cards(end_card);
  st_.text.card_line = 0;
}

}  // namespace

void SX2A(SolverState& st) {
  st.window(" Read instructions and process reflection data");
  SXFL(st);
  Reader(st).run();
}

}  // namespace orvex
