// Settings, reflection conditions and the binary reflection records of a SCANRED run.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <type_traits>

#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "orvex/symmetry/reflection_conditions.hpp"
#include "scanred/scanred.hpp"
#include "xtalmath/crystal_cell.hpp"

namespace scanred {
namespace {

const char* const bad_instructions = "Error in the instruction file";
// Upper limit for NSMOOTH, checked in read_instructions and quoted in its message.
constexpr int max_smoothing_passes = 1000;

struct Reader {
  const std::vector<std::string>& lines;
  // Index of the next unread line, and so also the number of lines used up. Because line()
  // advances it before the text is parsed, a line that fails to parse still counts as used.
  std::size_t next = 0;

  const std::string& line() {
    if (next >= lines.size()) throw InputError(bad_instructions);
    return lines[next++];
  }
  // Column 1 is skipped, like the 1X in the numeric layouts, and the result is cut or padded to
  // exactly width characters. A line with one character or none gives all blanks.
  std::string text(std::size_t width) {
    const std::string& l = line();
    std::string t = l.size() > 1 ? l.substr(1, width) : std::string();
    t.resize(width, ' ');
    return t;
  }
  template <class T>
  static bool finite(const T& v) {
    // Integers have no infinity or NaN, so only floating-point targets are tested.
    if constexpr (std::is_floating_point_v<T>) return std::isfinite(v);
    return true;
  }
  template <class... Ts>
  void fields(const char* layout, Ts&... targets) {
    // The line is fetched outside the try block, so a missing line throws straight from line(),
    // while a read failure is turned into the same InputError here. Callers thus have one
    // exception type to deal with.
    const std::string& l = line();
    try {
      fortio::read(l, fortio::Format(layout), targets...);
    } catch (const fortio::ReadError&) {
      throw InputError(bad_instructions);
    }
  }
  // The settings after the cell (which has a check of its own): a number beyond a real's range reads as
  // infinity, which no setting can be.
  template <class... Ts>
  void settings(const char* layout, Ts&... targets) {
    fields(layout, targets...);
    if (!(finite(targets) && ...)) throw InputError(bad_instructions);
  }
  void matrix(Mat3f& m) {
    // One row of the matrix per line, in a layout that skips column 1. Together with the line
    // passed over, a matrix takes four lines.
    for (int i = 1; i <= 3; ++i) fields("(1X,3E15.8)", el(m, i, 1), el(m, i, 2), el(m, i, 3));
    line();  // the block's fourth line is passed over
  }
  void half_width(HalfWidth& w) {
    w.word = text(80);
    const std::string key = w.word.substr(0, 4);
    // Only the first four characters choose the model, and they must be upper case. An unknown
    // word isn't refused at this point, because a fixed width fraction read later can make the
    // model unnecessary.
    w.model = key == "LRNZ" ? 1 : key == "GAUS" ? 2 : key == "PLMC" ? 3 : 0;
    matrix(w.q);
    matrix(w.sig_q);
    fields("(1X,E15.8)", w.t);
    fields("(1X,E15.8)", w.sig_t);
  }
};

// The bytes are copied in the machine's own order, so the output has the file's little-endian
// words when run on a little-endian machine.
void put_i32(std::string& out, std::int32_t v) {
  char b[4];
  std::memcpy(b, &v, 4);
  out.append(b, 4);
}
void put_f32(std::string& out, float v) {
  char b[4];
  std::memcpy(b, &v, 4);
  out.append(b, 4);
}
// The length word counts the payload alone and stands both before and after it. A corrected record
// of 11 items has 44 bytes between its two words, 52 in all.
std::string framed(const std::string& payload) {
  std::string out;
  put_i32(out, static_cast<std::int32_t>(payload.size()));
  out += payload;
  put_i32(out, static_cast<std::int32_t>(payload.size()));
  return out;
}

}  // namespace

std::vector<std::string> section_after(const std::vector<std::string>& master, const std::string& key,
                                       const std::string& file) {
  for (std::size_t i = 0; i < master.size(); ++i) {
    const std::string& l = master[i];
    // The key may stand anywhere in the line, but MODULE must be its first six characters. What is
    // returned runs to the end of the master file, later modules included, so the reader has to
    // stop by its own line count.
    if (l.compare(0, 6, "MODULE") == 0 && l.find(key) != std::string::npos)
      return {master.begin() + static_cast<std::ptrdiff_t>(i) + 1, master.end()};
  }
  throw InputError(file + " has no instructions for " + key);
}

Control read_instructions(const std::vector<std::string>& lines, const std::string& file, std::size_t first_line) {
  Control c;
  Reader r{lines};
  c.job_time = r.text(8);
  c.job_date = r.text(9);
  c.title = r.text(80);
  c.input_file = r.text(80);
  c.output_file = r.text(80);
  // The cell is checked where it is read: a cell that closes no lattice gives no intensity, and the
  // message must name the card, not the first reflection it spoils.
  const long cell_line = static_cast<long>(first_line + r.next);
  const std::string at = file + ", line " + std::to_string(cell_line) + ": ";
  std::array<float, 6> cell{};
  try {
    r.fields("(1X,6F10.5)", cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
  } catch (const InputError&) {
    // Tells an unreadable cell line from a missing one. next has moved to 6 if the line was there
    // and failed to parse; if the lines ran out it is still 5 and the general message goes on
    // unchanged.
    if (r.next > 5) throw InputError(at + "the cell cannot be read");
    throw;
  }
  c.cell = xtalmath::UnitCell(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
  // In the words of every reader of a cell, which name the file and the line.
  if (const std::string fault = xtalmath::cell_card_fault({cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]},
                                                          {"the cell line", file, cell_line});
      !fault.empty())
    throw InputError(fault);
  r.settings("(1X,2I10)", c.iaxes, c.irad);
  r.settings("(1X,6F10.5)", c.theta_m, c.rho_m, c.frac_dyn, c.sig_frac);
  r.settings("(1X,6F10.5)", c.filt_edge, c.alpha1, c.alpha_bar, c.alpha2);
  r.settings("(1X,6F10.5)", c.sig_theta, c.sig_time);
  r.settings("(1X,6F10.5)", c.tau, c.sig_tau, c.att, c.sig_att);
  r.settings("(1X,6F10.5)", c.window);
  r.settings("(1X,6F10.5)", c.cutoff);
  r.settings("(1X,2I10)", c.nsmooth);
  // Smoothing passes: a profile of 96 points is flat long before a thousand of them, and a count of a billion
  // kept the run going for hours.
  if (c.nsmooth < 0 || c.nsmooth > max_smoothing_passes)
    throw InputError(file + ", line " + std::to_string(first_line + r.next - 1) + ": NSMOOTH " +
                     std::to_string(c.nsmooth) + " is no number of smoothing passes (0 to " +
                     std::to_string(max_smoothing_passes) + ")");
  r.settings("(1X,4F10.2)", c.i1, c.i2);
  r.settings("(1X,2I10,2F10.3)", c.iimin, c.iimax, c.xtmin, c.xtmax);
  r.matrix(c.u);
  r.matrix(c.sig_u);
  r.half_width(c.w1);
  r.half_width(c.w2);
  // Lines 47 and 48 are optional: what was read before a missing or unreadable one stays.
  try {
    r.fields("(1X,E15.8)", c.f);
    r.fields("(1X,4F10.2)", c.x0, c.l1, c.l2);
  } catch (const InputError&) {}
  // Without a model and without a fixed width a half-peak would have no width at all, and the
  // integration would silently cover a single point.
  if ((c.w1.model == 0 && c.l1 == 0) || (c.w2.model == 0 && c.l2 == 0))
    throw InputError("Unknown peak-width model in the instruction file");
  // Saved before derive_constants, which may replace a zero sig_frac with an assumed value; the
  // listing is to show what was read.
  c.sig_frac_read = c.sig_frac;
  c.gstar = metric(c.cell);
  derive_constants(c);
  return c;
}

// Needs the angles, the dynamic fraction and the microsecond values already set. At theta_m = 0
// both k and d are 1, and as s2 + c2 = 1 so are a1, a2, b1 and b2, whatever rho_m is.
void derive_constants(Control& c) {
  constexpr float rad = 3.1415927f / 180.0f;
  const float t = c.theta_m * rad, r = c.rho_m * rad;
  const float c2 = std::cos(r) * std::cos(r), s2 = std::sin(r) * std::sin(r);
  c.k = std::cos(2 * t) * std::cos(2 * t);
  c.a1 = s2 * c.k + c2;
  c.a2 = c2 * c.k + s2;
  c.d = std::fabs(std::cos(2 * t));
  c.b1 = s2 * c.d + c2;
  c.b2 = c2 * c.d + s2;
  c.tan_theta_m = std::tan(t);
  // A dynamic fraction given without an uncertainty is assumed good to 5 percent: 0.4 gets 0.02.
  if (c.frac_dyn != 0 && c.sig_frac == 0) c.sig_frac = 0.05f * c.frac_dyn;
  // The correction works with rates per second, so the times given in microseconds are turned into
  // seconds.
  c.tau_s = c.tau * 1e-6f;
  c.sig_tau_s = c.sig_tau * 1e-6f;
  c.sig_time_s = c.sig_time * 1e-6f;
}

// Line and label are both cut or padded to 18 characters, so missing trailing blanks don't matter,
// but leading blanks and case do. The code is the label's place in the table, and the switch in
// forbidden() depends on that order: inserting a label shifts the codes after it.
int condition_code(const std::string& line) {
  std::string key = line.substr(0, 18);
  key.resize(18, ' ');
  for (std::size_t i = 0; i < orvex::absence_condition_labels.size(); ++i) {
    std::string t(orvex::absence_condition_labels[i]);
    t.resize(18, ' ');
    if (t == key) return static_cast<int>(i) + 1;
  }
  return 0;
}

// One broken condition is enough to forbid a reflection, and an empty list forbids none. The
// remainders are compared only with zero, so negative indices work: -3 % 2 is -1 and still counts
// as odd.
bool forbidden(const std::vector<int>& codes, int h, int k, int l) {
  const auto odd = [](int v) { return v % 2 != 0; };
  const auto off = [](int v, int n) { return v % n != 0; };
  for (int code : codes) {
    bool hit = false;
    switch (code) {
    case 1: hit = odd(h + k); break;
    case 2: hit = odd(k + l); break;
    case 3: hit = odd(l + h); break;
    case 4: hit = odd(h + k) || odd(k + l) || odd(l + h); break;
    case 5: hit = odd(h + k + l); break;
    // For instance 1 0 1 gives -1 + 0 + 1 = 0 and is kept, while 1 0 0 gives -1 and is forbidden.
    case 6: hit = off(-h + k + l, 3); break;
    case 7: hit = off(h - k + l, 3); break;
    case 8: hit = off(h - k, 3); break;
    case 9: hit = l == 0 && odd(h); break;
    case 10: hit = l == 0 && odd(k); break;
    case 11: hit = l == 0 && odd(h + k); break;
    case 12: hit = l == 0 && off(h + k, 4); break;
    case 13: hit = h == 0 && odd(k); break;
    case 14: hit = h == 0 && odd(l); break;
    case 15: hit = h == 0 && odd(k + l); break;
    case 16: hit = h == 0 && off(k + l, 4); break;
    // Zonal conditions first test that the reflection lies in the zone: 1 0 3 is forbidden by this
    // one, 1 0 2 is kept, and 1 1 3 isn't touched.
    case 17: hit = k == 0 && odd(l); break;
    case 18: hit = k == 0 && odd(h); break;
    case 19: hit = k == 0 && odd(l + h); break;
    case 20: hit = k == 0 && off(l + h, 4); break;
    case 21:
    case 23: hit = h == k && odd(l); break;
    case 22: hit = k == -h && odd(l); break;
    case 24: hit = std::abs(h) == std::abs(k) && odd(l); break;
    case 25: hit = std::abs(h) == std::abs(l) && odd(k); break;
    case 26: hit = std::abs(k) == std::abs(l) && odd(h); break;
    // The sign of h makes no difference, as 2h and -2h differ by 4h, a multiple of 4. For 1 -1 2
    // the sum is 4 and the reflection is kept.
    case 27: hit = std::abs(h) == std::abs(k) && off(2 * h + l, 4); break;
    case 28: hit = std::abs(h) == std::abs(l) && off(2 * h + k, 4); break;
    case 29: hit = std::abs(k) == std::abs(l) && off(2 * k + h, 4); break;
    case 30: hit = k == 0 && l == 0 && odd(h); break;
    case 31: hit = k == 0 && l == 0 && off(h, 4); break;
    case 32: hit = h == 0 && l == 0 && odd(k); break;
    case 33: hit = h == 0 && l == 0 && off(k, 4); break;
    case 34:
    case 36: hit = h == 0 && k == 0 && odd(l); break;
    case 35: hit = h == 0 && k == 0 && off(l, 4); break;
    case 37: hit = h == 0 && k == 0 && off(l, 3); break;
    case 38: hit = h == 0 && k == 0 && off(l, 6); break;
    default: break;  // a line outside the table imposes nothing
    }
    if (hit) return true;
  }
  return false;
}

std::vector<ProfileRecord> read_profile_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A folder opens as a stream too, and fails only when read.
  std::error_code ec;
  if (!in || std::filesystem::is_directory(path, ec))
    throw InputError("Cannot open the reflection file " + path.string());
  // The file is read whole, so the record checks below work on a known size. An empty file passes
  // them and gives an empty list.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<ProfileRecord> out;
  std::size_t pos = 0;
  // Four integers, four angles, two scan values, five unused words, the exposure and 96 counts
  // make 112 items of 4 bytes, or 448 bytes.
  constexpr std::size_t payload = 112 * 4;
  while (pos < bytes.size()) {
    std::int32_t head = 0, tail = 0;
    // Too few bytes for a whole record sets a head that can't match, so a cut-off file ends in the
    // error below and the copies don't run past the buffer.
    if (bytes.size() - pos < payload + 8)
      head = -1;
    else
      std::memcpy(&head, bytes.data() + pos, 4);
    // The closing word is looked at only when the opening one is right; otherwise tail stays 0 and
    // the record is refused on its head.
    if (head == static_cast<std::int32_t>(payload)) std::memcpy(&tail, bytes.data() + pos + 4 + payload, 4);
    if (head != static_cast<std::int32_t>(payload) || tail != head)
      throw InputError("Reflection file record " + std::to_string(out.size() + 1) +
                       " is not a profile record of 112 items");
    const char* p = bytes.data() + pos + 4;
    ProfileRecord r;
    // Copies four bytes and moves on, so the order of the calls below is the record layout and
    // each target must be 4 bytes wide.
    const auto get = [&p](auto& v) {
      std::memcpy(&v, p, 4);
      p += 4;
    };
    get(r.serial), get(r.h), get(r.k), get(r.l);
    for (float& a : r.angles) get(a);
    get(r.scan_width), get(r.scan_speed);
    for (auto& u : r.unused) get(u);
    get(r.exposure);
    for (auto& n : r.counts) get(n);
    out.push_back(r);
    // Payload and both length words, 456 bytes, bring pos to the next record.
    pos += payload + 8;
  }
  return out;
}

// Writes the items in the order read_profile_file takes them, unused words included, so a record
// that was read comes out with the same bytes on the same machine. A change to one function needs
// the same change in the other.
std::string profile_record_bytes(const ProfileRecord& r) {
  std::string p;
  for (std::int32_t v : {r.serial, r.h, r.k, r.l}) put_i32(p, v);
  for (float a : r.angles) put_f32(p, a);
  put_f32(p, r.scan_width);
  put_f32(p, r.scan_speed);
  for (std::int32_t u : r.unused) put_i32(p, u);
  put_f32(p, r.exposure);
  for (std::int32_t n : r.counts) put_i32(p, n);
  return framed(p);
}

// Opens with the same eight items as the profile record, then puts the intensity and its
// uncertainty where the scan values stood. The unused words and the counts are left out.
std::string corrected_record_bytes(const ProfileRecord& r, float y, float sig) {
  std::string p;
  for (std::int32_t v : {r.serial, r.h, r.k, r.l}) put_i32(p, v);
  for (float a : r.angles) put_f32(p, a);
  put_f32(p, y);
  put_f32(p, sig);
  put_f32(p, r.exposure);
  return framed(p);
}

bool selected(const Control& c, const ProfileRecord& r) {
  // The sign of the serial number is ignored for the range test, so with limits 1 to 500 a serial
  // of -12 is selected. Both ranges include their ends. c.conditions must have been filled by
  // then, as an empty list lets all indices through.
  const int i = std::abs(r.serial);
  return c.iimin <= i && i <= c.iimax && c.xtmin <= r.exposure && r.exposure <= c.xtmax &&
         !forbidden(c.conditions, r.h, r.k, r.l);
}

}  // namespace scanred
