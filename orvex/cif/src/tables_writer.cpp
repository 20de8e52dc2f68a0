// The table writer: format-file lines with the CIF's values filled in, looped tables row by row with
// symmetry marks, and the list of the operators behind the marks.
#include "orvex/cif/tables_writer.hpp"

#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/model/formula.hpp"
#include "syskit/text_file.hpp"

#include <syskit/atomic_file.hpp>
#include <syskit/resolve.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace orvex::cif_tables {

namespace {

// The width that format_lines cuts or pads a line to. Writer::run reads line[0] and Writer::parse
// indexes up to this column without asking for the length, so lines handed to write_tables must
// have it.
constexpr std::size_t kFormatWidth = 80;
// Limit for one template, its continuation lines included; parse refuses the next field.
constexpr std::size_t kMaxEntries = 40;
// Limit on the different symmetry codes of one run; past it code_number gives 0 and the label goes
// without a mark.
constexpr std::size_t kMaxCodes = 512;
// Tested before an entry is added, so a line of the operator list can end well past this column.
constexpr int kOperatorListWrap = 50;

// Which hydrogen rows a looped table keeps: none of them, those without a riding or group flag,
// all, or nothing but hydrogen rows. The choice is made at the end of each row in write_loop.
enum class Hydrogens { none, free, all, only };

// Settings from the "$" lines of the format file. They hold from that line on, over later tables,
// until another "$" line changes them.
struct Switches {
  bool rtf = false;
  bool xtext = false;
  bool deutsch = false;
  bool brack = true;
  bool flag = true;
  Hydrogens hydrogens = Hydrogens::none;
};

bool contains(std::string_view a, std::string_view b) { return find_nocase(a, b) != std::string_view::npos; }

bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// The rest of s from pos, empty when s is shorter; substr alone would throw for a pos past the
// end, and item names can be shorter than the prefix skipped.
std::string_view from(std::string_view s, std::size_t pos) {
  return pos < s.size() ? s.substr(pos) : std::string_view();
}

// A signed integer written directly at pos (an optional "-" and digits; none gives 0); pos ends on the
// first character after it.
int read_signed(const std::string& line, std::size_t& pos) {
  bool negative = false;
  if (pos < line.size() && line[pos] == '-') {
    negative = true;
    ++pos;
  }
  // Digits are taken in until the number has reached 100000 and the rest are passed over, so
  // nothing overflows and pos still ends behind the number: 1234567 gives 123456.
  long n = 0;
  while (pos < line.size() && std::isdigit(static_cast<unsigned char>(line[pos])) && n < 100000)
    n = 10 * n + (line[pos++] - '0');
  while (pos < line.size() && std::isdigit(static_cast<unsigned char>(line[pos]))) ++pos;
  return static_cast<int>(negative ? -n : n);
}

// Items whose absence leaves their line out rather than stopping the tables.
bool optional_when_missing(std::string_view name) {
  // The offsets step over the category, 11 characters for "_refine_ls_" and 7 for "_exptl_",
  // whatever those characters are. The prefix comparison also takes in longer names of the same
  // family.
  return starts_with_nocase(from(name, 11), "abs_structure_flack") ||
         starts_with_nocase(from(name, 11), "extinction_coef") ||
         starts_with_nocase(from(name, 7), "absorpt_correction_t_m") || contains(name, "_theta_full") ||
         // A group's symbol that the CIF neither gives nor lets us derive (older refinement programs
         // wrote no Hall symbol, the newer ones write no H-M symbol and a Hall symbol we derive it from).
         equals_nocase(name, "_symmetry_space_group_name_H-M") || equals_nocase(name, "_space_group_name_H-M_alt") ||
         equals_nocase(name, "_symmetry_space_group_name_Hall") || equals_nocase(name, "_space_group_name_Hall");
}

std::string capitalised(std::string value) {
  if (!value.empty() && value[0] >= 'a' && value[0] <= 'z') value[0] = static_cast<char>(value[0] - 32);
  return value;
}

// Positions past the end leave the text as it is, where replace would throw.
std::string replace_at(std::string text, std::size_t first, std::size_t count, std::string_view with) {
  if (first < text.size()) text.replace(first, count, with);
  return text;
}

// The wording and markup a value takes in a table.
std::string substituted(std::string_view name, std::string value, const Switches& sw) {
  // Blanks go, a minus sign is wrapped in its markup before the digit it belongs to, and brackets
  // turn into codes around the number: "P 2(1)/c" becomes "P2&v1&0/c" and "P -1" becomes
  // "P&^-&0&B1".
  if (sw.xtext &&
      (equals_nocase(name, "_symmetry_space_group_name_H-M") || equals_nocase(name, "_space_group_name_H-M_alt"))) {
    std::string out;
    for (char c : value) {
      if (c == ' ') continue;
      if (c == '-')
        out += "&^-&0&B";
      else if (c == ')')
        out += "&0";
      else if (c == '(')
        out += "&v";
      else
        out += c;
    }
    return out;
  }
  if (sw.xtext && equals_nocase(name, "_chemical_formula_sum")) {
    // The formula as the suite reads it (C2H6OS typed without blanks is C2 H6 O S), its counts lowered; one
    // that does not read is shown as it stands.
    if (const FormulaReading reading = read_formula(value); reading.n > 0) {
      std::vector<std::pair<std::string, double>> elements;
      for (int i = 0; i < reading.n; ++i)
        elements.emplace_back(reading.symbols[static_cast<std::size_t>(i)],
                              reading.counts[static_cast<std::size_t>(i)]);
      value = cif_formula_text(std::move(elements));
    }
    std::vector<std::string> words;
    std::string word;
    for (char c : value) {
      if (c == ' ') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    if (!word.empty()) words.push_back(word);
    std::string out;
    // The first digit of a word starts its count, which "&v" opens and "&0" closes. The last word
    // needs no closing code: "C2 H6 O S" gives "C&v2&0H&v6&0OS", while "C6 H6" gives "C&v6&0H&v6".
    for (std::size_t w = 0; w < words.size(); ++w) {
      const std::size_t digit = words[w].find_first_of("0123456789");
      if (digit == std::string::npos) {
        out += words[w];
        continue;
      }
      out += words[w].substr(0, digit) + "&v" + words[w].substr(digit);
      if (w + 1 < words.size()) out += "&0";
    }
    return out;
  }
  if (starts_with_nocase(from(name, 7), "absorpt_correction_type")) {
    value = capitalised(std::move(value));
    if (starts_with_nocase(value, "multi-scan")) {
      if (!sw.deutsch) return "Semi-empirical from equivalents";
      std::string text = "Semi-empirisch aus Aequivalenten";
      // Position 19 is the "Ae" of "Aequivalenten", which the markup replaces as an umlaut. The
      // offsets here and below count from the start of the fixed sentence and must move with its
      // wording.
      return sw.xtext ? replace_at(text, 19, 2, "&A") : text;
    }
    if (starts_with_nocase(value, "Empirical") || starts_with_nocase(value, "psi-scan")) {
      if (!sw.deutsch) {
        std::string text = "Semi-empirical from psi-scans";
        return sw.xtext ? replace_at(text, 20, 3, "&Gu") : text;
      }
      std::string text = "Semi-empirisch aus psi-scans";
      return sw.xtext ? replace_at(text, 19, 3, "&Gu") : text;
    }
    if (starts_with_nocase(value, "Refdelf")) return sw.deutsch ? "Empirische (DIFABS)" : "Empirical (DIFABS)";
    return value;
  }
  if (starts_with_nocase(from(name, 8), "ls_matrix_type")) {
    // The value "fullcycle" has to be looked at as its own case, since the test for plain "full"
    // below compares the whole value.
    if (starts_with_nocase(value, "full") && starts_with_nocase(from(value, 4), "cycle"))
      return sw.deutsch ? "Vollmatrix-Block" : "Full-matrix-block";
    if (equals_nocase(value, "full")) return sw.deutsch ? "Vollmatrix" : "Full-matrix";
    return value;
  }
  if (equals_nocase(name, "_symmetry_cell_setting") || equals_nocase(name, "_space_group_crystal_system")) {
    value = capitalised(std::move(value));
    if (sw.deutsch) {
      // Four letters are enough to tell the systems apart ("Tric" from "Trig"). A system not
      // listed, such as Tetragonal, keeps the capitalised word of the CIF.
      static constexpr std::pair<const char*, const char*> german[] = {{"Tric", "Triklin"},
                                                                       {"Mono", "Monoklin"},
                                                                       {"Orth", "Orthorhombisch"},
                                                                       {"Rhom", "Rhomboedrisch"},
                                                                       {"Cubi", "Kubisch"}};
      for (const auto& [prefix, word] : german)
        if (starts_with_nocase(value, prefix)) return word;
    }
    return value;
  }
  if (starts_with_nocase(name, "_cell_angle")) {
    // A right angle given as "90.00" is cut to "90", and "120.00" to "120". The blank added at the
    // end ties the match to the end of the value, so "90.00(2)" keeps its decimals and its s.u.
    const std::size_t p = (value + " ").find("0.00 ");
    if (p != std::string::npos) return value.substr(0, p + 1);
  }
  return value;
}

// An atom label as the tables print it: the number in brackets. A label with a residue or part suffix
// ("C1_2") stays as written: folding the suffix into the number would print it as another atom (C12).
std::string table_label(const std::string& label, bool brack) {
  if (!brack || label.size() < 2 || label.find('_') != std::string::npos) return label;
  // A lower-case second letter belongs to the element symbol, so "Cl1" becomes "Cl(1)" and "H1A"
  // becomes "H(1A)". If no digit follows the symbol, the label stays as written.
  const std::size_t p = (label[1] >= 'a' && label[1] <= 'z') ? 2 : 1;
  if (p < label.size() && std::isdigit(static_cast<unsigned char>(label[p])))
    return label.substr(0, p) + "(" + label.substr(p) + ")";
  return label;
}

// One coordinate of an operator moved by a lattice translation t - 5.
std::string translated_component(const std::string& comp, int t) {
  // The digit 5 stands for no translation, so the component is kept exactly as the CIF writes it.
  if (t == 5) return comp;
  const std::size_t n = comp.size();
  // A trailing fraction of single digits is moved in units of its denominator: "y+1/2" with t = 6
  // has b = 2 and a = 1, the numerator is 1 * 2 + 1 = 3, and the result is "y+3/2". With t = 4 it
  // is -1, giving "y-1/2".
  if (n >= 3 && std::isdigit(static_cast<unsigned char>(comp[n - 1])) && comp[n - 2] == '/' &&
      std::isdigit(static_cast<unsigned char>(comp[n - 3]))) {
    const int b = comp[n - 1] - '0';
    int a = comp[n - 3] - '0';
    std::size_t keep = n - 3;
    // The sign before the fraction goes into the numerator and is cut from the kept part, because
    // the return below writes a new sign.
    if (keep > 0 && (comp[keep - 1] == '+' || comp[keep - 1] == '-')) {
      if (comp[keep - 1] == '-') a = -a;
      --keep;
    }
    const int numerator = (t - 5) * b + a;
    return comp.substr(0, keep) + (numerator < 0 ? "-" : "+") + std::to_string(std::abs(numerator)) + "/" +
           std::to_string(b);
  }
  // A translation written as a decimal number, as a card may give it ("y+0.51"): moved by the whole
  // cells, in the decimals written.
  std::size_t start = n;
  while (start > 0 && (std::isdigit(static_cast<unsigned char>(comp[start - 1])) || comp[start - 1] == '.')) --start;
  // For "y+0.51" with t = 4 the value becomes 0.51 - 1 = -0.49, printed with the two decimals of
  // the input as "y-0.49". At most nine decimals are kept.
  if (const std::size_t point = comp.find('.', start); point != std::string::npos && start < n) {
    double value = std::strtod(comp.c_str() + start, nullptr);
    std::size_t keep = start;
    if (keep > 0 && (comp[keep - 1] == '+' || comp[keep - 1] == '-')) {
      if (comp[keep - 1] == '-') value = -value;
      --keep;
    }
    value += t - 5;
    const int decimals = static_cast<int>(std::min<std::size_t>(n - point - 1, 9));
    char digits[48];
    std::snprintf(digits, sizeof digits, "%.*f", decimals, std::fabs(value));
    return comp.substr(0, keep) + (value < 0 ? "-" : "+") + digits;
  }
  // What is left is a component with a trailing whole number or with none. The number is taken off
  // with its sign and added to the shift, so "-x+1" with t = 6 gives "-x+2" rather than "-x+1+1".
  std::string base = comp;
  int v = 0;
  if (n >= 1 && comp[n - 1] >= '1' && comp[n - 1] <= '9') {
    v = comp[n - 1] - '0';
    base = comp.substr(0, n - 1);
    if (!base.empty() && (base.back() == '+' || base.back() == '-')) {
      if (base.back() == '-') v = -v;
      base.pop_back();
    }
  }
  const int shift = t + v - 5;
  return base + (shift < 0 ? "-" : "+") + std::to_string(std::abs(shift));
}

// The operator of a symmetry code with its translations, as the operator list prints it.
std::string operator_of_code(const std::string& code, const std::vector<std::string>& symops) {
  // The code is the operator's number, a bar and three digits for the cell translations. With
  // "-x,y+1/2,-z+1/2" as the third operator, "3_655" gives "-x+1,y+1/2,-z+1/2". A code of another
  // form, or with a number outside the list, is returned as written.
  const std::size_t bar = code.find('_');
  const std::string number = code.substr(0, bar);
  const std::string shifts = bar == std::string::npos ? std::string() : code.substr(bar + 1);
  // Three digits at most keep std::stoi below within the range of int.
  const bool numeric =
      !number.empty() && number.find_first_not_of("0123456789") == std::string::npos && number.size() <= 3;
  const bool translations = shifts.size() == 3 && shifts.find_first_not_of("0123456789") == std::string::npos;
  if (!numeric || !translations) return code;
  const std::size_t k = static_cast<std::size_t>(std::stoi(number));
  // Operators are counted from 1 in a code, from 0 in symops.
  if (k < 1 || k > symops.size()) return code;
  std::string op;
  for (char c : symops[k - 1])
    if (c != ' ') op += c;
  std::string out;
  std::size_t component = 0, start = 0;
  while (start <= op.size()) {
    const std::size_t comma = op.find(',', start);
    const std::string comp = op.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // There are three translation digits, so a component after the third is copied without looking
    // one up.
    out += component < 3 ? translated_component(comp, shifts[component] - '0') : comp;
    ++component;
    if (comma == std::string::npos) break;
    out += ',';
    start = comma + 1;
  }
  return out;
}

// Works through the lines of a format file for one run. The path is run, then parse, which fills
// fields_, then fill_line for a single line or write_loop for a table; both hand the finished
// fields to tables_line and record. The switches and the symmetry codes last for the whole run, so
// marks count on from table to table and an operator list covers the codes met before it. The CIF
// data, options, counter and output are held by reference and must outlive the object.
class Writer {
 public:
  Writer(TablesCif& cif, const TableOptions& options, int& next_table, std::string& out)
      : cif_(cif), options_(options), next_table_(next_table), out_(out) {}

  TablesResult run(const std::vector<std::string>& format);

 private:
  // left_out is no error: the run goes on and also drops a blank line that follows.
  enum class LineResult { written, left_out, failed };

  void record(std::string_view text) {
    out_ += text;
    out_ += '\n';
  }
  void set_switches(const std::string& line);
  bool parse(const std::string& line, std::size_t start);
  LineResult fill_line();
  bool write_loop();
  void write_operator_list(const std::string& line);
  std::size_t code_number(std::string code);

  TablesCif& cif_;
  const TableOptions& options_;
  // The caller's counter; fill_line raises it for each table number it puts in.
  int& next_table_;
  std::string& out_;
  Switches sw_;
  // The template in hand. fill_line writes the values straight into it, whereas write_loop works
  // on a copy for each row.
  std::vector<TemplateField> fields_;
  // Set from the first line of a template and kept for its continuation lines, which do not start
  // with "loop_" themselves.
  bool loop_ = false;
  bool pending_ = false;  // the template goes on on the next format line
  // Mark "#m" stands for codes_[m - 1], so an entry that has been printed must keep its place.
  std::vector<std::string> codes_;
};

// Words are searched anywhere in the line, and several may stand on one "$" line. A switch that is
// not named keeps its state.
void Writer::set_switches(const std::string& line) {
  const std::string_view words = from(line, 1);
  if (contains(words, "rtf")) sw_.rtf = true;
  if (contains(words, "xtext")) sw_.xtext = true;
  if (contains(words, "deutsch")) sw_.deutsch = true;
  if (contains(words, "h=none")) sw_.hydrogens = Hydrogens::none;
  if (contains(words, "h=free")) sw_.hydrogens = Hydrogens::free;
  if (contains(words, "h=all")) sw_.hydrogens = Hydrogens::all;
  if (contains(words, "h=only")) sw_.hydrogens = Hydrogens::only;
  if (contains(words, "brack")) sw_.brack = true;
  // Has to come after the test for "brack", which "nobrack" also contains; the later assignment
  // wins. The same holds for "noflag" and "flag".
  if (contains(words, "nobrack")) sw_.brack = false;
  if (contains(words, "flag")) sw_.flag = true;
  if (contains(words, "noflag")) sw_.flag = false;
}

// Cuts one format line, from pos on, into item fields and literal texts and appends them to
// fields_, so that a continuation line adds to the same template. False means too many fields or
// an item that reaches the end of the line.
bool Writer::parse(const std::string& line, std::size_t pos) {
  auto add = [this](TemplateField f) {
    if (fields_.size() >= kMaxEntries) return false;
    fields_.push_back(std::move(f));
    return true;
  };
  while (pos < kFormatWidth) {
    if (line[pos] == '_') {
      // An underscore standing alone ends the line and asks for the next one; anything after it is
      // ignored.
      if (pos + 1 == kFormatWidth || line[pos + 1] == ' ') {
        pending_ = true;
        return true;
      }
      TemplateField f;
      std::size_t p = pos;
      while (p < kFormatWidth && line[p] != ' ' && !std::strchr("<>:=", line[p])) f.name += line[p++];
      // std::strchr also finds the terminating zero of its list, hence the extra test for '\0'.
      while (p < kFormatWidth && std::strchr("<>:=", line[p]) && line[p] != '\0') {
        const char modifier = line[p++];
        // Modifiers may follow one another in any order. One without digits gets 0, and the sign
        // of column tells "<" from ">".
        const int n = read_signed(line, p);
        if (modifier == '<')
          f.column = n;
        else if (modifier == '>')
          f.column = -n;
        else if (modifier == ':')
          f.power = n, f.numeric = true;
        else
          f.max_decimals = n;
      }
      if (p >= kFormatWidth) return false;  // the field runs into column 80
      // Steps over the one character that ended the item. Further blanks are not skipped; they
      // become literal text.
      pos = p + 1;
      if (!add(std::move(f))) return false;
      continue;
    }
    std::string text;
    std::size_t p = pos;
    while (p < kFormatWidth && line[p] != '_') {
      // A backslash with a decimal code gives that character, and the one character after the
      // digits is used up as its end. "\95 " puts in an underscore, which would otherwise start an
      // item. A code that runs to the end of the line is dropped.
      if (line[p] == '\\') {
        ++p;
        const int code = read_signed(line, p);
        if (p < kFormatWidth) {
          text += static_cast<char>(code);
          ++p;
        }
        continue;
      }
      text += line[p++];
    }
    pos = p;
    // Text that reaches the end of the line carries the padding of format_lines, so its blanks are
    // trimmed and a purely blank rest makes no field. Text in front of an item keeps its blanks,
    // which belong to the layout.
    if (p >= kFormatWidth) {
      text = trim_right(text);
      if (text.empty()) continue;
    }
    TemplateField f;
    f.text = text;
    if (!add(std::move(f))) return false;
  }
  return true;
}

// Fills the item fields from left to right and writes the line once all have a value, so a line
// that fails or is left out puts nothing into the output.
Writer::LineResult Writer::fill_line() {
  for (TemplateField& f : fields_) {
    if (f.literal()) continue;
    // The number is stored in the CIF data before the lookup below, which then finds it like any
    // other item. This needs a "_tabno" entry to be there. The counter goes up at each use, so
    // naming the item twice gives two different numbers.
    if (equals_nocase(from(f.name, 1).substr(0, 5), "tabno")) {
      cif_.find("_tabno")->value = std::to_string(next_table_);
      ++next_table_;
    }
    const TablesItem* item = cif_.find(f.name);
    if (!item) {
      if (optional_when_missing(f.name)) return LineResult::left_out;
      OVXINFOMESSAGE(f.name + " not found");
      return LineResult::failed;
    }
    // One rule for a value the CIF does not give, the same in every row: an unknown one ("?") shows as its "?",
    // so that the table says what is still to be found (a crystal size, an absorption correction and its
    // transmission alike); one that does not apply (".", an extinction coefficient where none was refined)
    // leaves the row out, as an optional item the CIF does not hold does.
    if (!item->text_field && item->value == ".") return LineResult::left_out;
    // A text field is not put into a line; its place is filled with the empty string.
    f.text = substituted(f.name, item->text_field ? std::string() : item->value, sw_);
  }
  record(tables_line(fields_));
  return LineResult::written;
}

std::size_t Writer::code_number(std::string code) {
  // An operator number alone means no translation. Completing it lets "2" and "2_555" share one
  // mark.
  if (code.size() <= 3) code += "_555";
  for (std::size_t i = 0; i < codes_.size(); ++i)
    if (equals_nocase(codes_[i], code)) return i + 1;
  // Reached for a new code only; codes already in the list are still found when it is full.
  if (codes_.size() >= kMaxCodes) return 0;
  codes_.push_back(code);
  return codes_.size();
}

// Uses the first loop of the CIF that holds any item of the template, and that loop must hold all
// of them. Each of its rows is put into a copy of the template, tested against the publication
// flag and the hydrogen setting, and then written or dropped.
bool Writer::write_loop() {
  const std::size_t wanted = static_cast<std::size_t>(
      std::count_if(fields_.begin(), fields_.end(), [](const TemplateField& f) { return !f.literal(); }));
  for (const ciftbx::ContentLoop& loop : cif_.loops) {
    const std::size_t ncol = loop.names.size();
    // For each column of the loop the index of the template field it fills, or -1.
    std::vector<int> map(ncol, -1);
    // A list, since a CIF can give the refinement flags in several columns; a riding flag in one
    // of them is enough.
    std::vector<std::size_t> refinement;
    std::optional<std::size_t> flag, type;
    std::array<std::optional<std::size_t>, 4> symmetry;
    std::size_t matched = 0;
    for (std::size_t c = 0; c < ncol; ++c) {
      const std::string& name = loop.names[c];
      if (contains(name, "_publ_flag")) flag = c;
      if (starts_with_nocase(name, "_atom_site_type_symbol")) type = c;
      if (starts_with_nocase(name, "_atom_site_refinement_flags")) refinement.push_back(c);
      const std::size_t s = find_nocase(name, "_site_symmetry_");
      // 15 is the length of "_site_symmetry_"; the character behind it names the atom. The
      // multiplicity item contains the same words but holds no symmetry code.
      if (s != std::string::npos && !contains(name, "_site_symmetry_mult") && s + 15 < name.size()) {
        const char j = static_cast<char>(std::toupper(static_cast<unsigned char>(name[s + 15])));
        // Hydrogen bonds name their atoms D, H and A instead of 1, 2 and 3; both ways lead to the
        // same slots, so "_site_symmetry_A" fills symmetry[2].
        const int atom = j == 'D' ? 1 : j == 'H' ? 2 : j == 'A' ? 3 : (j >= '1' && j <= '9') ? j - '0' : 0;
        if (atom >= 1 && atom <= 4) symmetry[static_cast<std::size_t>(atom - 1)] = c;
      }
      for (std::size_t f = 0; f < fields_.size(); ++f) {
        if (!fields_[f].literal() && equals_nocase(fields_[f].name, name)) {
          map[c] = static_cast<int>(f);
          ++matched;
          break;
        }
      }
    }
    if (matched == 0) continue;
    // A column counts for the first field of its name, so an item named twice in the template is
    // matched once and ends here too, as does a loop that holds two of three wanted items.
    if (matched != wanted) break;
    // The label field that takes the mark of atom j's symmetry code.
    std::array<std::optional<std::size_t>, 4> label_of;
    // Numbered labels are looked for first, then the lettered ones, of which there are three. A
    // slot stays empty when the template does not print that atom's label, and no mark is set for
    // it.
    for (std::size_t j = 0; j < 4; ++j) {
      for (std::size_t f = 0; f < fields_.size() && !label_of[j]; ++f)
        if (contains(fields_[f].name, "_site_label_" + std::to_string(j + 1))) label_of[j] = f;
      for (std::size_t f = 0; f < fields_.size() && !label_of[j] && j < 3; ++f)
        if (contains(fields_[f].name, std::string("_site_label_") + "DHA"[j])) label_of[j] = f;
    }
    for (std::size_t r = 0; r < loop.rows(); ++r) {
      std::vector<TemplateField> row = fields_;
      // Remembered so that a row not written can give back the numbers it took. With 5 codes known
      // and 2 added by a dropped row, the list returns to 5, and no operator is listed that has no
      // mark in the table.
      const std::size_t codes_at_start = codes_.size();
      bool skip = false, hydrogen = false, riding = false;
      std::vector<std::pair<std::size_t, std::size_t>> marks;
      for (std::size_t c = 0; c < ncol; ++c) {
        // The values lie row after row, so column c of row r is at r * ncol + c.
        const std::string value = ciftbx::value_text(loop.raw[r * ncol + c]);
        if (type && *type == c) hydrogen = value == "H" || value == "h";
        if (std::find(refinement.begin(), refinement.end(), c) != refinement.end() &&
            value.find_first_of("RrGg") != std::string::npos)
          riding = true;
        // While the flag switch is on, a loop with a publication flag prints just the rows that
        // say yes; "?" and "." count as no.
        if (flag && *flag == c && sw_.flag && !(value.starts_with('y') || value.starts_with('Y'))) skip = true;
        for (std::size_t j = 0; j < 4; ++j) {
          if (!symmetry[j] || *symmetry[j] != c || value.empty() || value[0] == '.' || value == "?") continue;
          const std::size_t m = code_number(value);
          if (m > 0 && label_of[j]) marks.emplace_back(*label_of[j], m);
        }
        if (map[c] >= 0) {
          TemplateField& f = row[static_cast<std::size_t>(map[c])];
          const bool label = contains(f.name, "_atom_site_label") || contains(f.name, "_atom_site_aniso_label");
          f.text = label ? table_label(value, sw_.brack) : value;
        }
      }
      // Marks go on after the labels are in, whichever column comes first.
      for (const auto& [f, m] : marks) row[f].text += "#" + std::to_string(m);
      // A loop without a type symbol column has no hydrogen rows by this test: Hydrogens::none
      // then keeps all its rows and Hydrogens::only drops them all.
      const bool h_row = type.has_value() && hydrogen;
      bool write = true;
      switch (sw_.hydrogens) {
      case Hydrogens::none: write = !h_row; break;
      case Hydrogens::free: write = !h_row || !riding; break;
      case Hydrogens::all: write = true; break;
      case Hydrogens::only: write = h_row; break;
      }
      if (write && !skip)
        record(tables_line(row));
      else
        codes_.resize(codes_at_start);
    }
    return true;
  }
  OVXINFOMESSAGE("Loop mismatch or items missing");
  return false;
}

// Prints the codes collected so far as "#1 operator", several to a line, starting in the column
// given behind the word "symops".
void Writer::write_operator_list(const std::string& line) {
  // The 1 added makes up for the "$" that from() took off, so word counts in the whole line.
  const std::size_t word = find_nocase(from(line, 1), "symops") + 1;
  // Skips the six letters and one separator: "$symops=12" reads 12 and indents by 11 blanks.
  // Without a number the list starts in column 1, and the lower bound of 1 also keeps the indent
  // from going negative.
  std::size_t pos = word + 7;
  const int first = std::max(1, read_signed(line, pos));
  const std::string indent(static_cast<std::size_t>(first - 1), ' ');
  std::string text = indent;
  bool filled = false;
  auto flush = [&] {
    record(trim_right(text) + " ");
    if (sw_.rtf) record(" \\par");
    text = indent;
    filled = false;
  };
  for (std::size_t i = 0; i < codes_.size(); ++i) {
    // The indent counts towards the length. The test comes before the entry, so an operator is
    // never split between lines.
    if (static_cast<int>(text.size()) >= kOperatorListWrap) flush();
    text += "#" + std::to_string(i + 1) + " " + operator_of_code(codes_[i], cif_.symops) + "    ";
    filled = true;
  }
  if (filled) record(trim_right(text) + " ");
  if (sw_.rtf) record(" \\par");
}

// Goes through the format lines in order, telling their kinds apart by how they start or by a
// ruled line. Output written before a failure stays in out_.
TablesResult Writer::run(const std::vector<std::string>& format) {
  int questions = 0;
  bool drop_blank = false;
  for (std::size_t i = 0; i < format.size();) {
    const std::string& line = format[i++];
    // The n-th "?" line belongs to option n, so these lines must stand in the order of the
    // options. If the option is off, or there are more such lines than options, everything up to
    // the next "?" line is skipped.
    if (line[0] == '?') {
      ++questions;
      if (questions <= table_option_count && options_[static_cast<std::size_t>(questions - 1)]) continue;
      while (i < format.size() && format[i][0] != '?') ++i;
      continue;
    }
    if (line[0] == '$') {
      // Switches are set before the list is printed, so "rtf" on the same line already applies to
      // it.
      set_switches(line);
      if (contains(from(line, 1), "symops")) write_operator_list(line);
      continue;
    }
    // A ruled line is copied as it stands; parse would take its underscores for items.
    if (line.find("____") != std::string::npos) {
      const std::string text = trim_right(line);
      record((text.empty() ? std::string(" ") : text) + " ");
      continue;
    }
    const bool loop = starts_with_nocase(line, "loop_");
    // Set when the template line before was left out. One blank line after it goes as well, so no
    // double gap remains; any other template line ends the wait.
    if (drop_blank) {
      drop_blank = false;
      if (blank(line)) continue;
    }
    if (!pending_) {
      fields_.clear();
      loop_ = loop;
    }
    pending_ = false;
    // 5 steps over the word "loop_", whose underscore would otherwise be read as an item.
    if (!parse(line, loop ? 5 : 0)) {
      OVXINFOMESSAGE("Syntax error in voveri.* file");
      return TablesResult::failed;
    }
    if (pending_) continue;
    if (loop_) {
      if (!write_loop()) return TablesResult::failed;
    } else {
      const LineResult r = fill_line();
      if (r == LineResult::failed) return TablesResult::failed;
      if (r == LineResult::left_out) drop_blank = true;
    }
    fields_.clear();
  }
  // Closes the group that encloses an RTF document.
  if (sw_.rtf) record("} ");
  return TablesResult::written;
}

}  // namespace

// The values stand in the order of the option indices, which is also the order of the "?" lines
// that run counts.
TableOptions default_table_options() { return TableOptions{1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1}; }

// The angstrom form wins when both RTF options are set.
std::string format_extension(const TableOptions& options) {
  if (options[format_rtf_angstrom]) return "rta";
  if (options[format_rtf_pm]) return "rtm";
  return "def";
}

// Splits at line feeds and brings each line to kFormatWidth. Control characters, a carriage return
// or tab among them, become one blank each, so columns after a tab are not expanded. A final line
// feed adds no empty line.
std::vector<std::string> format_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, std::min(end - start, kFormatWidth)));
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 32) c = ' ';
    line.resize(kFormatWidth, ' ');
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

