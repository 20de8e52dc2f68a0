/*
 * Converts CAD4 and P4 profile files into one binary format of length-framed records, reads such
 * records back, and builds the text input of the reduction modules. The CAD4 path gathers several
 * lines into a running state and emits a record when the last profile line arrives; the P4 path
 * copies each parsed reflection across. Both collect their bytes in memory and write the file at
 * the end, if at least one reflection was converted. For the module input, instruction cards and
 * faces are first parsed into plain structures, which the section builders turn into positional
 * text, throwing SetupError when a needed fact is missing.
 */
#include "orvex/reduction/merak.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "fortio/format.hpp"
#include "fortio/error.hpp"
#include "fortio/read.hpp"
#include "orvex/core/card_fields.hpp"
#include "orvex/reduction/cad4_file.hpp"
#include "orvex/reduction/card_wavelength.hpp"
#include "orvex/reduction/profile_viewer.hpp"
#include "orvex/reflections/ranges.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "syskit/atomic_file.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/text.hpp"

namespace orvex::merak {

using xtalmath::el;
using xtalmath::Mat3;

static_assert(std::endian::native == std::endian::little, "the suite's binary files are little-endian");

namespace {

namespace fs = std::filesystem;

// ---- record framing ----

template <class T>
void put(std::string& out, T v) {
  static_assert(sizeof(T) == 4);
  char b[4];
  std::memcpy(b, &v, 4);
  out.append(b, 4);
}

// Puts the payload length before and after the payload, as Fortran's sequential unformatted files
// do. A profile record of 448 bytes so takes 456 in the file.
std::string framed(const std::string& payload) {
  std::string out;
  out.reserve(payload.size() + 8);
  put(out, static_cast<std::int32_t>(payload.size()));
  out += payload;
  put(out, static_cast<std::int32_t>(payload.size()));
  return out;
}

// Calls `take` with each record's payload; the record number in messages is 1-based.
template <class Take>
void each_record(std::string_view bytes, Take take) {
  std::size_t pos = 0, n = 0;
  while (pos < bytes.size()) {
    ++n;
    std::int32_t head = 0, tail = 0;
    // Both length words need 8 bytes. This test must come first, because the next one subtracts 8
    // from the unsigned remainder, which would wrap round on a shorter rest.
    if (bytes.size() - pos < 8) throw RecordError("record " + std::to_string(n) + " is cut short");
    std::memcpy(&head, bytes.data() + pos, 4);
    // A negative length is refused before the cast would turn it into a huge one. What passes
    // leaves room for the payload and its closing length word, so the read of tail stays inside
    // bytes.
    if (head < 0 || static_cast<std::size_t>(head) > bytes.size() - pos - 8)
      throw RecordError("record " + std::to_string(n) + " is cut short");
    std::memcpy(&tail, bytes.data() + pos + 4 + static_cast<std::size_t>(head), 4);
    if (tail != head) throw RecordError("record " + std::to_string(n) + " has unmatched length words");
    take(n, bytes.substr(pos + 4, static_cast<std::size_t>(head)));
    pos += static_cast<std::size_t>(head) + 8;
  }
}

// Hands out the 4-byte items of a payload one after another. It has no end check and does not own
// the bytes: the caller tests the payload size before the first get and keeps the buffer alive.
class Items {
 public:
  explicit Items(std::string_view payload) : p_(payload.data()) {}
  template <class T>
  void get(T& v) {
    std::memcpy(&v, p_, 4);
    p_ += 4;
  }

