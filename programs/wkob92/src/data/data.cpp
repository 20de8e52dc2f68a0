#include "wkob92/data.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <unordered_set>

#include "fields.hpp"
#include "fortio/error.hpp"
#include "fortio/read.hpp"
#include "fortio/whole_number.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "syskit/error.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "wkob92/cards.hpp"
#include "wkob92/job.hpp"
#include "wkob92/shell.hpp"
#include "wkob92/special.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/text.hpp"

namespace wkob92 {

namespace {

std::string lower(std::string s) {
  LCASE(s);
  return s;
}

std::string trimmed(std::string_view s) { return std::string(xtalmath::trim_right(s)); }

}  // namespace

bool EXTIN(const SymmetryData& s, Hkl hkl) {
  // F(000) is no measurement: the data never hold it.
  if (hkl.h == 0 && hkl.k == 0 && hkl.l == 0) return true;
  return s.group.absent({hkl.h, hkl.k, hkl.l});
}

Equivalent GENEQ(const CrystalData& crystal, const SymmetryData& s, Hkl hkl, float rhomax, std::array<int, 3>* largest,
                 float* largest_s2) {
  Equivalent e;
  e.hkl = hkl;
  e.s2 = s_squared(crystal, hkl.h, hkl.k, hkl.l);
  if (!(e.s2 < rhomax)) return e;
  if (largest_s2) *largest_s2 = std::max(*largest_s2, e.s2);
  const bool acentric = s.centre == 0;
  bool met_friedel = false;
  e.code = 13;
  long long best_key = -1;
  int best_shift24 = 0;
  std::int32_t best_packed = 0;
  std::vector<long long> keys;
  const std::array<int, 3> h = {hkl.h, hkl.k, hkl.l};
  for (int i = 0; i < s.stored; ++i) {
    const SymOp& op = s.operators[static_cast<std::size_t>(i)];
    int sum24 = 0, sum12 = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      sum24 += op.tran[j] * h[j];
      sum12 += (op.tran[j] / 2) * h[j];
    }
    const int shift24 = ((2400 - sum24) % 24 + 24) % 24;
    const int shift12 = 2400 - sum12;
    std::array<int, 3> hp{};
    for (std::size_t j = 0; j < 3; ++j) hp[j] = h[0] * op.rot[0][j] + h[1] * op.rot[1][j] + h[2] * op.rot[2][j];
    if (acentric && !met_friedel) {
      e.code = 1;
      if (hp == std::array<int, 3>{-h[0], -h[1], -h[2]}) {
        e.code = ((shift12 % 12) + 12) % 12 + 1;
        if (e.code == 1) e.code = 13;
        met_friedel = true;
      }
    }
    const std::int32_t packed = 262144 * hp[0] + 512 * hp[1] + hp[2];
    long long key = std::llabs(packed) + 131328;
    if (largest)
      for (std::size_t j = 0; j < 3; ++j) (*largest)[j] = std::max((*largest)[j], std::abs(hp[j]));
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) key = 0;
    keys.push_back(key);
    if (key > best_key) {
      best_key = key;
      best_shift24 = shift24;
      best_packed = packed;
    }
  }
  e.hkl = UNPACK(static_cast<std::int32_t>(best_key));
  e.shift = 15 * best_shift24;
  e.sign = best_packed < 0 ? -1 : 1;
  e.same = false;
  return e;
}

PreparedReflections PREPL7(const std::vector<Reflection>& scratch, bool sigma_wanted, std::ostream& out) {
  PreparedReflections p;
  const int total = static_cast<int>(scratch.size());
  int kept = 0;
  for (const Reflection& r : scratch) {
    if (r.f < 0.0f) continue;
    ++kept;
    Reflection rec = r;
    rec.key = static_cast<float>(total - kept + 1);
    rec.packed_ab = 0.0f;
    if (std::fabs(rec.sigma) < 0.001f) rec.sigma = 0.1f;
    p.records.push_back(rec);
  }
  p.sigma_usable = sigma_wanted;
  if (p.sigma_usable && !p.records.empty()) {
    // Sigmas all alike, or all whole numbers, carry no information.
    double mean = 0.0, positive = 0.0;
    int positives = 0;
    for (const Reflection& r : p.records) {
      mean += r.sigma;
      if (r.sigma > 0.0f) {
        positive += r.sigma;
        ++positives;
      }
    }
    mean /= static_cast<double>(p.records.size());
    double deviation = 0.0;
    for (const Reflection& r : p.records) deviation += std::fabs(r.sigma - mean);
    deviation /= static_cast<double>(p.records.size());
    if (deviation < 0.01 || std::llround(positive) == positives) p.sigma_usable = false;
  }
  if (!p.sigma_usable) out << "\n *** warning ***  sigma(F) values are meaningless\n";
  return p;
}

namespace {

// The standard region for the count of unobserved reflections.
std::array<int, 6> INDMM(const SymmetryData& s, const std::array<int, 3>& m) {
  std::array<int, 6> r = {-m[0], m[0], -m[1], m[1], -m[2], m[2]};
  switch (s.family) {
  case 1: r[0] = 0; break;
  case 2:
    if (s.symbol.size() > 4 && s.symbol[2] == '1' && s.symbol[4] == '1') {
      r[0] = 0;
      r[4] = 0;
    } else {
      r[0] = 0;
      r[2] = 0;
    }
    break;
  case 5:
    r[0] = 0;
    r[4] = 0;
    break;
  default:
    r[0] = 0;
    r[2] = 0;
    r[4] = 0;
    break;
  }
  return r;
}

}  // namespace

