/*
 * Finds the HKLF card in the text of an instruction file, turns its numbers into settings and
 * applies these to reflection records. hklf_card_of_file hands the text it read to
 * hklf_card_of_text, which returns the card with its settings and, where needed, words for a
 * fault. HklfRecords works out once what the settings ask for and then converts indices and values
 * record by record. OffLattice tallies the records off the lattice beside those kept, and
 * off_lattice_words makes the message from that tally.
 */
#include "orvex/symmetry/hklf_reading.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <limits>
#include <vector>

#include "orvex/core/card_fields.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

std::string InstructionHklf::place() const {
  return "the HKLF card of " + file + " (line " + std::to_string(line) + ")";
}

InstructionHklfReading hklf_card_of_text(std::string_view text, std::string_view file_name) {
  InstructionHklfReading out;
  out.card.file = std::string(file_name);
  // The programs that read the card take its first 80 columns.
  std::vector<std::string_view> lines = xtalmath::split_lines(text);
  // The UTF-8 byte order mark goes before the cut to 80 columns: it would take up three of them
  // and hide a keyword on the first line.
  if (!lines.empty() && lines[0].starts_with("\xEF\xBB\xBF")) lines[0].remove_prefix(3);
  for (std::string_view& line : lines) line = line.substr(0, 80);
  // Card by card, each with its continuation lines as every reader of the suite takes them: a continuation
  // line of another card is no HKLF card.
  for (std::size_t i = 0, last = 0; i < lines.size(); i = last + 1) {
    const std::string_view line = lines[i];
    last = last_card_line(lines, i);
    std::string key = xtalmath::upper(line.substr(0, std::min<std::size_t>(4, line.size())));
    // Blank padding lets a bare "END" match, and means that a key equal to "HKLF" proves the line
    // has the four characters that substr(4) skips.
    key.resize(4, ' ');
    if (key == "END ") break;
    if (key != "HKLF" || (line.size() > 4 && line[4] != ' ' && line[4] != '\t')) continue;
    // The card's numbers up to the comment ("!") of its last line.
    std::string joined(xtalmath::trim(line.substr(4)));
    for (std::size_t k = i + 1; k <= last; ++k)
      joined += (joined.empty() ? "" : " ") + std::string(xtalmath::trim(lines[k]));
    // The settings come from this text; `joined` only quotes the card in messages.
    const std::string numbers_text = joined_card(lines, i, last).substr(4);
    out.card.line = static_cast<long>(i) + 1;
    out.card.card = "HKLF" + (joined.empty() ? std::string() : " " + joined);
    const HklfCardReading numbers = read_hklf_card(numbers_text);
    out.card.settings = numbers.settings;
    const std::string where =
        out.card.file + ", line " + std::to_string(out.card.line) + ", \"" + out.card.card + "\": ";
    // The settings are filled in even when there is a fault, so a caller has to look at `fault`
    // first. The negated test of the scale also refuses a NaN.
    if (numbers.fault != HklfCardFault::none)
      out.fault = where + hklf_card_fault_words(numbers) +
                  (numbers.field.empty() ? std::string() : " (" + numbers.field + " is not a number)");
    else if (numbers.count >= 2 && !(numbers.settings.scale > 0))
      out.fault = where + "the scale s of the HKLF card is not above 0";
    return out;
  }
  return out;
}

// An empty path, a file that is not found and one that cannot be read all end alike: a reading
// that holds just the file name, with no fault set.
InstructionHklfReading hklf_card_of_file(const std::filesystem::path& ins) {
  const auto found = ins.empty() ? std::nullopt : syskit::resolve_case(ins);
  std::string text;
  try {
    if (!found) throw std::exception();
    text = syskit::read_text_file(*found);
  } catch (const std::exception&) {
    InstructionHklfReading none;
    none.card.file = ins.filename().string();
    return none;
  }
  return hklf_card_of_text(text, found->filename().string());
}

// Lines count from 1, so 0 can stand for "no CELL line", which is also the answer for a file that
// does not open.
long cell_card_line(const std::filesystem::path& ins) {
  std::ifstream in(ins);
  long number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (xtalmath::upper(line.substr(0, std::min<std::size_t>(4, line.size()))) == "CELL" &&
        (line.size() == 4 || line[4] == ' ' || line[4] == '\t'))
      return number;
  }
  return 0;
}