 private:
  const char* p_;
};

// ---- CAD4 lines ----

// The record as the conversion reads it: trailing blanks removed, the last non-blank character moved to
// column 62.
std::string aligned(std::string_view line) {
  // The input is opened in binary, so a CRLF file leaves its '\r' on the line. It must go before
  // the blanks, or it would count as the last non-blank character and shift the record by a
  // column.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = xtalmath::trim_right(line);
  // A record of 62 characters or more stays where it is; the subtraction below would wrap round
  // for a longer one. A record of 60 characters moves two columns to the right.
  if (line.size() >= 62) return std::string(line);
  return std::string(62 - line.size(), ' ') + std::string(line);
}

// The record type stands in columns 3 and 4. The reflection, angle and profile formats skip these
// four columns, so a line is read twice: once for its type, then with the format of that type.
const fortio::Format type_format("(2X,I2)");
const fortio::Format orientation_format("(6X,3F9.6,2X,3F9.6)");
const fortio::Format reflection_format("(4X,I6,3I5,1X,6A1,F7.2,I4,I6,I7,I6)");
const fortio::Format angle_format("(4X,I6,F8.3,3F9.3,F7.3,I7,I3)");
const fortio::Format profile_format("(4X,I6,4(1X,3A4))");

// What one reflection's records have set; carried over from the previous reflection.
struct Cad4Values {
  int number = 0, h = 0, k = 0, l = 0;
  std::array<std::string, 6> flags{" ", " ", " ", " ", " ", " "};
  double psi = 0;
  int npi = 0, bl = 0, p = 0, br = 0;
  double theta = 0, phi = 0, omega = 0, kappa = 0, width = 0;
  int time = 0, sign_field = 0;
  std::array<std::string, profile_steps> steps;
};

int nearest(double v) { return static_cast<int>(std::lround(v)); }  // halves away from zero

// The record of the completed reflection, or nullopt when it cannot be converted (NPI 0, a step that is
// neither "****" nor a number).
std::optional<RawRecord> raw_record(const Cad4Values& v, bool& overflowed) {
  overflowed = false;
  // NPI divides the speed constant below, so a zero has to be turned away first.
  if (v.npi == 0) return std::nullopt;
  RawRecord r;
  r.number = v.flags[0] == "I" ? -v.number : v.number;
  r.h = v.h, r.k = v.k, r.l = v.l;
  long readable = 0;
  int overflows = 0;
  for (int i = 0; i < profile_steps; ++i) {
    const std::string& text = v.steps[static_cast<std::size_t>(i)];
    // Four asterisks are what a Fortran I4 field shows for a count too large for it. Its place
    // stays 0 until the shares are known, so that readable sums the legible steps alone.
    if (text == "****") {
      ++overflows;
      continue;
    }
    int count = 0;
    try {
      fortio::read(text, fortio::Format("(I4)"), count);
    } catch (const fortio::Error&) {
      return std::nullopt;
    }
    r.counts[static_cast<std::size_t>(i)] = count;
    readable += count;
  }
  if (overflows > 0) {
    overflowed = true;
    // The counts missing from the total BL + P + BR are spread evenly over the overflowed steps.
    // With a total of 40000, legible steps adding up to 16000 and two overflows, each gets 12000.
    const int share = nearest(static_cast<double>(long(v.bl) + v.p + v.br - readable) / overflows);
    for (int i = 0; i < profile_steps; ++i)
      if (v.steps[static_cast<std::size_t>(i)] == "****") r.counts[static_cast<std::size_t>(i)] = share;
  }
  // NPI 5 gives a speed of 4.02332. A negative NPI gives a negative speed; the sign is then moved
  // to the scan width, so that the speed which scales the intensity below stays positive.
  double speed = 20.1166 / v.npi;
  double width = std::abs(v.width);
  if (speed <= 0) {
    speed = -speed;
    width = -width;
  }
  // The backgrounds are weighted by 2, and their variance therefore by 4. A peak of 1000 with
  // backgrounds of 100 and 100 gives a net of 600 and a sigma of sqrt(1800) = 42.4, both before
  // scaling by the speed.
  const double net = v.p - 2.0 * (v.bl + v.br);
  const double sigma = std::sqrt(v.p + 4.0 * (v.bl + v.br));
  r.angles = {float(v.theta), float(v.phi), float(v.omega), float(v.kappa)};
  r.scan_width = float(width);
  r.scan_speed = float(speed);
  r.bl = float(v.bl), r.p = float(v.p), r.br = float(v.br);
  r.intensity = float(net * speed);
  r.sigma = float(sigma * speed);
  // The file gives seconds and the record holds hours, as it does for a P4 reflection.
  r.time = float(v.time / 3600.0);
  // The profile is turned round only after the overflow shares are in place, because these are
  // found by the step's position in v.steps.
  if (v.theta < 0) std::reverse(r.counts.begin(), r.counts.end());
  // The indices change sign when psi is set and both theta and the sign field are negative. Only
  // the record is altered: v carries over to the next reflection and must keep what was read.
  if (v.psi != 0 && v.theta < 0 && v.sign_field < 0) r.h = -r.h, r.k = -r.k, r.l = -r.l;
  return r;
}

std::string i6(std::size_t n) { return fortio::formatted(fortio::Format("(I6)"), static_cast<long>(n)); }

// ---- set-up ----

std::vector<std::string_view> fields(std::string_view text) {
  // PARSE_ reports 1-based columns, hence the start[i] - 1. The views returned point into text, so
  // the card they come from must outlive them.
  int n = 0;
  FieldColumns start{}, width{};
  PARSE_(text, n, start, width);
  std::vector<std::string_view> out;
  for (int i = 0; i < n; ++i)
    out.push_back(text.substr(static_cast<std::size_t>(start[i] - 1), static_cast<std::size_t>(width[i])));
  return out;
}

bool number(std::string_view field, double& v) {
  if (field.empty()) return false;
  try {
    // The format takes its width from the field, so the whole field is read, and with no implied
    // decimals a field of 12 means 12 and not 1.2.
    fortio::read(field, fortio::Format("(F" + std::to_string(field.size()) + ".0)"), v);
    return true;
  } catch (const fortio::Error&) {
    return false;
  }
}

bool whole(std::string_view field, int& v) {
  if (field.empty()) return false;
  try {
    fortio::read(field, fortio::Format("(I" + std::to_string(field.size()) + ")"), v);
    return true;
  } catch (const fortio::Error&) {
    return false;
  }
}

template <class... Args>
std::string line(const char* format, const Args&... args) {
  return fortio::formatted(fortio::Format(format), args...) + "\n";
}

std::string text_line(std::string_view text, std::size_t width) { return xtalmath::padded(text, width) + "\n"; }

std::string cell_line(const MasterSetup& s, const char* format) {
  const xtalmath::UnitCell& c = s.cell;
  return line(format, c.a(), c.b(), c.c(), c.alpha(), c.beta(), c.gamma());
}

std::string matrix_lines(const Mat3& m) {
  std::string out;
  for (int i = 1; i <= 3; ++i) out += line("(3E15.7)", el(m, i, 1), el(m, i, 2), el(m, i, 3));
  return out;
}

std::string point_group(const CrystalFacts& c) {
  const std::string symbol = xtalmath::upper(xtalmath::trim(c.point_group));
  if (symbol.empty()) throw SetupError("Space group number absent in struct.cif");
  return xtalmath::padded(symbol, 6);
}

}  // namespace

// The order of the puts is the file layout and must match read_raw_records: 4 integers, 4 angles,
// 8 scan and intensity values and 96 counts make the 112 items.
std::string raw_record_bytes(const RawRecord& r) {
  std::string p;
  p.reserve(112 * 4);
  for (std::int32_t v : {r.number, r.h, r.k, r.l}) put(p, v);
  for (float a : r.angles) put(p, a);
  for (float v : {r.scan_width, r.scan_speed, r.bl, r.p, r.br, r.intensity, r.sigma, r.time}) put(p, v);
  for (std::int32_t c : r.counts) put(p, c);
  return framed(p);
}

// Ten items, 40 bytes before framing, in the order in which read_reduced_records takes them.
std::string reduced_record_bytes(const ReducedRecord& r) {
  std::string p;
  for (std::int32_t v : {r.number, r.h, r.k, r.l}) put(p, v);
  for (float a : r.angles) put(p, a);
  put(p, r.intensity);
  put(p, r.sigma);
  return framed(p);
}

std::vector<RawRecord> read_raw_records(std::string_view bytes) {
  std::vector<RawRecord> out;
  each_record(bytes, [&out](std::size_t n, std::string_view payload) {
    // Items does not check its bounds, so the exact size is settled before the first item is
    // taken.
    if (payload.size() != 112 * 4)
      throw RecordError("record " + std::to_string(n) + " is not a profile record of 112 items");
    Items in(payload);
    RawRecord r;
    in.get(r.number), in.get(r.h), in.get(r.k), in.get(r.l);
    for (float& a : r.angles) in.get(a);
    for (float* v : {&r.scan_width, &r.scan_speed, &r.bl, &r.p, &r.br, &r.intensity, &r.sigma, &r.time}) in.get(*v);
    for (std::int32_t& c : r.counts) in.get(c);
    out.push_back(r);
  });
  return out;
}

std::vector<ReducedRecord> read_reduced_records(std::string_view bytes) {
  std::vector<ReducedRecord> out;
  each_record(bytes, [&out](std::size_t n, std::string_view payload) {
    // Longer records are accepted and their items after the tenth ignored; only a shorter one
    // would be read past its end.
    if (payload.size() < 10 * 4) throw RecordError("record " + std::to_string(n) + " holds fewer than ten items");
    Items in(payload);
    ReducedRecord r;
    in.get(r.number), in.get(r.h), in.get(r.k), in.get(r.l);
    for (float& a : r.angles) in.get(a);
    in.get(r.intensity), in.get(r.sigma);
    out.push_back(r);
  });
  return out;
}

std::string omx_text(double lambda1, double lambda2, const Mat3& ub) {
  std::string out = line("(F10.5)", (2 * lambda1 + lambda2) / 3);
  for (int i = 1; i <= 3; ++i) out += line("(3F12.6)", el(ub, i, 1), el(ub, i, 2), el(ub, i, 3));
  return out + "\n";
}

// Reads the file line by line into v: type 1 gives the indices and counts, type 2 the angles,
// types 3 to 10 the profile, and type 10 completes the reflection. A file that cannot be opened
// returns with opened false. The orientation file is written as soon as a usable pair of records
// 31 and 32 turns up, the profile file after the last line.
Cad4Conversion convert_cad4(const fs::path& input, const fs::path& output, const fs::path& omx,
                            const std::function<void(const BoxLines&)>& progress) {
  Cad4Conversion c;
  std::ifstream in(input, std::ios::binary);
  if (!in) return c;
  c.opened = true;
  c.lines[0] = "Reading CAD4 file : " + std::string(xtalmath::trim(input.filename().string()));
  if (progress) progress(c.lines);
  Cad4Values v;
  std::string bytes, raw;
  long line_number = 0;
  // The orientation record 1 as read: the record after it is its record 2, read where it stands.
  struct Held {
    std::string text;
    long line = 0;
    xcad4::Alignment alignment = xcad4::Alignment::standard;
  };
  std::optional<Held> orientation1;
  while (std::getline(in, raw)) {
    ++line_number;
    if (orientation1 && !xtalmath::trim(raw).empty()) {
      // The held record is released before it is used, so it pairs with one line only. That line
      // is consumed as record 2 whatever its type says, and never reaches the reflection formats
      // below.
      const Held first = *orientation1;
      orientation1.reset();
      // The first pair decides: once an orientation is written or a fault is noted, later pairs
      // are passed over without being read.
      if (!c.orientation_written && c.wavelength_fault.empty()) {
        try {
          // A record cut short or running on past its last field would be read out of its columns.
          const xcad4::Cad4Orientation o = xcad4::read_orientation_records(first.text, first.line, raw, line_number,
                                                                           input.filename().string(), first.alignment);
          // An orientation file with a wavelength no reader takes would stop every step after it.
          for (const auto& [lambda, field] : {std::pair{o.lambda1, "lambda1"}, std::pair{o.lambda2, "lambda2"}})
            if (c.wavelength_fault.empty())
              c.wavelength_fault = xtalmath::wavelength_fault(
                  lambda, {std::string("the ") + field + " field of the orientation record 2",
                           input.filename().string(), line_number});
          // The two lines are compared with each other only after each has passed on its own, so
          // the fault reported is the first one found.
          if (c.wavelength_fault.empty())
            c.wavelength_fault =
                doublet_fault(o.lambda1, o.lambda2, {"the orientation record", input.filename().string(), line_number});
          if (c.wavelength_fault.empty()) {
            syskit::write_file_atomic(omx, omx_text(o.lambda1, o.lambda2, o.ub));
            c.orientation_written = true;
          }
        } catch (const xcad4::Cad4ReadError& e) {
          // A record that cannot be read shares the field of the wavelength faults, so it too
          // stops later pairs and appears in the closing message.
          c.wavelength_fault = e.what();
        }
      }
      continue;
    }
    const std::string record = aligned(raw);
    int type = 0;
    try {
      fortio::read(record, type_format, type);
      if (type < 1 || (type > 10 && type < 31) || type > 32) continue;
      if (type == 31) {
        // The raw line is kept, not the aligned one, since the alignment of an orientation record
        // is worked out separately and handed on with it.
        orientation1 = Held{raw, line_number, xcad4::alignment_of(raw, 31).value_or(xcad4::Alignment::standard)};
      } else if (type == 32) {
        continue;  // a record 2 without its record 1 gives no orientation
      } else if (type == 1) {
        // The values are read into a copy that replaces v only when the whole record has been
        // read. A line that fails halfway thus leaves the previous values untouched.
        Cad4Values n = v;
        fortio::read(record, reflection_format, n.number, n.h, n.k, n.l, n.flags[0], n.flags[1], n.flags[2], n.flags[3],
                     n.flags[4], n.flags[5], n.psi, n.npi, n.bl, n.p, n.br);
        v = std::move(n);
      } else if (type == 2) {
        Cad4Values n = v;
        // The number is read only to get past its columns; the angles belong to the reflection
        // whose type 1 record was read last.
        int number = 0;
        fortio::read(record, angle_format, number, n.theta, n.phi, n.omega, n.kappa, n.width, n.time, n.sign_field);
        v = std::move(n);
      } else {
        std::array<std::string, 12> t;
        int number = 0;
        fortio::read(record, profile_format, number, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10],
                     t[11]);
        // Each of the eight profile records brings 12 of the 96 steps: type 3 fills steps 0 to 11,
        // type 10 fills 84 to 95.
        std::copy(t.begin(), t.end(), v.steps.begin() + 12 * (type - 3));
        if (type == 10) {
          bool overflowed = false;
          const std::optional<RawRecord> r = raw_record(v, overflowed);
          if (!r) {
            ++c.skipped;
            continue;
          }
          ++c.converted;
          if (overflowed) ++c.overflowed;
          bytes += raw_record_bytes(*r);
          if (c.converted % 500 == 0) {
            c.lines[1] = "Processing reflection : " + i6(c.converted);
            if (progress) progress(c.lines);
          }
        }
      }
    } catch (const fortio::Error&) {
      continue;  // a line that cannot be read is passed over
    }
  }
  // Without a converted reflection the output path is not touched, so a file already there stays
  // as it was.
  if (c.converted == 0) {
    c.lines[1] = "No output file written - no profiles in CAD4 file";
  } else {
    syskit::write_file_atomic(output, bytes);
    c.lines[1] = i6(c.converted) + " reflections written to binary file " + output.filename().string();
    if (c.overflowed != 0) c.lines[2] = i6(c.overflowed) + " reflections had overflowing bins";
  }
  if (c.skipped != 0) {
    // The third line collects several notes. Only a semicolon is added here, because i6
    // right-justifies its number in six columns and so brings its own blanks.
    if (!c.lines[2].empty()) c.lines[2] += ";";
    c.lines[2] += i6(c.skipped) + " left out (NPI 0 or unreadable counts)";
  }
  if (!c.wavelength_fault.empty()) {
    if (!c.lines[2].empty()) c.lines[2] += "; ";
    c.lines[2] += c.wavelength_fault + ": no " + omx.filename().string() + " written";
  }
  if (progress) progress(c.lines);
  return c;
}

