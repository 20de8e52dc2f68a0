#include "orvex/reduction/cad4_file.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "orvex/reduction/card_wavelength.hpp"
#include "xtalmath/crystal_cell.hpp"

namespace orvex::xcad4 {

using xtalmath::el;
using xtalmath::Mat3;

namespace {

constexpr std::size_t record_length = 80;

std::string_view columns(const std::string& record, int first, int last) {
  return std::string_view(record).substr(static_cast<std::size_t>(first - 1),
                                         static_cast<std::size_t>(last - first + 1));
}

std::string_view trimmed(std::string_view text) {
  const auto a = text.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  return text.substr(a, text.find_last_not_of(' ') - a + 1);
}

bool blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// One physical line as an 80-column record: tabs as blanks, a CR dropped, padded.
std::string padded(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  for (char& c : line)
    if (c == '\t') c = ' ';
  line.resize(std::max(line.size(), record_length + 1), ' ');
  return line;
}

std::string aligned(const std::string& record, Alignment alignment) {
  std::string out;
  switch (alignment) {
  case Alignment::standard: out = record; break;
  case Alignment::left: out = " " + record; break;
  case Alignment::right: out = record.substr(1) + " "; break;
  }
  out.resize(record_length, ' ');
  return out;
}

bool carries(const std::string& record, Alignment alignment, std::string_view type) {
  const int first = alignment == Alignment::standard ? 2 : (alignment == Alignment::left ? 1 : 3);
  return columns(record, first, first + 2) == type;
}

// The type number of an aligned record (columns 2-4): 0 for blank, -1 for text.
int type_of(const std::string& record) {
  const std::string_view t = trimmed(columns(record, 2, 4));
  if (t.empty()) return 0;
  int v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && end == t.data() + t.size() ? v : -1;
}

// The graphite monochromator of the diffractometer (d = 3.354 A) reflects wavelengths up to 2d: beyond it the
// monochromator angle, the polarisation and every intensity after them have no value.
constexpr double monochromator_reach = 6.7;
// The largest element of an orientation matrix taken (1/A).
constexpr double ub_reach = 100;

std::string number_text(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// True when the three rows span space: the determinant is not small against the columns' lengths.
bool regular(const Mat3& m) {
  const double det = el(m, 1, 1) * (el(m, 2, 2) * el(m, 3, 3) - el(m, 2, 3) * el(m, 3, 2)) -
                     el(m, 1, 2) * (el(m, 2, 1) * el(m, 3, 3) - el(m, 2, 3) * el(m, 3, 1)) +
                     el(m, 1, 3) * (el(m, 2, 1) * el(m, 3, 2) - el(m, 2, 2) * el(m, 3, 1));
  double lengths = 1;
  for (std::size_t j = 0; j < 3; ++j)
    lengths *= std::sqrt(el(m, 1, j + 1) * el(m, 1, j + 1) + el(m, 2, j + 1) * el(m, 2, j + 1) +
                         el(m, 3, j + 1) * el(m, 3, j + 1));
  return std::abs(det) > 1e-6 * lengths;
}

class Fields {
 public:
  Fields(const std::string& name, long line, const std::string& record, const char* what)
      : name_(name), line_(line), record_(record), what_(what) {}

  [[noreturn]] void fail(const std::string& text) const {
    std::ostringstream s;
    s << name_ << ", line " << line_ << ": " << what_ << ": " << text;
    throw Cad4ReadError(s.str(), line_);
  }
  // Words that name the file and the line themselves.
  [[noreturn]] void fail_as_said(const std::string& words) const { throw Cad4ReadError(words, line_); }
  xtalmath::CardPlace place(const std::string& card) const { return {card, name_, line_}; }
  std::string_view text(int first, int last) const { return columns(record_, first, last); }
  // A field the record must hold: nothing there means the record was cut short.
  void required(int first, int last, const char* field) const {
    if (blank(text(first, last)))
      fail(std::string("cut short, nothing in columns ") + range(first, last) + " (" + field + ")");
  }
  long integer(int first, int last, const char* field) const {
    const std::string_view t = trimmed(text(first, last));
    if (t.empty()) return 0;
    std::string_view digits = t;
    if (digits.front() == '+') digits.remove_prefix(1);
    long v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size()) bad(first, last, field, t);
    return v;
  }
  // A Fortran Fw.d field: without a point its last `decimals` digits are the decimals.
  double real(int first, int last, int decimals, const char* field) const {
    const std::string_view t = trimmed(text(first, last));
    if (t.empty()) return 0;
    std::string s(t);
    if (s.find_first_of("eEdD") != std::string::npos) bad(first, last, field, t);
    if (!s.empty() && s.front() == '+') s.erase(0, 1);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) bad(first, last, field, t);
    if (s.find('.') == std::string::npos) v /= std::pow(10.0, decimals);
    return v;
  }