bool same_reading(const HklfSettings& a, const HklfSettings& b) noexcept {
  return a.kind() == b.kind() && a.scale == b.scale && a.matrix == b.matrix;
}

HklfRecords::HklfRecords(const HklfSettings& settings) noexcept
    : settings_(settings), identity_(!settings.has_matrix()), amplitudes_(settings.kind() == 3) {
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      // One element that is not whole turns whole_ off for good. The limit of 1e6 keeps the
      // integer sums in indices() exact: three products of an element and an int stay below
      // 6.5e15, inside both long long and the whole numbers a double holds exactly.
      const double v = settings.matrix(i, j);
      whole_ = whole_ && v == std::round(v) && std::abs(v) < 1e6;
      if (whole_) m_[static_cast<std::size_t>(3 * (i - 1) + j - 1)] = static_cast<long long>(v);
    }
}

// On false, `out` may be partly or wholly overwritten and must not be used.
bool HklfRecords::indices(int h, int k, int l, std::array<int, 3>& out) const noexcept {
  if (identity_) {
    out = {h, k, l};
    return true;
  }
  constexpr double limit = std::numeric_limits<int>::max();
  if (whole_) {
    // Whole numbers through a whole matrix: whole, exactly.
    for (std::size_t i = 0; i < 3; ++i) {
      const long long x = m_[3 * i] * h + m_[3 * i + 1] * k + m_[3 * i + 2] * l;
      if (std::abs(static_cast<double>(x)) >= limit) return false;
      out[i] = static_cast<int>(x);
    }
    return true;
  }
  const std::array<double, 3> t = settings_.transformed(h, k, l);
  double off = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    // Tested before the cast, which is undefined for a value outside int; the negated form catches
    // NaN too.
    if (!(std::abs(t[i]) < limit)) return false;
    const double nearest = std::round(t[i]);
    off += std::abs(t[i] - nearest);
    out[i] = static_cast<int>(nearest);
  }
  // The three deviations are summed. An element 0.3333 takes index 3 to 0.9999, off by 0.0001,
  // which passes; 0.5 takes index 1 to 0.5, which does not.
  return off <= 0.01;
}

void HklfRecords::values(double first, double second, double& intensity, double& sigma) const noexcept {
  intensity = first;
  sigma = second;
  if (amplitudes_) {
    // Sigma comes first because it needs the amplitude that the next line overwrites. An amplitude
    // of -5 with sigma 0.2 gives sigma 2 and intensity -25, the sign being kept.
    sigma = 2 * std::abs(intensity) * sigma;
    intensity = intensity * std::abs(intensity);
  }
}

void OffLattice::add(bool off, double intensity, double sigma) noexcept {
  // A record without a positive sigma adds 0 to the sum but still counts as a record.
  const double x = sigma > 0 ? intensity / sigma : 0;
  if (off) {
    ++count;
    sum_isigma += x;
  } else {
    ++kept;
    kept_sum_isigma += x;
  }
}

// With a mean of 6 off the lattice, a kept mean of 15 makes a misfit (6 is at least 5), while 21
// does not (6 is below 7).
bool OffLattice::misfit() const noexcept { return count > 0 && mean() >= 3 && mean() >= kept_mean() / 3; }

std::string off_lattice_words(const OffLattice& off, const InstructionHklf& card, std::string_view reflection_file) {
  if (off.count == 0) return {};
  const std::string records = std::to_string(off.count) + (off.count == 1 ? " record" : " records");
  const std::string between = "between the reciprocal lattice points of the model (no whole indices there)";
  if (off.misfit())
    return "The index matrix of " + card.place() + " takes " + records + " of " + std::string(reflection_file) + " " +
           between + ", and they are measured intensity as strong as the rest (mean I/sigma(I) " +
           xtalmath::fixed(off.mean(), 1) + " against " + xtalmath::fixed(off.kept_mean(), 1) +
           "): the matrix does not fit these data. Mend the card, or take it out where the file's indices are "
           "already the model's";
  return std::to_string(off.count) + (off.count == 1 ? " record of " : " records of ") + std::string(reflection_file) +
         " (mean I/sigma(I) " + xtalmath::fixed(off.mean(), 1) + ") " + (off.count == 1 ? "falls " : "fall ") +
         between + " through the index matrix of " + card.place() +
         (off.count == 1 ? " and is left out, as the structure solution leaves it out"
                         : " and are left out, as the structure solution leaves them out");
}

}  // namespace orvex
