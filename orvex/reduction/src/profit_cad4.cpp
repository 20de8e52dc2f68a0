// The CAD4 data file as PROFIT reads it: each record aligned by its right end, the Kappa setting turned
// into Eulerian angles, the eight profile records of a reflection joined into its 96-step scan.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "orvex/reduction/profit.hpp"
#include "fortio/whole_number.hpp"
#include "profit_fields.hpp"

namespace orvex::profit {

using xtalmath::el;

namespace {

constexpr double max_scan_speed = 16.48;  // degrees per minute, divided by the speed divisor NPI

// The record with its last non-blank character in column 62; empty when the line is blank.
std::string normalised(const std::string& raw) {
  std::string text = raw.substr(0, std::min<std::size_t>(raw.size(), 80));
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = ' ';
  const std::size_t last = text.find_last_not_of(' ');
  if (last == std::string::npos) return {};
  const std::size_t keep = std::min<std::size_t>(last + 1, 61);
  std::string out(62 - keep, ' ');
  out.append(text, last + 1 - keep, keep);
  return out;
}

double folded(double angle) { return std::fmod(std::fmod(angle, 360.0) + 360.0, 360.0); }

// The scan record of the header: theta limit, scan constants, scan type, longest time, whether the
// profiles were stored; the slowest scan rate from the first such record. False when a field is unreadable.
bool read_scan_record(const std::string& r, Cad4ProfitHeader& h) {
  long scan_type = 0, max_time = 0, stored = 0, speed = 0;
  double unused = 0;
  const bool ok = field_real(r, 11, 6, 2, h.theta_limit) && field_real(r, 17, 5, 2, h.scan_a) &&
                  field_real(r, 22, 5, 2, h.scan_b) && field_real(r, 27, 5, 2, unused) &&
                  field_real(r, 32, 5, 2, unused) && field_int(r, 37, 2, scan_type) &&
                  field_real(r, 39, 6, 3, unused) && field_real(r, 45, 6, 3, unused) && field_int(r, 51, 2, speed) &&
                  field_int(r, 53, 4, max_time) && field_int(r, 57, 2, stored);
  if (!ok) return false;
  h.scan_type = static_cast<int>(scan_type);
  h.max_time = static_cast<int>(max_time);
  h.profiles_stored = stored != 0;
  if (h.slowest_scan_rate == 0 && h.max_time > 0) {
    const double t = std::tan(h.theta_limit / degrees_per_radian);
    const double rate = (h.scan_a + h.scan_b * t) / (h.max_time / 60.0) * h.scan_type / 3;
    h.slowest_scan_rate = std::trunc(rate * 100) / 100;
  }
  return true;
}

// The Eulerian setting of a Kappa setting: the kappa axis tilted by the angle of sin^2 kappa_s2 and
// cosine kappa_ca.
struct EulerianSetting {
  double two_theta = 0, omega = 0, phi = 0, chi = 0;
};

EulerianSetting eulerian_setting(double theta, double phi, double omega, double kappa, double kappa_s2,
                                 double kappa_ca) {
  const double s2 = std::max(0.0, kappa_s2);
  const double half_chi_sin = std::sqrt(s2) * std::sin(kappa / 2 / degrees_per_radian);
  const double half_chi_cos = std::sqrt(std::max(0.0, 1 - half_chi_sin * half_chi_sin));
  const double ratio = half_chi_cos > 0 ? std::sin(kappa / 2 / degrees_per_radian) * kappa_ca / half_chi_cos : 0;
  const double delta = std::asin(std::clamp(ratio, -1.0, 1.0)) * degrees_per_radian;
  return {folded(2 * theta), folded(omega + delta), folded(phi + delta + 270),
          folded(2 * std::asin(half_chi_sin) * degrees_per_radian)};
}

// The numbers of a reflection's first record (type 1): its sequence number, indices, speed divisor NPI
// and the counts of the left background, the peak and the right background.
struct ReflectionRecord {
  bool number_read = false, complete = false;
  long number = 0, h = 0, k = 0, l = 0, npi = 0, bl = 0, p = 0, br = 0;
};

ReflectionRecord read_reflection_record(const std::string& r) {
  ReflectionRecord start;
  start.number_read = field_int(r, 5, 6, start.number);
  start.complete = start.number_read && field_int(r, 11, 5, start.h) && field_int(r, 16, 5, start.k) &&
                   field_int(r, 21, 5, start.l) && field_int(r, 40, 4, start.npi) && field_int(r, 44, 6, start.bl) &&
                   field_int(r, 50, 7, start.p) && field_int(r, 57, 6, start.br);
  return start;
}

enum class ProfileJoin : std::uint8_t { joined, overflowed, unreadable };

// The eight profile records (types 3 to 10) joined into the 96 counts of the scan, four groups of three
// four-column counts per record. Overflowed counts ("****") share out what the total of the background
// and peak counts leaves over the others.
ProfileJoin join_profile(const std::array<std::string, 8>& records, long total,
                         std::array<int, profile_steps>& counts) {
  long sum = 0;
  int overflowed = 0;
  for (int rec = 0; rec < 8; ++rec)
    for (int g = 0; g < 4; ++g)
      for (int m = 0; m < 3; ++m) {
        const int column = 12 + 13 * g + 4 * m;
        const std::string_view f = field_text(records[static_cast<std::size_t>(rec)], column, 4);
        int& count = counts[static_cast<std::size_t>(12 * rec + 3 * g + m)];
        if (f.find('*') != std::string_view::npos) {
          count = -1;
          ++overflowed;
          continue;
        }
        long v = 0;
        if (!field_int(records[static_cast<std::size_t>(rec)], column, 4, v)) return ProfileJoin::unreadable;
        count = static_cast<int>(v);
        sum += v;
      }
  if (overflowed == 0) return ProfileJoin::joined;
  // The overflowed counts share what the total leaves, as whole counts; a share beyond an int's whole
  // numbers is no count of a profile step.
  const std::optional<int> value = fortio::whole_number(static_cast<double>(total - sum) / overflowed);
  if (!value) return ProfileJoin::unreadable;
  for (int& c : counts)
    if (c < 0) c = *value;
  return ProfileJoin::overflowed;
}

}  // namespace

ReadStatus Cad4ProfitReader::unreadable_reflection(int number) {
  char text[80];
  std::snprintf(text, sizeof text, "   ***** Error while reading the reflection No:   %6d",
                std::abs(number) + (last_type_ > 1 ? 1 : 0));
  message_ = text;
  return ReadStatus::unreadable;
}

ReadStatus Cad4ProfitReader::unreadable_record() {
  char text[80];
  std::snprintf(text, sizeof text, "   ***** Error while reading line with code No:   %6d", last_type_);
  message_ = text;
  return ReadStatus::unreadable;
}

// The header records before the first reflection: the Kappa tilt (26), the standards' scan range (27),
// the orientation matrix and wavelengths (31, 32) and the scan record. False when a field is unreadable.
bool Cad4ProfitReader::read_header_record(const std::string& r, int type) {
  Cad4ProfitHeader& h = header_;
  if (type == 26) {
    double interval = 0;
    return field_real(r, 5, 7, 0, interval) && field_real(r, 36, 10, 7, h.kappa_s2) &&
           field_real(r, 46, 10, 7, h.kappa_ca);
  }
  if (type == 27) {
    double a = 0, b = 0, c = 0;
    const bool ok = field_real(r, 12, 6, 2, a) && field_real(r, 18, 6, 2, b) && field_real(r, 24, 6, 2, c);
    h.left_scan_range = 2 * c;
    return ok;
  }
  if (type == 31) {
    bool ok = true;
    for (int j = 0; j < 3 && ok; ++j)
      ok = field_real(r, 7 + 9 * j, 9, 6, u_row1_[static_cast<std::size_t>(j)]) &&
           field_real(r, 36 + 9 * j, 9, 6, u_row2_[static_cast<std::size_t>(j)]);
    row_pending_ = true;
    return ok;
  }
  if (type == 32) {
    bool ok = true;
    std::array<double, 3> row3{};
    for (int j = 0; j < 3 && ok; ++j) ok = field_real(r, 7 + 9 * j, 9, 6, row3[static_cast<std::size_t>(j)]);
    ok = ok && field_real(r, 36, 9, 6, h.lambda1) && field_real(r, 45, 9, 6, h.lambda2) &&
         field_real(r, 54, 9, 6, h.attenuator);
    if (ok) h.orientation_line = line_;
    if (ok && h.attenuator != 0) attenuator_factor_ = h.attenuator;
    if (ok && row_pending_) {
      h.ub = {u_row2_[0], -u_row1_[0], row3[0], u_row2_[1], -u_row1_[1], row3[1], u_row2_[2], -u_row1_[2], row3[2]};
      h.has_matrix = true;
    }
    return ok;
  }
  return read_scan_record(r, h);
}

bool Cad4ProfitReader::take_orientation(const std::string& raw) {
  if (orientation1_) {
    if (normalised(raw).empty()) return true;
    const HeldOrientation first = *orientation1_;
    orientation1_.reset();
    xcad4::Cad4Orientation o;
    try {
      o = xcad4::read_orientation_records(first.text, first.line, raw, line_, name_, first.alignment);
    } catch (const xcad4::Cad4ReadError& e) {
      throw std::runtime_error(std::string(" ** ") + e.what());
    }
    last_type_ = 32;
    Cad4ProfitHeader& h = header_;
    h.lambda1 = o.lambda1, h.lambda2 = o.lambda2, h.attenuator = o.attenuator;
    h.orientation_line = line_;
    attenuator_factor_ = o.attenuator;
    // PROFIT's frame: U row 2, -U row 1, U row 3.
    for (int j = 1; j <= 3; ++j) {
      el(h.ub, 1, j) = el(o.ub, 2, j);
      el(h.ub, 2, j) = -el(o.ub, 1, j);
      el(h.ub, 3, j) = el(o.ub, 3, j);
    }
    h.has_matrix = true;
    return true;
  }
  const std::optional<xcad4::Alignment> alignment = xcad4::alignment_of(raw, 31);
  if (!alignment) return false;
  orientation1_ = HeldOrientation{raw, line_, *alignment};
  last_type_ = 31;
  return true;
}

ReadStatus Cad4ProfitReader::next(ProfitReflection& out, ReflectionFlag& flag) {
  message_.clear();
  overflowed_ = false;
  // The reflection being assembled: its records keep their texts until the type-10 record.
  int number = 0;
  long bl = 0, p = 0, br = 0;
  int npi = 0;
  bool in_reflection = false;
  bool& resync = passing_damaged_;
  int expected_profile = 0;
  std::array<std::string, 8> profile_records;
  auto reflection_error = [&] { return unreadable_reflection(number); };
  auto record_error = [&] { return unreadable_record(); };
  std::string raw;
  while (std::getline(in_, raw)) {
    ++line_;
    if (!header_done_ && take_orientation(raw)) continue;
    const std::string r = normalised(raw);
    if (r.empty()) continue;
    if (r[0] == '$' || r[61] == '$') break;
    if (r[0] != ' ' || r[1] != ' ') return record_error();
    if (r.compare(0, 4, "    ") == 0) {
      if (last_type_ > 10 || resync) continue;
      return reflection_error();
    }
    long type = 0;
    if (!field_int(r, 1, 4, type) || type < 1 || type > 32) {
      last_type_ = static_cast<int>(type);
      return record_error();
    }
    // After a damaged reflection its remaining records are passed over quietly up to the next reflection.
    if (resync && type >= 2 && type <= 10) continue;
    resync = false;
    if (type > 10) {
      last_type_ = static_cast<int>(type);
      if (type == 19 || header_done_) continue;
      if (type == 21 || (type >= 23 && type <= 25) || (type >= 28 && type <= 30)) continue;
      if (!read_header_record(r, static_cast<int>(type))) return record_error();
      continue;
    }
    if (type == 1) {
      // A new reflection record starts a reflection wherever it stands; one left without its profile
      // records is dropped.
      last_type_ = 1;
      out = ProfitReflection{};
      flag = ReflectionFlag::normal;
      const ReflectionRecord start = read_reflection_record(r);
      if (!start.number_read) return reflection_error();
      number = static_cast<int>(start.number);
      if (!start.complete) {
        resync = true;
        return reflection_error();
      }
      bl = start.bl, p = start.p, br = start.br;
      out.number = r[26] == 'I' ? -std::abs(number) : number;
      out.h = static_cast<int>(start.h), out.k = static_cast<int>(start.k), out.l = static_cast<int>(start.l);
      npi = static_cast<int>(start.npi);
      if (npi != 0) speed_ = max_scan_speed / std::abs(npi);
      out.speed = speed_;
      if (r[27] == 'C' || r[27] == 'X') flag = ReflectionFlag::forbidden;
      if (r[29] == 'W') flag = ReflectionFlag::weak;
      if (r[29] == 'T') flag = ReflectionFlag::forbidden;
      out.back_left = static_cast<double>(bl), out.peak = static_cast<double>(p);
      out.back_right = static_cast<double>(br);
      in_reflection = true;
      expected_profile = 0;
      continue;
    }
    if (!in_reflection) {
      last_type_ = static_cast<int>(type);
      resync = true;
      return reflection_error();
    }
    long check = 0;
    if (!field_int(r, 5, 6, check) || std::abs(check) != std::abs(number)) {
      last_type_ = static_cast<int>(type);
      resync = true;
      return reflection_error();
    }
    if (type == 2) {
      last_type_ = 2;
      double theta = 0, phi = 0, omega = 0, kappa = 0, w = 0, t = 0;
      if (!field_real(r, 11, 8, 3, theta) || !field_real(r, 19, 9, 3, phi) || !field_real(r, 28, 9, 3, omega) ||
          !field_real(r, 37, 9, 3, kappa) || !field_real(r, 46, 7, 3, w) || !field_real(r, 53, 7, 0, t) || w == 0) {
        resync = true;
        return reflection_error();
      }
      if (npi == 0) {
        // A reflection the diffractometer did not measure has no counts of its own and no speed.
        char text[96];
        std::snprintf(text, sizeof text, "   ***** Reflection No: %6d not measured (NPI 0), skipped", std::abs(number));
        message_ = text;
        resync = true;
        in_reflection = false;
        return ReadStatus::unreadable;
      }
      out.scan_width = std::abs(w);
      out.time = t / 3600;
      if (header_.scan_type != 0) out.scan_width = header_.scan_type * out.scan_width / 3;
      if (npi < 0) {
        flag = ReflectionFlag::attenuated;
        out.scan_width = -out.scan_width;
      }
      const EulerianSetting setting = eulerian_setting(theta, phi, omega, kappa, header_.kappa_s2, header_.kappa_ca);
      out.two_theta = setting.two_theta;
      out.omega = setting.omega;
      out.phi = setting.phi;
      out.chi = setting.chi;
      out.intensity = (static_cast<double>(p) - 2.0 * static_cast<double>(bl + br)) * out.speed;
      out.sigma = std::sqrt(std::max(0.0, static_cast<double>(p) + 4.0 * static_cast<double>(bl + br))) * out.speed;
      if (flag == ReflectionFlag::attenuated && attenuator_factor_ <= 1.0) out.intensity = -100000;
      if (!header_.profiles_stored) {
        in_reflection = false;
        header_done_ = true;
        return ReadStatus::read;
      }
      expected_profile = 3;
      continue;
    }
    // Profile records 3 to 10, in order.
    if (type != expected_profile) {
      last_type_ = static_cast<int>(type);
      resync = true;
      return reflection_error();
    }
    last_type_ = static_cast<int>(type);
    profile_records[static_cast<std::size_t>(type - 3)] = r;
    ++expected_profile;
    if (type < 10) continue;
    const ProfileJoin joined = join_profile(profile_records, bl + p + br, out.counts);
    if (joined == ProfileJoin::unreadable) {
      resync = true;
      in_reflection = false;
      return reflection_error();
    }
    overflowed_ = joined == ProfileJoin::overflowed;
    in_reflection = false;
    header_done_ = true;
    return ReadStatus::read;
  }
  // The end of the file between the records of a reflection: the file was cut short in it.
  if (in_reflection && in_.eof())
    cut_short_ = "at line " + std::to_string(line_) + ": the records of reflection No. " +
                 std::to_string(std::abs(number)) + " end there";
  return ReadStatus::end;
}

}  // namespace orvex::profit