 private:
  static std::string range(int first, int last) { return std::to_string(first) + "-" + std::to_string(last); }
  [[noreturn]] void bad(int first, int last, const char* field, std::string_view t) const {
    fail(std::string("columns ") + range(first, last) + " (" + field + ") do not hold a number: \"" + std::string(t) +
         "\"");
  }
  const std::string& name_;
  long line_;
  const std::string& record_;
  const char* what_;
};

// The orientation records (types 31 and 32, aligned) as the format lays them out: each field in its columns,
// none cut off, nothing after the last field in column 62 (a record running on past it holds its fields out of
// their columns), and an attenuator factor above 0, as the attenuated reflections are multiplied by it.
Cad4Orientation orientation_fields(const std::string& first, long line, const std::string& record, long line2,
                                   const std::string& name) {
  Cad4Orientation o;
  o.line = line;
  Fields f(name, line, first, "orientation record 1");
  Fields g(name, line2, record, "orientation record 2");
  if (type_of(record) != 32) g.fail("type 32 expected after the orientation record 1");
  const auto whole = [](const Fields& r, const char* last_field) {
    r.required(54, 62, last_field);
    if (const std::string_view after = trimmed(r.text(63, 80)); !after.empty())
      r.fail(std::string("columns 63-80 hold \"") + std::string(after) + "\" after the " + last_field +
             " (columns 54-62), the record's last field: its fields stand out of their columns");
  };
  whole(f, "UB(2,3)");
  whole(g, "attenuator factor");
  for (int j = 0; j < 3; ++j) {
    el(o.ub, 1, j + 1) = f.real(7 + 9 * j, 15 + 9 * j, 6, "UB row 1");
    el(o.ub, 2, j + 1) = f.real(36 + 9 * j, 44 + 9 * j, 6, "UB row 2");
    el(o.ub, 3, j + 1) = g.real(7 + 9 * j, 15 + 9 * j, 6, "UB row 3");
  }
  o.lambda1 = g.real(36, 44, 6, "lambda1");
  o.lambda2 = g.real(45, 53, 6, "lambda2");
  o.attenuator = g.real(54, 62, 6, "attenuator factor");
  if (o.attenuator < 0) g.fail("the attenuator factor " + number_text(o.attenuator) + " is negative");
  if (o.attenuator == 0)
    g.fail("the attenuator factor is 0, and the reflections measured with the attenuator are multiplied by it");
  return o;
}

// The orientation records laid out as above, and holding what an orientation can hold: wavelengths of a tube's
// doublet that the monochromator reflects, and a regular matrix of a crystal's size.
Cad4Orientation orientation_values(const std::string& first, long line, const std::string& record, long line2,
                                   const std::string& name) {
  Cad4Orientation o = orientation_fields(first, line, record, line2, name);
  Fields f(name, line, first, "orientation record 1");
  Fields g(name, line2, record, "orientation record 2");
  // Held to the bound of every reader of a wavelength, in its words; then to what the monochromator reflects.
  for (const auto& [lambda, field] : {std::pair{o.lambda1, "lambda1"}, std::pair{o.lambda2, "lambda2"}}) {
    const std::string card = std::string("the ") + field + " field of the orientation record 2";
    if (const std::string fault = xtalmath::wavelength_fault(lambda, g.place(card)); !fault.empty())
      g.fail_as_said(fault);
    if (lambda > monochromator_reach)
      g.fail(std::string(field) + " " + number_text(lambda) + " A is beyond " + number_text(monochromator_reach) +
             " A, the longest wavelength the graphite monochromator reflects");
  }
  // Two lines that are no tube's doublet would give a mean wavelength of no tube (or the wrong one).
  if (const std::string fault = doublet_fault(o.lambda1, o.lambda2, g.place("the orientation record")); !fault.empty())
    g.fail_as_said(fault);
  if (!regular(o.ub)) g.fail("the orientation matrix (rows 1 and 2 in the record before) is singular");
  // An element of 100 1/A or more would make a reciprocal axis of a cell edge under 0.01 A; the absorption
  // corrections' reflection files could not even hold it (F10.6).
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      if (std::abs(el(o.ub, i, j)) >= ub_reach)
        (i < 3 ? f : g)
            .fail("UB(" + std::to_string(i) + "," + std::to_string(j) + ") = " + number_text(el(o.ub, i, j)) +
                  " is beyond " + number_text(ub_reach) + " 1/A: no crystal has a reciprocal axis that long");
  return o;
}

class Reader {
 public:
  Reader(std::vector<std::string> lines, const std::string& name) : lines_(std::move(lines)), name_(name) {}

