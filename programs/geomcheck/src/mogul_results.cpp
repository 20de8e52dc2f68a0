/*
 * Parses mogul.out line by line into tables of fixed-width words, derives Z-scores from them, and
 * writes the script that hands one entry back to Mogul. read_mogul_out picks a reader by each
 * line's opening keyword; that reader takes the further lines belonging to its entry from the same
 * Lines object, so the position in the file is shared. A reader that returns false ends the loop.
 * The means and list texts are then built from whatever was kept, so a partly read file still
 * gives a usable result.
 */
#include "geomcheck/mogul_results.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "fortio/record.hpp"
#include "orvex/core/project_lock.hpp"
#include "xtalmath/text.hpp"

namespace geomcheck {

namespace fs = std::filesystem;

namespace {

Word word_of(std::string_view text) { return xtalmath::padded(text, word_length); }

// Case-sensitive; a line shorter than the key simply compares unequal, since substr stops at the
// line's end.
bool starts(std::string_view line, std::string_view key) { return line.substr(0, key.size()) == key; }

// The first `count` words of the line from column `column` (1-based): blanks or commas separate
// them, a comma where a word would start giving an empty word. nullopt when fewer are there.
std::optional<std::vector<Word>> words_from(std::string_view line, std::size_t column, std::size_t count) {
  std::vector<Word> out;
  std::size_t i = column - 1;
  while (out.size() < count) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) return std::nullopt;
    // A comma met here has no word before it: " r1 , ,7" read for three words gives "r1", an empty
    // word and "7".
    if (line[i] == ',') {
      out.push_back(word_of(""));
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != ',') ++i;
    out.push_back(word_of(line.substr(start, i - start)));
    while (i < line.size() && line[i] == ' ') ++i;
    // One comma after a word belongs to that word; without this step "r1,r2" would yield an empty
    // word between the two.
    if (i < line.size() && line[i] == ',') ++i;
  }
  return out;
}

// Counts lines as it hands them out. A failed read leaves the count alone, so after a premature
// end number() still names the last line that exists.
class Lines {
 public:
  explicit Lines(const fs::path& file) : in_(file) {}
  bool is_open() const { return in_.is_open(); }
  bool next(std::string& line) {
    if (!std::getline(in_, line)) return false;
    ++number_;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Whatever lies beyond column 255 is dropped, so words there count as missing.
    if (line.size() > 255) line.resize(255);
    return true;
  }
  // Of the line read last, counted from 1.
  int number() const { return number_; }

 private:
  std::ifstream in_;
  int number_ = 0;
};

// The words of an entry line: references, value, one word passed over, labels.
template <std::size_t N>
bool read_entry(const std::string& line, const Layout& layout, Entry<N>& entry) {
  // For a bond n is 2 and six words are needed: 0 and 1 are the references, 2 the value, 3 is
  // passed over, 4 and 5 are the labels. Nothing is stored until all of them are there.
  const std::size_t n = layout.references;
  const auto w = words_from(line, std::string_view(layout.keyword).size() + 1, 2 * n + 2);
  if (!w) return false;
  for (std::size_t i = 0; i < n; ++i) entry.word(i + 1) = (*w)[i];
  entry.word(layout.value) = (*w)[n];
  for (std::size_t i = 0; i < n; ++i) entry.word(layout.value + 1 + i) = (*w)[n + 2 + i];
  return true;
}

// A bond or an angle and what follows it; false when the reading ends here.
template <std::size_t N>
bool read_geometry(Lines& in, const std::string& line, const Layout& layout, std::vector<Entry<N>>& table,
                   ZSummary& summary) {
  Entry<N>& e = table.emplace_back();
  if (!read_entry(line, layout, e)) {
    table.pop_back();  // an entry whose line does not read is not shown half-filled
    return false;
  }
  std::string next;
  // From here on a fault keeps the entry in the table, with its statistics left blank.
  if (!in.next(next)) return false;
  if (starts(next, "NOHITS")) {
    e.word(layout.first_stat) = no_hits;
  } else if (starts(next, "STATS")) {
    const auto stats = words_from(next, 6, 8);
    if (!stats) return false;
    for (std::size_t i = 0; i < 8; ++i) e.word(layout.first_stat + i) = (*stats)[i];
    // An entry whose Z-score has no usable value (a number that does not read, a deviation of 0)
    // stays out of the summary rather than spoil its mean.
    const auto z = z_score(e.word(layout.value), e.word(layout.first_stat + 1), e.word(layout.first_stat + 5));
    if (z) {
      ++summary.with_statistics;
      summary.sum += *z;
      // The strict comparison keeps the first of several equally bad entries.
      if (*z > summary.largest) {
        summary.largest = *z;
        // The offset layout.value counts from 0 and so points at the word after the value, the
        // first label: words 4 and 5 of a bond.
        summary.worst_labels.assign(e.words.begin() + static_cast<std::ptrdiff_t>(layout.value),
                                    e.words.begin() + static_cast<std::ptrdiff_t>(layout.value + layout.references));
      }
    }
  }
  return true;
}