// Returns with opened false when the input is no regular file or no known profile file. Unlike the
// CAD4 path nothing is computed here: speed, intensity, sigma and hours are taken as parsed.
P4Conversion convert_p4(const fs::path& input, const fs::path& output) {
  P4Conversion c;
  profiles::ProfileFile file;
  std::string message;
  std::error_code ec;
  if (!fs::is_regular_file(input, ec) || file.open(input, message) == profiles::FileKind::none) return c;
  c.opened = true;
  file.rewind();
  std::string bytes;
  for (;;) {
    profiles::P4Reflection p;
    bool fields_read = false;
    const profiles::ReadStatus status = file.next_p4_record(p, message, fields_read);
    if (status == profiles::ReadStatus::end) break;
    if (status == profiles::ReadStatus::error) {
      // A profile without its 96 numbers is left out; a record that cannot be read ends the conversion.
      if (fields_read) {
        ++c.skipped;
        continue;
      }
      c.stopped = true;
      break;
    }
    RawRecord r;
    r.number = p.number, r.h = p.h, r.k = p.k, r.l = p.l;
    // The four angle slots hold 2theta, omega, phi and chi here, but theta, phi, omega and kappa
    // in a record from a CAD4 file. A reader of the records has to know which instrument they came
    // from.
    r.angles = {float(p.two_theta), float(p.omega), float(p.phi), float(p.chi)};
    r.scan_width = float(p.scan_width), r.scan_speed = float(p.speed);
    r.bl = float(p.bl), r.p = float(p.p), r.br = float(p.br);
    r.intensity = float(p.intensity), r.sigma = float(p.sigma), r.time = float(p.hours);
    for (std::size_t i = 0; i < r.counts.size(); ++i) r.counts[i] = static_cast<std::int32_t>(p.counts[i]);
    bytes += raw_record_bytes(r);
    ++c.converted;
  }
  // Reflections converted before a record stopped the reading are still written; the stopped flag
  // tells the caller that the file is incomplete.
  if (c.converted > 0) syskit::write_file_atomic(output, bytes);
  return c;
}