  Cad4Data read() {
    Cad4Data data;
    data.name = name_;
    std::size_t start = lines_.size();
    for (std::size_t i = 0; i < lines_.size() && start == lines_.size(); ++i) {
      // The last of the three positions that carries the type decides, as the diffractometer's own reader did.
      for (Alignment a : {Alignment::standard, Alignment::left, Alignment::right})
        if (carries(lines_[i], a, " 22")) {
          alignment_ = a;
          start = i;
        }
    }
    if (start == lines_.size())
      throw Cad4ReadError(name_ + ": no shell record (type 22) found; this is not a CAD4 data file", 0);
    data.alignment = alignment_;
    data.records.reserve((lines_.size() - start) / 2 + 16);
    // Every record aligned once, in place.
    for (std::size_t i = start; i < lines_.size(); ++i) lines_[i] = aligned(lines_[i], alignment_);
    at_ = start;
    Cad4Reflection pending;
    bool have_pending = false;
    while (auto index = next_record()) {
      const std::string& record = lines_[*index];
      const long line = static_cast<long>(*index) + 1;
      const int type = type_of(record);
      if (have_pending && type != 2) {
        if (type == 1) pending = reflection(record, line);
        continue;  // profile and other records between a reflection and its angles
      }
      switch (type) {
      case 22: data.records.emplace_back(shell(record, line)); break;
      case 26: {
        Fields f(name_, line, record, "standards-timing record");
        data.records.emplace_back(Cad4Timing{line, static_cast<int>(f.integer(5, 11, "interval in seconds"))});
        break;
      }
      case 27: data.records.emplace_back(standards(line)); break;
      case 31: data.records.emplace_back(orientation(record, line)); break;
      case 1:
        pending = reflection(record, line);
        have_pending = true;
        break;
      case 2:
        if (have_pending) {
          angles(record, line, pending);
          data.records.emplace_back(pending);
          ++data.reflections;
          have_pending = false;
        }
        break;
      default: break;
      }
    }
    return data;
  }

 private:
  // The next record whose columns 2-8 are not blank, from the current position; its index.
  std::optional<std::size_t> next_record() {
    while (at_ < lines_.size()) {
      const std::size_t i = at_++;
      if (!blank(columns(lines_[i], 2, 8))) return i;
    }
    return std::nullopt;
  }

  Cad4Shell shell(const std::string& record, long line) {
    if (at_ + 2 > lines_.size())
      throw Cad4ReadError(name_ + ", line " + std::to_string(line) +
                              ": the file ends inside the continuation records of this shell record",
                          line);
    const std::string& limits = lines_[at_ + 1];
    at_ += 2;
    Cad4Shell s;
    s.line = line;
    auto text = [&](int a, int b) { return std::string(columns(record, a, b)); };
    s.theta_low = text(6, 10);
    s.theta_high = text(12, 16);
    s.scan_a = text(18, 21);
    s.scan_b = text(23, 26);
    s.scan_type = record[37];
    s.sigma_limit = text(40, 44);
    s.sigma_option = text(46, 50);
    s.speed = text(51, 52);
    s.time = text(54, 56);
    const int starts[6] = {25, 30, 40, 45, 55, 60};
    for (int i = 0; i < 6; ++i)
      s.limits[static_cast<std::size_t>(i)] = std::string(columns(limits, starts[i], starts[i] + 2));
    return s;
  }