// Reads up to three lines: the entry, its hit count and its distribution. Only a faulty entry line
// removes the torsion again; later faults keep what was filled in so far.
bool read_torsion(Lines& in, const std::string& line, std::vector<Torsion>& table, std::ostream& diagnostics) {
  Torsion& t = table.emplace_back();
  const auto fail = [&](const char* what) {
    diagnostics << what << '\n';
    return false;
  };
  if (!read_entry(line, torsion_layout, t)) {
    table.pop_back();
    return fail("fail1");
  }
  std::string next;
  if (!in.next(next)) return fail("fail2");
  if (starts(next, "NOHITS")) {
    t.word(10) = no_hits;
    return true;
  }
  if (!starts(next, "STATS")) return true;
  const auto hits = words_from(next, 6, 1);
  if (!hits) return false;
  t.word(10) = (*hits)[0];
  if (!in.next(next)) return fail("fail4");
  if (!starts(next, "DISTRIBUTION")) return false;
  // The keyword fills 12 columns. The 23 words are four of header, one passed over and the 18 bin
  // counts, hence the offset of 5 below.
  const auto w = words_from(next, 13, 23);
  if (!w) return fail("fail5");
  for (std::size_t i = 0; i < 4; ++i) t.word(11 + i) = (*w)[i];
  for (std::size_t i = 0; i < 18; ++i) t.word(15 + i) = (*w)[5 + i];
  return true;
}

std::string label(const Word& w) { return xtalmath::padded(xtalmath::trim_right(w), 5); }

// Adds one text per entry in table order, so a position in a list also finds its entry in the
// table.
void build_texts(MogulResults& r) {
  for (const Bond& b : r.bonds)
    r.bond_texts.push_back(xtalmath::padded(label(b.word(4)) + label(b.word(5)) + b.word(3), 24));
  for (const Angle& a : r.angles)
    r.angle_texts.push_back(xtalmath::padded(label(a.word(5)) + label(a.word(6)) + label(a.word(7)) + a.word(4), 32));
  for (Torsion& t : r.torsions) {
    const std::string_view v = xtalmath::trim(t.word(5));
    // The min keeps the unsigned subtraction from wrapping around.
    Word value = std::string(word_length - std::min(v.size(), word_length), ' ') + std::string(v);
    std::string text;
    if (const auto minus = value.find('-'); minus != std::string::npos) {
      value[minus] = ' ';
      text = label(t.word(9)) + label(t.word(8)) + label(t.word(7)) + label(t.word(6));
    } else {
      text = label(t.word(6)) + label(t.word(7)) + label(t.word(8)) + label(t.word(9));
    }
    // The table's own value changes too: "-65.0" becomes "    65.0", while the label words keep
    // their order. From here on only the reversed text tells that there was a minus.
    t.word(5) = value;
    r.torsion_texts.push_back(xtalmath::padded(text + value, 40));
  }
}

}  // namespace

std::optional<double> number(const Word& word) {
  const std::string t(xtalmath::trim(word));
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // The whole word must be consumed, so "1.5x" is refused, as are infinities and NaN.
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<double> z_score(const Word& value, const Word& mean, const Word& sd) {
  const auto v = number(value), m = number(mean), s = number(sd);
  if (!v || !m || !s || *s == 0.0) return std::nullopt;
  // 1.50 against a mean of 1.40 with deviation 0.05 gives 2.0; the result is not negative even if
  // the deviation is.
  return std::abs(*v - *m) / std::abs(*s);
}

std::optional<MogulResults> read_mogul_out(const fs::path& file, std::ostream& diagnostics) {
  Lines in(file);
  if (!in.is_open()) return std::nullopt;
  MogulResults r;
  std::string line;
  bool going = true;
  // Testing going first stops any further line from being read after a fault, which keeps
  // in.number() at the line to report.
  while (going && in.next(line)) {
    if (starts(line, "BOND"))
      going = read_geometry(in, line, bond_layout, r.bonds, r.bond_summary);
    else if (starts(line, "ANGLE"))
      going = read_geometry(in, line, angle_layout, r.angles, r.angle_summary);
    else if (starts(line, "TORSION"))
      going = read_torsion(in, line, r.torsions, diagnostics);
  }
  if (!going) r.stopped_at = in.number();
  for (ZSummary* s : {&r.bond_summary, &r.angle_summary})
    if (s->with_statistics > 0) s->mean = s->sum / s->with_statistics;
  build_texts(r);
  return r;
}

std::string mogul_view_text(std::string_view kind, const std::vector<Word>& references) {
  std::string out =
      "# MOGUL instruction file written by Orvex\nMOGUL MOLECULE FILE mogul.res\n"
      "MOGUL OUTPUT FILE mogul_view.out\nMOGUL GUI OPEN \n";
  out += std::string(kind) + ' ';
  // Padding each reference to 8 characters is what spaces them out: "11" and "12" become "11
  // 12      ".
  for (const Word& w : references) out += word_of(w);
  out += '\n';
  return out;
}

bool WRITEMOGULFILE(const fs::path& file, std::string_view kind, const std::vector<Word>& references) {
  try {
    orvex::write_project_file(file, mogul_view_text(kind, references));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string z_text(double z) {
  std::string out;
  fortio::Record r(out);
  r << fortio::F(8, 4) << z;
  return out;
}

}  // namespace geomcheck