std::vector<std::string> reduced_files_present(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (std::string_view name : reduced_file_names)
    if (fs::is_regular_file(folder / name, ec)) out.emplace_back(name);
  return out;
}

std::string shelx_text(std::span<const ReducedRecord> records) {
  std::ostringstream out;
  for (const ReducedRecord& r : records) WRSHREF(out, r.h, r.k, r.l, r.intensity, r.sigma, 1);
  // A reflection with indices 0 0 0 ends the list for SHELX, so it is written even when there are
  // no records.
  out << line("(3I4,2F8.2)", 0, 0, 0, 0.0, 0.0);
  return out.str();
}

MasterSetup read_instruction_cards(const std::vector<std::string>& lines, std::string_view file) {
  MasterSetup s;
  s.symbols.fill("  ");
  // Each line in its 80 columns; a card is read whole over its continuation lines (a UNIT or SFAC card of
  // many types goes on over three lines and more).
  std::vector<std::string> columns;
  columns.reserve(lines.size());
  for (const std::string& raw : lines) columns.push_back(xtalmath::upper(xtalmath::padded(raw, 80).substr(0, 80)));
  for (std::size_t first = 0; first < columns.size(); ++first) {
    // Taken before first moves on, so that a fault names the line on which the card begins and not
    // its last continuation.
    const long line_number = static_cast<long>(first) + 1;
    const std::size_t last = last_card_line(columns, first);
    const std::string card = xtalmath::padded(joined_card(columns, first, last), 80);
    const std::string& raw = lines[first];
    // Continuation lines are already joined into card; the loop's increment then moves on to the
    // next card.
    first = last;
    const std::string_view key = std::string_view(card).substr(0, 4);
    const std::string_view rest = std::string_view(card).substr(4);
    const std::vector<std::string_view> f = fields(rest);
    if (key == "TITL") {
      // The title keeps its case.
      s.title = std::string(xtalmath::trim(xtalmath::padded(raw, 80).substr(4, 76)));
    } else if (key == "CELL") {
      // A usable card has at least the wavelength and six cell parameters; a shorter one is
      // ignored and leaves earlier values in place.
      if (f.size() < 7) continue;
      s.cell_read = true;
      double v = 0;
      if (!number(f[0], v)) continue;
      s.wavelength = v;
      std::array<double, 6> p = s.cell.parameters();
      // Reading stops at the first field that is not a number, and the parameters from there on
      // keep their former values. A resulting fault is stored in s.cell_fault and not thrown, so
      // the caller decides what to do with it.
      for (std::size_t i = 0; i < 6 && number(f[i + 1], v); ++i) p[i] = v;
      s.cell = xtalmath::UnitCell(p);
      s.cell_fault = xtalmath::cell_card_fault(s.wavelength, p, {"the CELL card", file, line_number});
    } else if (key == "ZERR") {
      double v = 0;
      if (!f.empty() && number(f[0], v)) s.z = v;
    } else if (key == "SFAC") {
      for (std::size_t i = 0; i < f.size() && i < 10; ++i) {
        const std::string_view t = f[i];
        if (t.empty()) break;
        // Symbols fill two columns: C becomes "C " and CL stays CL. A longer field is cut to its
        // last two characters.
        std::string symbol = t.size() >= 2 ? std::string(t.substr(t.size() - 2)) : std::string(t) + " ";
        symbol = std::string(xtalmath::trim_left(symbol));
        s.symbols[i] = xtalmath::padded(symbol, 2);
      }
    } else if (key == "UNIT") {
      double v = 0;
      // The units are matched to the symbols by position, so reading ends at the first field that
      // is no number instead of skipping it.
      for (std::size_t i = 0; i < f.size() && i < 10 && number(f[i], v); ++i) s.units[i] = v;
    }
  }
  return s;
}