namespace {

struct RawReflection {
  Hkl hkl;
  float f, sigma;
  int phase_word;
};

bool beyond_list_indices(const Hkl& h) {
  return std::abs(h.h) > largest_list_index || std::abs(h.k) > largest_list_index || std::abs(h.l) > largest_list_index;
}

// Records that cannot be read are named with their place, the first few of them; the rest are counted.
constexpr long unreadable_named = 10;

// Where the reflections come from, for the messages: the reflection file, or the command file they follow
// in, whose lines count on from first_line.
struct ReflectionSource {
  std::istream& in;
  const std::string& name;
  long first_line = 0;
  bool command_file = false;
};

// The fields of one record line: up to 12 reflections of h, k, l, F, sigma and, with known phases, a phase.
struct RecordFields {
  std::array<int, 12> h{}, k{}, l{};
  std::array<float, 12> f{}, sig{}, ph{};
  std::vector<fortio::Target> targets(int per_record, bool known_phases) {
    std::vector<fortio::Target> t;
    for (std::size_t i = 0; i < static_cast<std::size_t>(per_record); ++i) {
      t.emplace_back(h[i]);
      t.emplace_back(k[i]);
      t.emplace_back(l[i]);
      t.emplace_back(f[i]);
      t.emplace_back(sig[i]);
      if (known_phases) t.emplace_back(ph[i]);
    }
    return t;
  }
  // F and sigma as the suite's reflection records hold them: a number beyond single precision (9e99)
  // reads as infinity, and one like 1.00E+30 fits no record's columns; neither is an intensity, so the
  // record is broken.
  bool usable(int per_record, bool known_phases) const {
    for (std::size_t i = 0; i < static_cast<std::size_t>(per_record); ++i)
      if (!orvex::fits_hkl_columns(f[i]) || !orvex::fits_hkl_columns(sig[i]) || (known_phases && !std::isfinite(ph[i])))
        return false;
    return true;
  }
};

enum class Taken { more, end_record };

// A negative sigma is taken as positive, as every reader of reflection files in the suite takes it; the
// first few are named in the listing. (The sigma of -1 that marks an unobserved reflection is the
// program's own, given only to the reflections it adds.)
float sigma_taken(float sigma, const Hkl& hkl, float F, const std::string& where, ReflectionCounts& n,
                  std::ostream& out) {
  if (!(sigma < 0.0f)) return sigma;
  if (++n.negative_sigma <= unreadable_named)
    out << " *** notice ***  " << where << ": reflection " << iw(hkl.h, 4) << iw(hkl.k, 4) << iw(hkl.l, 4)
        << " Fobs =" << fw(F, 10, 3) << " has a negative sigma =" << fw(sigma, 10, 3) << ": it is taken as positive\n";
  else if (n.negative_sigma == unreadable_named + 1)
    out << "\n ....  and  so  on \n";
  return -sigma;
}

// The reflections of one record line, each checked and brought to its standard equivalent into accepted
// (the absences, indices beyond 63 and reflections beyond RHOMAX counted and left out). The end record
// ends the line too.
Taken take_reflections(const RecordFields& r, const ReflectionInput& input, const CrystalData& crystal,
                       const SymmetryData& symmetry, std::ostream& out, const std::string& where, ReflectionCounts& n,
                       std::vector<RawReflection>& accepted) {
  for (std::size_t i = 0; i < static_cast<std::size_t>(std::abs(input.per_record)); ++i) {
    const Hkl hkl{r.h[i], r.k[i], r.l[i]};
    if (hkl.h == 0 && hkl.k == 0 && hkl.l == 0) return Taken::end_record;
    float F = r.f[i];
    float sigma = sigma_taken(r.sig[i], hkl, F, where, n, out);
    int phase = 0;
    if (input.known_phases) {
      float p = r.ph[i];
      if (symmetry.centre == 1) p = std::cos(p * 3.14159265f / 180.0f) > 0.0f ? 0.0f : 180.0f;
      // An angle: its whole turns do not count, and one that is no number is none.
      phase = fortio::whole_number(std::fmod(p, 360.0f), fortio::Rounding::toward_zero).value_or(0);
    }
    if (F < 0.0f) {
      ++n.negative_f;
      F = 0.0f;
      if (sigma < 0.1f) sigma = 0.1f;
    }
    ++n.input;
    if (beyond_list_indices(hkl)) {
      ++n.rejected_indices;
      continue;
    }
    if (EXTIN(symmetry, hkl)) {
      ++n.absent;
      if (n.absent <= 10)
        out << " Systematically absent :" << iw(hkl.h, 4) << iw(hkl.k, 4) << iw(hkl.l, 4) << "   Fobs =" << fw(F, 10, 3)
            << "   Sigma(Fobs) =" << fw(sigma, 10, 3) << '\n';
      else if (n.absent == 11)
        out << "\n ....  and  so  on \n";
      continue;
    }
    const Equivalent e = GENEQ(crystal, symmetry, hkl, input.rhomax, &n.largest, &n.largest_s2);
    if (!(e.s2 < input.rhomax)) {
      ++n.rejected_s2;
      continue;
    }
    // In a hexagonal group the standard equivalent of indices within 63 may lie beyond (h + k): list 7
    // could not hold it.
    if (beyond_list_indices(e.hkl)) {
      ++n.rejected_indices;
      continue;
    }
    if (input.known_phases) {
      phase = (((phase + e.shift) * e.sign) % 360 + 360) % 360;
      if (phase < 1) phase += 360;
    }
    if (input.f_squared) {
      const float f2 = F;
      F = std::sqrt(f2);
      if (f2 < sigma)
        sigma = 0.5f * sigma;
      else if (F > 0.0f)
        sigma = 0.5f * sigma / F;
    }
    ++n.accepted;
    accepted.push_back({e.hkl, F, sigma, phase * 32 + e.code});
  }
  return Taken::more;
}

// The end of the source before the end record: the reflections read are taken, with a notice (the file
// may have been cut short). A source that gave none is no reflection file, or none that the format
// reads: false, with the fault named.
bool end_without_end_record(const ReflectionSource& src, const ReflectionInput& input, long lines,
                            const std::string& first_unreadable, std::ostream& out, ReflectionRead& result) {
  result.lines = lines;
  const long last = src.first_line + lines;
  if (result.counts.input == 0) {
    out << " *** error ***    eof on channel 34\n                 reflections expected\n";
    if (!first_unreadable.empty())
      result.fault = src.name + " holds no reflection that the format " + trimmed(input.format) +
                     " reads; the first record: " + first_unreadable;
    else
      result.fault = lines == 0 ? src.name + " holds no reflections and no end record \"0 0 0\""
                                : src.name + " holds no reflections before its end after line " + std::to_string(last);
    out << ' ' << result.fault << '\n';
    return false;
  }
  const std::string notice = src.command_file
                                 ? "the reflections in " + src.name + " end without their end record (0 0 0)"
                                 : orvex::missing_end_record_text(src.name);
  out << "\n *** notice ***  " << notice << "\n                 ("
      << (result.handed_back ? "a command line follows line " : src.name + " ends after line ") << last << ")\n\n";
  return true;
}

// Whether the columns of a record line show the layout of its file: so only for the format of the SHELX
// record, one reflection a line. In a format of the user's own, where the indices end says nothing.
bool shelx_columns(const ReflectionInput& input) {
  std::string format = lower(input.format);
  std::erase(format, ' ');
  return std::abs(input.per_record) == 1 && format.starts_with("(3i4,");
}

// What the reading tells the user at the end of the run: the records left out, what it says of the file
// (blank lines passed over, text after the records, twin components) and the negative sigmas taken as positive.
std::vector<std::string> reading_notes(const orvex::HklReading& reading, const ReflectionCounts& n) {
  std::vector<std::string> notes;
  if (!reading.refused().empty()) notes.push_back(reading.refused().count_line());
  for (std::string& note : reading.notices()) notes.push_back(std::move(note));
  if (n.negative_sigma > 0)
    notes.push_back(std::to_string(n.negative_sigma) +
                    (n.negative_sigma == 1 ? " reflection of " : " reflections of ") + reading.file() +
                    (n.negative_sigma == 1 ? " has a negative sigma, which was taken as positive"
                                           : " have a negative sigma, which was taken as positive"));
  return notes;
}

// Reads the records up to the end record "0 0 0", or to the end of the source, into accepted, as the
// suite reads every reflection file: a blank line is passed over, a record that cannot be read is named
// and left out, and a run of lines that the format does not read is a file of another layout, of which
// nothing is taken. In the command file a command line ends the reflections like the end of the file; it
// is handed back for the jobs that follow. False on a fault, which result then names with its line.
bool read_records(const ReflectionSource& src, const ReflectionInput& input, const fortio::Format& format,
                  const CrystalData& crystal, const SymmetryData& symmetry, std::ostream& out, ReflectionRead& result,
                  std::vector<RawReflection>& accepted) {
  ReflectionCounts& n = result.counts;
  const int per_record = std::abs(input.per_record);
  const auto place = [&](long line) { return src.name + ", line " + std::to_string(src.first_line + line); };
  const bool layout_shown = shelx_columns(input);
  orvex::HklReadOptions options;
  options.columns = layout_shown;  // a format of the user's own says nothing of the layout
  orvex::HklReading reading(src.name, options);
  std::string line;
  long line_number = 0;
  std::string first_unreadable;
  long first_record_line = 0;  // the first line that is not blank, as the layout check names it
  // The first lines that did not read, with their place and reason: whether each is a bad record or text
  // after the last record is known once the reading ends.
  std::vector<std::pair<long, std::string>> unread;
  const auto pass_over = [&](const std::string& message, int column) {
    const long number = src.first_line + line_number;
    const std::string what =
        place(line_number) + (column > 0 ? ", column " + std::to_string(column) : std::string()) + ": " + message;
    if (first_unreadable.empty()) first_unreadable = what;
    if (static_cast<long>(unread.size()) < unreadable_named) unread.emplace_back(number, what);
    reading.unreadable(line, fortio::ReadError(message, src.name, number, column, line));
  };
  const auto finished = [&](bool end_record) {
    reading.finish(end_record);
    n.unreadable = static_cast<int>(reading.refused().count());
    const long after = reading.first_line_after_records();
    for (const auto& [number, what] : unread)
      if (after == 0 || number < after) out << " *** warning ***  " << what << ": the record is passed over\n";
    if (n.unreadable > unreadable_named) out << "\n ....  and  so  on \n";
    n.blank_lines = static_cast<int>(reading.blank_lines());
    for (const std::string& note : reading.notices()) out << "\n *** notice ***  " << note << "\n";
    if (!reading.notices().empty()) out << '\n';
    result.notes = reading_notes(reading, n);
  };
  try {
    while (std::getline(src.in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // A command line among the reflections of the command file: they end there.
      if (src.command_file && xtalmath::trim_left(line).starts_with('%')) {
        result.handed_back = line;
        break;
      }
      ++line_number;
      if (line_number == 1 && xtalmath::trim_left(line).starts_with('>')) continue;
      if (orvex::is_blank_hkl_line(line)) {
        reading.blank(src.first_line + line_number);
        continue;
      }
      if (first_record_line == 0) first_record_line = src.first_line + line_number;
      RecordFields fields;
      try {
        const std::vector<fortio::Target> targets = fields.targets(per_record, input.known_phases);
        fortio::read(line, format, targets);
      } catch (const fortio::ReadError& e) {
        pass_over(printable_text(e.message()), e.column());
        continue;
      } catch (const std::exception&) {
        out << " *** error ***   read error on channel 34 code =   -1\n                 line number " << line_number
            << "\n                 reflections expected\n";
        result.fault = place(line_number) + ": not a reflection record of the format " + trimmed(input.format);
        out << ' ' << result.fault << '\n';
        result.lines = line_number;
        return false;
      }
      if (!fields.usable(per_record, input.known_phases)) {
        pass_over("F or sigma is no number that a reflection record holds (-9999999 to 99999999)", 0);
        continue;
      }
      const int before = n.input;
      const Taken taken = take_reflections(fields, input, crystal, symmetry, out, place(line_number), n, accepted);
      // A line whose reflections end with the end mark holds records: the blank lines before it were among them.
      reading.record(line, src.first_line + line_number, taken == Taken::end_record && n.input == before);
      if (taken == Taken::more) continue;
      result.lines = line_number;
      finished(true);
      return true;
    }
  } catch (const orvex::HklLayoutError& e) {
    // The first record shows the other layout (its line named), or a run of lines did not read: the shared
    // reading speaks of SHELX records, a format of the user's own is named as it was given.
    if (layout_shown || src.first_line + line_number == first_record_line)
      result.fault = e.message();
    else
      result.fault = "lines " + std::to_string(e.line()) + " to " + std::to_string(src.first_line + line_number) +
                     " of " + src.name + ", " + std::to_string(orvex::HklReading::layout_run) +
                     " in a row, cannot be read with the format " + trimmed(input.format) + ": " + src.name +
                     " is of another layout and was not read";
    out << " *** error ***  " << result.fault << '\n';
    result.lines = line_number;
    return false;
  }
  if (!end_without_end_record(src, input, line_number, first_unreadable, out, result)) return false;
  finished(false);
  return true;
}

// The unobserved reflections of the standard region up to the largest indices m: counted, and kept in
// added when they are to be generated.
void count_unobserved(const ReflectionInput& input, const CrystalData& crystal, const SymmetryData& symmetry,
                      const std::unordered_set<std::int32_t>& present, const std::array<int, 3>& m, ReflectionCounts& n,
                      std::vector<RawReflection>& added) {
  const auto region = INDMM(symmetry, m);
  std::unordered_set<std::int32_t> seen_unobserved;
  for (int h = region[0]; h <= region[1]; ++h)
    for (int k = region[2]; k <= region[3]; ++k)
      for (int l = region[4]; l <= region[5]; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        if (symmetry.family == 5 && k < 0 && std::abs(h) < std::abs(k)) continue;
        if (symmetry.family == 6 && h > k && k > l) continue;
        if (present.count(pack_reflection({h, k, l})) || EXTIN(symmetry, {h, k, l})) continue;
        const Equivalent e = GENEQ(crystal, symmetry, {h, k, l}, input.rhomax);
        if (e.s2 > n.largest_s2) continue;
        if (std::abs(e.hkl.h) > m[0] || std::abs(e.hkl.k) > m[1] || std::abs(e.hkl.l) > m[2]) continue;
        if (beyond_list_indices(e.hkl)) continue;
        const std::int32_t key = pack_reflection(e.hkl);
        if (present.count(key) || !seen_unobserved.insert(key).second) continue;
        ++n.unobserved;
        if (input.generate) added.push_back({e.hkl, 0.0f, -1.0f, e.code});
      }
}

void print_counts(const ReflectionCounts& n, const ReflectionInput& input, const std::array<int, 3>& m,
                  std::ostream& out) {
  // Counts take five digits, and as many more as the largest needs: a data set of 100,000 records or
  // more must not print as "*****". One width for the block keeps its column.
  int count_width = 5;
  for (long long v : {n.input, n.rejected_s2, n.rejected_indices, n.unreadable, n.blank_lines, n.negative_f,
                      n.negative_sigma, n.independent, n.absent, n.repeats, n.unobserved})
    count_width = std::max(count_width, static_cast<int>(std::to_string(v).size()));
  const auto count_line = [&](long long v, const std::string& text) {
    out << std::string(10, ' ') << iw(v, count_width) << text << '\n';
  };
  count_line(n.input, "  input reflections");
  if (n.rejected_s2) count_line(n.rejected_s2, "  rejected reflections with s**2 .gt. " + fw(input.rhomax, 6, 3));
  if (n.rejected_indices) count_line(n.rejected_indices, "  rejected reflections with indices .gt. 63");
  if (n.unreadable)
    count_line(n.unreadable, n.unreadable == 1 ? "  record that could not be read passed over"
                                               : "  records that could not be read passed over");
  if (n.blank_lines)
    count_line(n.blank_lines, n.blank_lines == 1 ? "  blank line among the records passed over"
                                                 : "  blank lines among the records passed over");
  if (n.negative_f) count_line(n.negative_f, "  Fo(s) negative set to 0.0 ");
  if (n.negative_sigma) count_line(n.negative_sigma, "  negative sigma values taken as positive");
  count_line(n.independent, "  independent input reflections");
  count_line(n.absent, "  systematically absent reflections rejected");
  count_line(n.repeats, "  symmetry equivalent reflections rejected");
  out << std::string(10, ' ') << iw(m[0], 4) << iw(m[1], 4) << iw(m[2], 4) << "  maximum  h,k,l  values\n";
  out << std::string(10, ' ') << fw(n.largest_s2, 7, 4) << "  maximum s**2 = (sin(theta)/lambda)**2\n";
  out << std::string(10, ' ') << iw(n.super_index, 10) << "  maximum super-index\n";
  if (n.unobserved) {
    if (input.generate)
      count_line(n.unobserved, "  reflections (not in input data) have been added");
    else
      count_line(n.unobserved, "  reflections are not in input data");
  }
}

}  // namespace

ReflectionRead DATAIN(std::istream& source, const std::string& source_name, const ReflectionInput& input,
                      const CrystalData& crystal, const SymmetryData& symmetry, bool sigma_wanted, std::ostream& out,
                      long first_line, bool command_file) {
  ReflectionRead result;
  ReflectionCounts& n = result.counts;
  const int per_record = std::abs(input.per_record);
  if (per_record < 1 || per_record > 12) {
    out << " *** error ***  reflections per record must be 1 to 12\n";
    result.fault = "%data: reflections per record must be 1 to 12.";
    return result;
  }
  std::optional<fortio::Format> format;
  try {
    format.emplace(input.format);
  } catch (const std::exception&) {
    out << " *** error ***  the reflection format " << trimmed(input.format) << " cannot be read\n";
    result.fault = "%data: the reflection format " + trimmed(input.format) + " cannot be read.";
    return result;
  }
  std::vector<RawReflection> accepted;
  if (!read_records({source, source_name, first_line, command_file}, input, *format, crystal, symmetry, out, result,
                    accepted))
    return result;
  // Repeated equivalents keep the first; the presence table grows with the indices.
  std::unordered_set<std::int32_t> present;
  for (RawReflection& r : accepted) {
    if (present.insert(pack_reflection(r.hkl)).second) {
      ++n.independent;
    } else {
      ++n.repeats;
      r.f = std::fabs(r.f) < 0.00001f ? -99.9f : -std::fabs(r.f);
    }
  }
  const std::array<int, 3> m = {std::max(n.largest[0], 0), std::max(n.largest[1], 0), std::max(n.largest[2], 0)};
  const long long kmul = 2LL * m[1] + 1, lmul = 2LL * m[2] + 1;
  n.super_index = kmul * lmul * m[0] + lmul * m[1] + m[2];

  std::vector<RawReflection> added;
  count_unobserved(input, crystal, symmetry, present, m, n, added);
  print_counts(n, input, m, out);

  std::vector<Reflection> scratch;
  for (const auto* group : {&accepted, &added})
    for (const RawReflection& r : *group) {
      Reflection rec;
      rec.hkl = r.hkl;
      rec.f = r.f;
      rec.phase_word = r.phase_word;
      rec.sigma = r.sigma;
      scratch.push_back(rec);
    }
  const PreparedReflections prepared = PREPL7(scratch, sigma_wanted, out);
  result.records = prepared.records;
  result.sigma_usable = prepared.sigma_usable;
  result.ok = true;
  return result;
}

namespace {

struct FragmentAtom {
  std::string type;
  std::array<float, 3> xyz{};
  std::optional<float> occupancy;
  int fragment = 0;
};

struct DataDirectives {
  std::optional<CellParameters> cell;
  std::optional<std::string> symbol;
  std::string symbol_place;  // "kob92.ins, line 4": where the symbol was given
  std::optional<std::vector<ContentEntry>> content;
  std::optional<std::string> reflection_file;  // "" for reflections in the command file
  ReflectionInput input;
  bool sigma_wanted = true;
  int print_level = 0;
  std::optional<std::array<int, 3>> shift;
  std::vector<FragmentAtom> fragment_atoms;
  std::vector<int> fragment_sizes;
  float wavelength = 0.71073f;
};

void banner(std::ostream& out, const std::string& title) {
  std::string head = " KOB92 : Data routine";
  head.resize(39, ' ');
  out << "\n\n\n"
      << std::string(120, '+') << '\n'
      << head << std::string(68, ' ') << "Release  93.02\n\n"
      << std::string(20, ' ') << title << '\n'
      << std::string(120, '+') << "\n\n";
}

std::vector<ContentEntry> GETCON(std::string rest) {
  std::vector<ContentEntry> content;
  std::string word;
  while (content.size() < 8) {
    if (SHIFT(rest) < 0) break;
    CUTST(rest, word);
    const Numbers n = GETNUM(rest, 1);
    if (n.count < 1 || n.status == -1) break;
    content.push_back({word.substr(0, 2), n.integers[0]});
    std::string number;
    CUTST(rest, number);
  }
  return content;
}

std::string axis_edge(std::size_t i) { return std::string(1, "abc"[i]); }

// Why the cell directive's cell cannot be a crystal's, or nullopt: first in the words of every reader of a
// cell (its angles all in degrees or all as cosines), then the edge this program can phase.
std::optional<std::string> impossible_cell(const std::array<double, 6>& given, const xtalmath::CardPlace& place) {
  if (std::string fault = xtalmath::cell_card_fault(given, place, xtalmath::CardAngles::degrees_or_cosines);
      !fault.empty())
    return fault;
  for (std::size_t i = 0; i < 3; ++i)
    if (!(given[i] <= largest_cell_edge))
      return std::string(place.card) + xtalmath::place_words(place) + " gives the cell edge " + axis_edge(i) + " =" +
             fw(given[i], 12, 3) + " A: this program phases cells with edges up to " +
             std::to_string(static_cast<int>(largest_cell_edge)) + " A";
  return std::nullopt;
}

std::string not_a_number(const std::string& word) {
  return word +
         " is not a number: numbers are written as digits with one point and a leading minus at most "
         "(no exponent)";
}

constexpr const char* unknown_symbol =
    "a symbol is its lattice letter and up to three parts, blanks between them, as in spac p 21/c";

constexpr long long max_atoms_in_cell = 999999;

std::optional<std::string> impossible_content(const std::vector<ContentEntry>& content) {
  long long total = 0;
  for (const ContentEntry& e : content) {
    if (e.in_cell < 0)
      return "number of " + std::string(xtalmath::trim(e.element)) + " atoms in the cell =" + iw(e.in_cell, 8) +
             " is impossible: a count cannot be negative";
    // No cell that direct methods can phase holds a million atoms: a count that large is a typing slip, and
    // the sizes derived from it would not fit the program's integers.
    if (e.in_cell > max_atoms_in_cell)
      return "number of " + std::string(xtalmath::trim(e.element)) + " atoms in the cell =" + iw(e.in_cell, 11) +
             " is impossible: a cell holds at most " + std::to_string(max_atoms_in_cell) + " atoms";
    total += e.in_cell;
  }
  if (total <= 0) return std::string("the cell content holds no atoms");
  if (total > max_atoms_in_cell)
    return "the cell content of " + std::to_string(total) + " atoms is impossible: a cell holds at most " +
           std::to_string(max_atoms_in_cell) + " atoms";
  return std::nullopt;
}

// Reads the directive lines; false after a reported fault.
bool DIRDAT(Run& run, DataDirectives& d) {
  std::ostream& out = run.listing();
  std::optional<std::string> pending;
  const auto wrong = [&](const std::string& line) {
    out << " wrong directive on following line:\n" << trimmed(line) << '\n';
    return false;
  };
  const auto error = [&](const std::string& line) {
    out << " error in directive : " << trimmed(line) << '\n';
    return false;
  };
  // Numbers no crystal has, and lines that cannot be read: the reason, then the line, and nothing of the
  // directive is kept.
  const auto refuse = [&](const std::string& reason, const std::string& line) {
    const std::string place = run.directive_place();
    run.report_fault(" *** error ***  " + reason + "\n (" + place + ")\n", place + ": " + reason);
    return error(line);
  };
  // Words that name the file and the line themselves (those every reader of a cell or a wavelength gives).
  const auto refuse_said = [&](const std::string& words, const std::string& line) {
    run.report_fault(" *** error ***  " + words + "\n", words);
    return error(line);
  };
  const auto place = [&](const std::string& card) {
    return xtalmath::CardPlace{card, run.directive_file(), run.directive_line()};
  };
  const auto takes = [&](const std::string& key, const char* what, const Numbers& n, const std::string& line) {
    return refuse(key + " takes " + what + ", not " + std::to_string(n.count) + " number" + (n.count == 1 ? "" : "s"),
                  line);
  };
  while (true) {
    std::optional<std::string> next = pending ? pending : run.next_directive();
    pending.reset();
    if (!next) break;
    const std::string line = *next;
    std::string rest = line, word;
    if (SHIFT(rest) < 0) continue;
    CUTST(rest, word);
    LCASE(word);
    const std::string key = word.substr(0, 4);
    if (key == "spac") {
      std::string sym = lower(rest);
      if (SHIFT(sym) < 0) return refuse("spac names no space group (write it as in spac p 21/c)", line);
      const auto checked = ONEBL(sym);
      if (!checked) return refuse("space group symbol " + trimmed(sym) + " cannot be read: " + unknown_symbol, line);
      d.symbol = *checked;
      d.symbol_place = run.directive_place();
    } else if (key == "cont") {
      d.content = GETCON(lower(rest));
      if (const std::optional<std::string> fault = impossible_content(*d.content)) return refuse(*fault, line);
    } else if (key == "refl") {
      const std::string name = trimmed(rest);
      d.reflection_file = name.substr(0, 4) == "foll" ? std::string() : name;
    } else if (key == "form") {
      const std::size_t open = line.find('(');
      if (open == std::string::npos)
        return refuse("form needs the reflections' Fortran format in parentheses, as in form (3i4,2f8.2)", line);
      d.input.format = trimmed(line.substr(open));
    } else if (key == "fosq") {
      d.input.f_squared = true;
    } else if (key == "gene") {
      d.input.generate = true;
    } else if (key == "nosi") {
      d.sigma_wanted = false;
    } else if (key == "frag") {
      const int fragment = static_cast<int>(d.fragment_sizes.size()) + 1;
      int size = 0;
      while (auto atom_line = run.next_directive()) {
        std::string a = *atom_line, type;
        if (SHIFT(a) < 0) continue;
        const std::string original = a;
        CUTST(a, type);
        if (type.size() > 2) {
          pending = *atom_line;
          break;
        }
        const Numbers n = GETNUM(a);
        if (n.status == -1) return refuse(not_a_number(n.refused), *atom_line);
        if ((n.count != 3 && n.count != 4) || type.empty())
          return refuse("a fragment atom takes its type, x, y, z and an occupancy if wanted", *atom_line);
        FragmentAtom atom;
        atom.type = lower(type);
        atom.xyz = {n.reals[0], n.reals[1], n.reals[2]};
        if (n.count == 4) atom.occupancy = n.reals[3];
        atom.fragment = fragment;
        d.fragment_atoms.push_back(atom);
        ++size;
      }
      d.fragment_sizes.push_back(size);
    } else {
      const Numbers n = GETNUM(rest);
      if (n.status == -1) return refuse(word + " value " + not_a_number(n.refused), line);
      if (key == "wave") {
        // The wavelength of the data, which the exported model carries on its CELL card.
        if (n.count != 1) return takes(word, "one number, the wavelength in A", n, line);
        const std::string card = "the " + word + " directive";
        if (const std::string fault = xtalmath::wavelength_fault(n.reals[0], place(card)); !fault.empty())
          return refuse_said(fault, line);
        d.wavelength = n.reals[0];
        if (d.cell) {
          d.cell->wavelength = d.wavelength;
          std::vector<Word> list = FRM01(*d.cell);
          run.structure().SFRML(1, list);
        }
      } else if (key == "cell") {
        if (n.count != 6) return takes(word, "six numbers, a b c alpha beta gamma", n, line);
        const std::array<double, 6> given{n.reals[0], n.reals[1], n.reals[2], n.reals[3], n.reals[4], n.reals[5]};
        const std::string card = "the " + word + " directive";
        if (const std::optional<std::string> fault = impossible_cell(given, place(card)))
          return refuse_said(*fault, line);
        const CellParameters c = CellParameters::from_card(
            {n.reals[0], n.reals[1], n.reals[2], n.reals[3], n.reals[4], n.reals[5]}, d.wavelength);
        d.cell = c;
        std::vector<Word> list = FRM01(c);
        run.structure().SFRML(1, list);
      } else if (key == "shif") {
        if (n.count != 3) return takes(word, "three numbers, the origin shift in 24ths", n, line);
        for (int i = 0; i < 3; ++i) {
          const int v = n.integers[static_cast<std::size_t>(i)];
          if (v != 0 && (v < 0 || 24 % v != 0)) {
            out << "\n\n\n origin shift components must be integral multiples of 1/24 \n";
            return refuse("origin shift component = " + std::to_string(v) +
                              " is impossible: it must be 0 or a divisor of 24 (1 2 3 4 6 8 12 24)",
                          line);
          }
        }
        d.shift = std::array<int, 3>{n.integers[0], n.integers[1], n.integers[2]};
      } else if (key == "rhom") {
        if (n.count != 1) return takes(word, "one number, the largest rho", n, line);
        if (n.reals[0] < 0.0f || n.reals[0] > 1.0f)
          return refuse("rhomax =" + fw(n.reals[0], 9, 3) + " is impossible: it lies between 0 and 1", line);
        d.input.rhomax = n.reals[0];
      } else if (key == "prin") {
        if (n.count != 1) return takes(word, "one number, the print level", n, line);
        d.print_level = n.integers[0];
      } else if (key == "know") {
        if (n.count != 0) return takes(word, "no numbers", n, line);
        d.input.known_phases = true;
      } else if (key == "reco") {
        if (n.count != 1) return takes(word, "one number, the reflections per record", n, line);
        d.input.per_record = n.integers[0];
      } else {
        const std::string place = run.directive_place(), reason = word + " is not a directive of the %data command";
        run.report_fault(" *** error ***  " + reason + "\n (" + place + ")\n", place + ": " + reason);
        return wrong(line);
      }
    }
  }
  return true;
}

}  // namespace

namespace {

void print_cell(const CrystalData& crystal, std::ostream& out) {
  out << " Direct cell\n a =" << fw(crystal.edges[0], 8, 3) << " b =" << fw(crystal.edges[1], 8, 3)
      << " c =" << fw(crystal.edges[2], 8, 3) << " alpha =" << fw(crystal.angles[0], 7, 2)
      << " beta =" << fw(crystal.angles[1], 7, 2) << " gamma =" << fw(crystal.angles[2], 7, 2) << '\n';
  // A cross term that is zero by symmetry comes out of the metric as a rounding residue: "-0.000000".
  std::array<float, 6> q = crystal.s2_coefficients;
  for (float& v : q)
    if (std::fabs(v) < 5e-7f) v = 0.0f;
  out << " s2 = s**2 =" << fw(q[0], 9, 6) << " * h**2 +" << fw(q[1], 9, 6) << " * k**2 +" << fw(q[2], 9, 6)
      << " * l**2 +" << fw(q[3], 9, 6) << " * h * k +" << fw(q[4], 9, 6) << " * h * l +" << fw(q[5], 9, 6)
      << " * k * l\n";
}

// The group of the symbol on this cell, printed; nullopt (the reason printed, and left in fault) for a
// symbol the interpreter refuses or a group whose symmetry the cell lacks.
std::optional<SymmetryData> group_on_cell(const DataDirectives& d, const CrystalData& crystal, std::ostream& out,
                                          std::string& fault) {
  std::string group_listing, refused;
  const xtalmath::UnitCell cell(crystal.edges[0], crystal.edges[1], crystal.edges[2], crystal.angles[0],
                                crystal.angles[1], crystal.angles[2]);
  auto symmetry = INSYM(*d.symbol, d.shift, &group_listing, &refused);
  // An r symbol on a rhombohedral cell: the data are indexed on rhombohedral axes.
  if (symmetry && symmetry->lattice == 'r' && !fits_cell(*symmetry, cell)) {
    std::string rhombohedral_listing;
    auto rhombohedral = INSYM(*d.symbol, d.shift, &rhombohedral_listing, &refused, true);
    if (rhombohedral && fits_cell(*rhombohedral, cell)) {
      symmetry = std::move(rhombohedral);
      group_listing = rhombohedral_listing;
    }
  }
  if (!symmetry) {
    if (!refused.empty()) out << " *** error *** " << refused << '\n';
    out << " error in directive : space group " << trimmed(*d.symbol) << '\n';
    fault = !refused.empty() ? refused
                             : "space group " + xtalmath::upper(trimmed(*d.symbol)) +
                                   " is not one the program knows (give its full symbol, as in spac p 21/c)";
    return std::nullopt;
  }
  out << group_listing;
  // A group is never built on a cell that lacks its symmetry: the reflections would be merged and
  // phased as another group's.
  if (!fits_cell(*symmetry, cell)) {
    fault = "the cell does not fit the " + family_name(symmetry->family) + " space group " +
            xtalmath::upper(trimmed(*d.symbol));
    out << " *** error *** " << fault << '\n';
    return std::nullopt;
  }
  return symmetry;
}

struct ContentSums {
  float ratio = 0.0f;         // sigma3 / sigma2^(3/2)
  double non_hydrogen = 0.0;  // atoms in the cell
};

ContentSums print_content(const std::vector<Species>& species, std::ostream& out) {
  out << "\n Unit cell contents and scattering factor constants\n f = sum (  a(i) * exp(-b(i)*s2)  )  i=1,4 + c\n\n"
      << " atom  number in cell    atomic number       a(1)     b(1)     a(2)     b(2)     a(3)     b(3)     a(4)     "
         "b(4)      c\n";
  double sigma2 = 0.0, sigma3 = 0.0;
  ContentSums sums;
  for (const Species& s : species) {
    out << ' ' << s.symbol(true) << iw(s.in_cell, 14) << iw(s.atomic_number, 17) << "      ";
    for (std::size_t i = 0; i < 4; ++i) out << fw(s.a[i], 9, 3) << fw(s.b[i], 9, 3);
    out << fw(s.c, 9, 3) << '\n';
    const double z = s.atomic_number;
    sigma2 += s.in_cell * z * z;
    sigma3 += s.in_cell * z * z * z;
    if (s.atomic_number > 1) sums.non_hydrogen += s.in_cell;
  }
  sums.ratio = sigma2 > 0.0 ? static_cast<float>(sigma3 / std::pow(sigma2, 1.5)) : 0.0f;
  return sums;
}

// Fragments: label codes from the content, occupancies from the site multiplicity, into list 15. False
// (the type named) for an atom whose type the content lacks.
bool store_fragments(const DataDirectives& d, const std::vector<Species>& species, const CrystalData& crystal,
                     const SymmetryData& symmetry, StructureFile& file, std::ostream& out) {
  AtomSet set;
  std::size_t at = 0;
  for (std::size_t f = 0; f < d.fragment_sizes.size(); ++f) {
    out << " fragment number          =" << iw(static_cast<long long>(f + 1), 3)
        << "\n no. of atoms in fragment =" << iw(d.fragment_sizes[f], 3)
        << "\n type        x        y        z     occ.   number in cell\n";
    for (int i = 0; i < d.fragment_sizes[f]; ++i, ++at) {
      const FragmentAtom& fa = d.fragment_atoms[at];
      int species_number = 0;
      for (std::size_t s = 0; s < species.size() && species_number == 0; ++s)
        if (lower(species[s].label) == fa.type) species_number = static_cast<int>(s) + 1;
      if (species_number == 0) {
        out << "  *** error *** " << fa.type << " type not present in the declared content\n";
        return false;
      }
      Atom atom;
      atom.species = species_number;
      atom.serial = 1;
      atom.xyz = fa.xyz;
      atom.occupancy = fa.occupancy ? *fa.occupancy : KSPECB(crystal, symmetry, fa.xyz).occupancy;
      atom.weight = atom.occupancy;
      set.atoms.push_back(atom);
      out << ' ' << fa.type << "  " << fw(fa.xyz[0], 9, 4) << fw(fa.xyz[1], 9, 4) << fw(fa.xyz[2], 9, 4)
          << fw(atom.occupancy, 9, 4) << '\n';
    }
  }
  FRM15(file, set);
  return true;
}

struct DerivedValues {
  double asymmetric = 0.0;       // atoms in the asymmetric unit
  float primitive_ratio = 0.0f;  // the content's ratio for the primitive cell
};

DerivedValues print_derived(const CrystalData& crystal, const SymmetryData& symmetry, const ContentSums& sums,
                            std::ostream& out) {
  DerivedValues v;
  const double non_hydrogen = sums.non_hydrogen;
  const double per_operator = (symmetry.centre + 1.0) * symmetry.stored * symmetry.multiplicity;
  v.asymmetric = non_hydrogen / per_operator;
  v.primitive_ratio = sums.ratio * std::sqrt(symmetry.multiplicity);
  const double ca = std::cos(crystal.angles[0] * 3.14159265358979 / 180.0),
               cb = std::cos(crystal.angles[1] * 3.14159265358979 / 180.0),
               cg = std::cos(crystal.angles[2] * 3.14159265358979 / 180.0);
  const double volume = crystal.edges[0] * crystal.edges[1] * crystal.edges[2] *
                        std::sqrt(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg);
  const long long equal_atoms =
      v.primitive_ratio > 0.0f ? static_cast<long long>(1.0 / (v.primitive_ratio * v.primitive_ratio) + 0.5) : 0;
  out << '\n'
      << std::string(39, ' ') << "Number of atoms in asymmetric unit =" << fw(v.asymmetric, 6, 2) << '\n'
      << std::string(31, ' ') << "Equivalent number of equal atoms in primitive cell =" << iw(equal_atoms, 6) << '\n'
      << std::string(46, ' ') << "Volume per atom =" << fw(non_hydrogen > 0 ? volume / non_hydrogen : 0.0, 7, 2)
      << '\n';
  return v;
}

// The reflections from the file or the command file into list 7; false after a reported fault.
bool store_reflections(Run& run, const DataDirectives& d, const CrystalData& crystal, const SymmetryData& symmetry,
                       const DerivedValues& derived, std::ostream& out) {
  int largest_e = static_cast<int>(4.0 * derived.asymmetric + 100.5);
  if (symmetry.centre == 1) largest_e += 50;
  if (symmetry.stored == 1) largest_e += 50;
  largest_e = std::min(largest_e, 499);
  largest_e += std::min(499 - largest_e, 100) / 2;

  ReflectionRead read;
  if (d.reflection_file->empty()) {
    const std::string command_file = run.input_name().empty() ? std::string("the command file") : run.input_name();
    read = DATAIN(run.input(), command_file, d.input, crystal, symmetry, d.sigma_wanted, out, run.input_lines(), true);
    run.count_input_lines(read.lines);
    if (read.handed_back) run.hand_back(*read.handed_back);
  } else {
    std::ifstream in;
    try {
      in = syskit::open_for_reading(run.in_folder(*d.reflection_file));
      syskit::skip_byte_order_mark(in);
    } catch (const syskit::SystemError& e) {
      const std::string reason = e.code().message();
      run.report_fault(open_error_text(*d.reflection_file, reason) + "\n                 reflections expected\n",
                       "The reflection file " + *d.reflection_file + " cannot be read: " + reason + ".");
      return false;
    }
    read = DATAIN(in, *d.reflection_file, d.input, crystal, symmetry, d.sigma_wanted, out);
  }
  if (!read.ok) {
    if (!read.fault.empty()) run.report_fault("", read.fault);
    return false;
  }
  for (std::string& note : read.notes) run.add_closing_note(std::move(note));
  ReflectionList list;
  list.header.largest = read.counts.largest;
  list.header.known_phases = d.input.known_phases ? 1 : 0;
  list.header.largest_e_count = largest_e;
  list.header.sigma_ratio = derived.primitive_ratio;
  list.header.sigma_ratio_copy = derived.primitive_ratio;
  list.header.sigma_usable = read.sigma_usable ? 1 : 0;
  list.header.f_squared = d.input.f_squared ? 1 : 0;
  list.records = std::move(read.records);
  write_reflections(run.structure(), list);
  return true;
}

}  // namespace

void DATAKOB(Run& run, int& status) {
  std::ostream& out = run.listing();
  banner(out, run.title());
  DataDirectives d;
  if (!DIRDAT(run, d)) {
    status = -1;
    return;
  }
  StructureFile& file = run.structure();
  if (!d.cell) {
    out << " *** error *** no cell parameters supplied\n";
    status = -1;
    return;
  }
  const CrystalData crystal = YFL01(file.SLDL(1));
  print_cell(crystal, out);
  if (!d.symbol) {
    out << " *** error *** no space group symbol supplied\n";
    status = -1;
    return;
  }
  std::string group_fault;
  const std::optional<SymmetryData> symmetry = group_on_cell(d, crystal, out, group_fault);
  if (!symmetry) {
    run.report_fault(" (" + d.symbol_place + ")\n", d.symbol_place + ": " + group_fault);
    status = -1;
    return;
  }
  std::vector<Word> list2 = YFRM02(*symmetry);
  file.SFRML(2, list2);
  if (!d.content) {
    out << " *** error *** no cell content supplied\n";
    status = -1;
    return;
  }
  const SpeciesResult species = read_species(run.form_dat, *d.content);
  if (!species.error.empty()) {
    out << species.error << '\n';
    status = -1;
    return;
  }
  std::vector<Word> list3 = YFRM03(species.species);
  file.SFRML(3, list3);
  file.XDUMP();

  const ContentSums sums = print_content(species.species, out);
  if (!d.fragment_sizes.empty() && !store_fragments(d, species.species, crystal, *symmetry, file, out)) {
    status = -1;
    return;
  }
  const DerivedValues derived = print_derived(crystal, *symmetry, sums, out);
  if (!d.reflection_file) return;
  if (!store_reflections(run, d, crystal, *symmetry, derived, out)) status = -1;
}

}  // namespace wkob92