  Cad4StandardsList standards(long line) {
    Cad4StandardsList list{line, 0};
    for (int n = 0; n < 25 && at_ < lines_.size(); ++n) {
      const std::string& record = lines_[at_];
      if (!blank(columns(record, 2, 4))) break;
      if (record[19] == 'I') ++list.intensity_controls;
      ++at_;
    }
    return list;
  }

  Cad4Orientation orientation(const std::string& first, long line) {
    const auto second = next_record();
    if (!second)
      throw Cad4ReadError(
          name_ + ", line " + std::to_string(line) + ": the file ends between the two orientation records", line);
    return orientation_values(first, line, lines_[*second], static_cast<long>(*second) + 1, name_);
  }

  Cad4Reflection reflection(const std::string& record, long line) {
    Fields f(name_, line, record, "reflection record");
    f.required(57, 62, "right background");
    Cad4Reflection r;
    r.line = line;
    r.h = static_cast<int>(f.integer(11, 15, "h"));
    r.k = static_cast<int>(f.integer(16, 20, "k"));
    r.l = static_cast<int>(f.integer(21, 25, "l"));
    // The reflection file holds an index in four columns; one beyond them would be written as asterisks,
    // which no program reads, and no diffractometer measures one.
    for (const auto& [index, field] : {std::pair{r.h, "h"}, std::pair{r.k, "k"}, std::pair{r.l, "l"}})
      if (index < -999 || index > 9999)
        f.fail(std::string("the index ") + field + " = " + std::to_string(index) +
               " is beyond the four columns of a reflection file (-999 to 9999)");
    r.standard = record[26];
    r.flag1 = record[27];
    r.flag3 = record[29];
    r.psi = f.real(33, 39, 2, "psi");
    r.npi = static_cast<int>(f.integer(40, 43, "NPI"));
    r.bl = f.integer(44, 49, "left background");
    r.p = f.integer(50, 56, "scan count");
    r.br = f.integer(57, 62, "right background");
    // Counts are never negative; a sigma from a negative sum would have no value.
    for (const auto& [count, field] :
         {std::pair{r.bl, "left background"}, std::pair{r.p, "scan count"}, std::pair{r.br, "right background"}})
      if (count < 0) f.fail(std::string(field) + " " + std::to_string(count) + " is negative");
    return r;
  }

  void angles(const std::string& record, long line, Cad4Reflection& r) {
    Fields f(name_, line, record, "angle record");
    f.required(53, 59, "time counter");
    r.theta = f.real(11, 18, 3, "theta");
    // A Bragg angle is under 90 degrees; beyond it the Lorentz-polarisation factor would turn any count
    // into a number of no meaning. The sign is the diffractometer's side.
    if (std::abs(r.theta) >= 90) f.fail("theta " + number_text(r.theta) + " is not a Bragg angle (under 90 degrees)");
    r.phi = f.real(19, 27, 3, "phi");
    r.omega = f.real(28, 36, 3, "omega");
    r.kappa = f.real(37, 45, 3, "kappa");
    r.time = f.integer(53, 59, "time counter");
  }

  std::vector<std::string> lines_;
  const std::string& name_;
  Alignment alignment_ = Alignment::standard;
  std::size_t at_ = 0;
};

}  // namespace

int record_type(const std::string& record, Alignment alignment) { return type_of(aligned(padded(record), alignment)); }

std::optional<Alignment> alignment_of(const std::string& record, int type) {
  const std::string text = padded(record);
  char key[4];
  std::snprintf(key, sizeof key, "%3d", type);
  std::optional<Alignment> found;
  for (Alignment a : {Alignment::standard, Alignment::left, Alignment::right})
    if (carries(text, a, key)) found = a;
  return found;
}

Cad4Orientation read_orientation_records(const std::string& record1, long line1, const std::string& record2, long line2,
                                         const std::string& name, Alignment alignment) {
  return orientation_fields(aligned(padded(record1), alignment), line1, aligned(padded(record2), alignment), line2,
                            name);
}

Cad4Data read_cad4_data(std::istream& in, const std::string& name) {
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(padded(std::move(line)));
  if (in.bad()) throw Cad4ReadError(name + ": the file cannot be read", 0);
  return Reader(std::move(lines), name).read();
}

Cad4Data read_cad4_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Cad4ReadError(path.filename().string() + ": the file cannot be opened", 0);
  return read_cad4_data(in, path.filename().string());
}

}  // namespace orvex::xcad4