std::optional<Orientation> read_orientation_file(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  // Free format: the values may run over lines, as a list-directed read takes them.
  Orientation o;
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  std::istringstream first(text);
  if (!(first >> o.wavelength)) return std::nullopt;
  for (int i = 1; i <= 3; ++i) {
    if (!std::getline(in, text)) return std::nullopt;
    std::istringstream r(text);
    if (!(r >> el(o.ub, i, 1) >> el(o.ub, i, 2) >> el(o.ub, i, 3))) return std::nullopt;
  }
  return o;
}

Faces read_faces(const std::vector<std::string>& lines) {
  Faces out;
  for (const std::string& raw : lines) {
    const std::string card = xtalmath::upper(xtalmath::padded(raw, 80).substr(0, 80));
    const std::vector<std::string_view> f = fields(std::string_view(card).substr(4));
    if (card.starts_with("ABSC")) {
      double mu = 0;
      // A zero or negative coefficient is passed over, since mucorr_section takes a positive mu as
      // the sign that the card was given. The last valid card wins.
      if (!f.empty() && number(f[0], mu) && mu > 0) out.mu = mu;
    } else if (card.starts_with("FACE") && f.size() >= 4 && out.faces.size() < max_faces) {
      int h = 0, k = 0, l = 0;
      double d = 0;
      // A face needs whole indices and a readable distance; otherwise the card is dropped. Faces
      // beyond max_faces are dropped as well, as the MUCORR text has room for no more.
      if (whole(f[0], h) && whole(f[1], k) && whole(f[2], l) && number(f[3], d))
        out.faces.push_back({double(h), double(k), double(l), d});
    }
  }
  return out;
}