TablesResult write_tables(TablesCif& cif, const std::vector<std::string>& format, const TableOptions& options,
                          int& next_table, std::string& out) {
  // Done before the writer starts, so that a symbol completed here can be found by fill_line.
  complete_space_group_symbol(cif);
  return Writer(cif, options, next_table, out).run(format);
}

bool write_tables_file(const std::filesystem::path& file, std::string_view text) {
  try {
    syskit::write_file_atomic(file, text);
  } catch (const std::exception& e) {
    // A read-only folder or a full disk: the user is told which, in the system's words.
    OVXINFOMESSAGE("Cannot open file " + file.filename().string() + "%nl" + literal_text(e.what()));
    return false;
  }
  return true;
}

namespace {

// No value for an empty path, for something that is not a regular file and for a failed read
// alike, so the caller can simply try the next place.
std::optional<std::string> read_text(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  try {
    return syskit::read_text_file(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Reads the CIF, finds the format file, builds the whole text in memory and then writes it under
// the structure code. A cancelled question is reported apart from a failure.
TablesResult run_tables(TablesSettings& settings, std::string_view cif_name, const TableOptions& options,
                        const AskText& ask) {
  TablesCif cif;
  const ReadAnswer read = read_tables_cif(cif_name, settings.compound, cif);
  if (read == ReadAnswer::cancelled) return TablesResult::cancelled;
  if (read == ReadAnswer::failed) return TablesResult::failed;
  const std::string format_name = "voveri." + format_extension(options);
  std::optional<std::string> format = read_text(FULLPATH(format_name));
  // The second place to look, after the structure folder. The two names are joined directly, so
  // format_folder must end with its separator.
  if (!format) format = read_text(trim_right(settings.format_folder) + format_name);
  if (!format) {
    OVXINFOMESSAGE("Cannot open file " + trim_right(settings.format_folder) + format_name);
    const std::optional<std::string> answer = ask("Enter FULL name of format file:", "?");
    if (!answer) return TablesResult::cancelled;
    // A name without a folder is one of the structure folder, where the message says it was looked for.
    std::string typed = trim_right(*answer);
    // For an answer of blanks find_first_not_of gives npos, and erase then empties the string,
    // which counts as no file.
    typed.erase(0, typed.find_first_not_of(" \t"));
    format = typed.empty() ? std::nullopt : read_text(FULLPATH(typed));
    if (!format) {
      OVXINFOMESSAGE(cannot_open_text("Cannot open file", *answer, "the format file"));
      return TablesResult::failed;
    }
  }
  std::string out;
  // A copy is counted up and stored back after the file is written, so a failed run uses up no
  // table numbers.
  int next_table = settings.next_table;
  if (write_tables(cif, format_lines(*format), options, next_table, out) != TablesResult::written)
    return TablesResult::failed;
  if (!write_tables_file(FULLPATH(trim_right(settings.structure_code) + ".tex"), out)) return TablesResult::failed;
  settings.next_table = next_table;
  return TablesResult::written;
}

}  // namespace orvex::cif_tables