std::string radiation(double wavelength) {
  // The window of 0.01 A takes in both lines of a doublet as well as their mean: 0.70930, 0.71073
  // and 0.71359 are all MO. A wavelength such as 0.6200 matches none and ends the set-up.
  if (std::abs(wavelength - 0.71073) <= 0.01) return "MO";
  if (std::abs(wavelength - 1.54187) <= 0.01) return "CU";
  if (std::abs(wavelength - 0.56085) <= 0.01) return "AG";
  throw SetupError("Non-standard wavelength");
}

std::string peakscan_section(const MasterSetup& s) {
  const std::string rad = radiation(s.wavelength);
  std::string out = "MODULE PEAKSCAN\n";
  // The second file name is the one driftfit_section reads from, so the two have to change
  // together. The lines have no keywords: their order and columns alone give them meaning.
  out += text_line(s.title, 80) + text_line("data_raw.merak", 80) + text_line("data_hkl.merak", 80);
  out += cell_line(s, "(6F10.4)");
  out += "CAD4\n" + rad + "\n  \nGR\n";
  out += line("(4F10.4)", 0.0, 0.0, 0.0, 0.0);
  out += line("(5F10.4)", 0.0, 0.0, 0.0, 0.0, 0.0);
  out += line("(2F10.4)", 0.005, 10.0);
  out += line("(4F10.4)", 1.1, 0.1, 13.78, 0.3);
  out += line("(2I10,2F10.1)", -10000, 10000, -100000.0, 100000.0);
  out += line("(2F10.4)", 0.0, 1.0);
  out += line("(F10.4)", double(1.0f / 12.0f));
  out += line("(F10.4)", 3.0) + line("(F10.4)", 2.0) + line("(F10.4)", 0.5);
  out += line("(I10)", 2) + line("(I10)", 0);
  return out;
}

std::string driftfit_section(const MasterSetup& s) {
  std::string out = "MODULE DRIFTFIT\n";
  out += text_line(s.title, 80) + text_line("data_hkl.merak", 80) + text_line("driftfit_hkl.merak", 80);
  out += line("(8I10)", 1, 1, 0, 1, 1, 0, 0, 0);
  out += cell_line(s, "(6F10.4)");
  for (int i = 0; i < 5; ++i) out += " \n";
  out += line("(F10.4)", 0.0);
  return out;
}

std::string mucorr_section(const MasterSetup& s, const CrystalFacts& c, const Faces& faces, std::string_view time,
                           std::string_view date) {
  // An empty list is an error here. A crystal without measured faces must be passed to master_text
  // as nullopt, which leaves the section out.
  if (faces.faces.empty()) throw SetupError("Problem with faces");
  const std::string rad = radiation(s.wavelength) + "KA";
  // The coefficient from the ABSC card goes before the one in the crystal facts, which serves when
  // the card gave none.
  const double mu = faces.mu > 0 ? faces.mu : c.mu;
  std::string out = "MODULE MUCORR\n";
  out += text_line(s.title, 80) + text_line(time, 8) + text_line(date, 10);
  out += text_line("driftfit_hkl.merak", 80) + text_line("mucorr_hkl.merak", 80);
  out += line("(I5)", 0);
  out += cell_line(s, "(6F10.5)");
  out += rad + "\n";
  out += line("(F10.5)", s.wavelength);
  std::string symbols;
  for (const std::string& e : s.symbols) symbols += xtalmath::padded(e, 2).substr(0, 2);
  out += symbols + "\n";
  out += line("(F5.2)", s.z);
  // Without Z the counts per formula unit are unknown: the cell contents are written as they stand.
  const double z = s.z > 0 ? s.z : 1.0;
  std::string units;
  // Cell contents become counts per formula unit: 72 atoms with Z 4 are written as 18.00.
  for (double u : s.units) units += fortio::formatted(fortio::Format("(F7.2)"), u / z);
  out += units + "\n";
  out += line("(F10.5)", mu);
  // The block has a fixed length: max_faces entries are written, those without a face as zeros.
  // line already ends its text, so the extra newline leaves a blank line after each entry.
  for (std::size_t i = 0; i < max_faces; ++i) {
    const std::array<double, 4> f = i < faces.faces.size() ? faces.faces[i] : std::array<double, 4>{};
    out += line("(3F10.3,F10.5)", f[0], f[1], f[2], f[3]) + "\n";
  }
  out += line("(3I5)", 8, 8, 8);
  for (int i = 0; i < 3; ++i) out += line("(3F6.2)", i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0) + "\n";
  out += matrix_lines(s.ub);
  out += line("(I5)", 2);
  out += line("(I5,2F7.4)", 0, 1.0, 0.01);
  out += line("(4F10.5)", 0.0, 0.0, 0.0, 0.0);
  out += line("(I5,4F10.6)", 0, 1.0, 0.0, 0.0, 0.0);
  out += line("(I5,F10.6)", 0, 0.0);
  out += std::string(50, '0') + "\n";
  return out;
}

std::string unimerge_section(const MasterSetup& s, const CrystalFacts& c, const std::vector<std::string>& conditions) {
  const std::string pg = point_group(c);
  std::string out = "MODULE UNIMERGE\n";
  out += text_line(s.title, 80);
  out += line("(I10)", 1);
  out += text_line("driftfit_hkl.merak", 80) + text_line("unimerge.hkl", 80);
  // The count must equal the number of condition lines that follow, since nothing else marks their
  // end.
  out += line("(I10)", static_cast<int>(conditions.size()));
  for (const std::string& t : conditions) out += text_line(xtalmath::upper(t), 20);
  out += pg + "\n";
  out += cell_line(s, "(6F10.4)");
  out += line("(F10.4)", 0.01);
  out += line("(I10)", 0);
  out += line("(2I10)", 8, 0);
  out += "LAUE\nCAD4  \n";
  out += line("(I10)", 2);
  out += matrix_lines(s.ub);
  out += line("(F10.5,6F10.3,E10.2)", s.wavelength, c.mu, c.mean_radius, c.min_size, c.max_size, 0.01, 1.0, 5e-16);
  out += line("(F10.3,E10.3,4F10.3,2I10)", 3.0, 1e10, 0.0, 9.0, 0.5, 1.5, 0, 1);
  out += "LAUE\n";
  out += line("(2I10,F10.3)", 0, 2, 6.0);
  out += line("(6F10.4)", 1.0, 4.0, 0.05, 0.0, 0.0, 1.0);
  out += line("(2F10.4)", 0.0, 0.0);
  out += line("(2F10.3,3I10,F10.3)", 4.0, 4.0, 0, 0, 0, 3.0);
  out += line("(2F10.4)", 0.0, 9.0);
  return out;
}

std::string fwpost_section(const MasterSetup& s, const CrystalFacts& c) {
  const std::string_view sg = xtalmath::trim(c.space_group);
  if (sg.empty()) throw SetupError("Lattice undefined");
  const std::string pg = point_group(c);
  std::string out = "MODULE FWPOST\n";
  out += text_line(s.title, 80);
  out += line("(I10)", 0);
  out += text_line("unimerge.hkl", 80) + text_line("fwpost.hkl", 80);
  // The first letter of the space group symbol is the lattice type, so P 21/c gives P.
  out += std::string(1, xtalmath::to_upper(sg.front())) + "\n";
  out += pg + "\n";
  out += cell_line(s, "(6F10.4)");
  out += line("(I10)", 100) + line("(I10)", 100) + line("(I10)", 0);
  return out;
}

// Joins the sections in the order of the reduction steps. A SetupError from one of them passes
// through, so the caller gets the complete text or none at all.
std::string master_text(const MasterSetup& s, const CrystalFacts& c, const std::optional<Faces>& faces,
                        const std::vector<std::string>& conditions, std::string_view time, std::string_view date) {
  std::string out = peakscan_section(s) + driftfit_section(s);
  if (faces) out += mucorr_section(s, c, *faces, time, date);
  out += unimerge_section(s, c, conditions);
  out += fwpost_section(s, c);
  return out;
}

std::string condition_file_text(std::span<const int> flags) {
  std::string out;
  // Flags and labels are paired by index up to the shorter of the two lists, and only a flag of
  // exactly 1 selects its label.
  for (std::size_t i = 0; i < flags.size() && i < absence_condition_labels.size(); ++i)
    if (flags[i] == 1) out += text_line(absence_condition_labels[i], 20);
  return out;
}

std::vector<std::string> read_condition_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    // No more lines are taken than there are labels. Blank lines count towards that number and are
    // kept as blank conditions.
    if (out.size() == absence_condition_labels.size()) break;
    std::string t = xtalmath::padded(l, 20).substr(0, 20);
    if (!t.empty() && t.back() == '\r') t.back() = ' ';
    out.push_back(xtalmath::upper(t));
  }
  return out;
}

}  // namespace orvex::merak
