#include "twinwriter/hklf5_writer.hpp"

#include "syskit/resolve.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string_view>
#include <utility>
#include <system_error>

#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/twin_groups.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/text_file.hpp"

namespace twinwriter {

namespace {

namespace fs = std::filesystem;

float nearest(float x) { return x >= 0 ? std::trunc(x + 0.5f) : std::trunc(x - 0.5f); }

int whole(float x) { return static_cast<int>(nearest(x)); }

float quadratic(const Vec3f& x, const Mat3f& g, const Vec3f& y) {
  float sum = 0;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) sum += x[i - 1] * el(g, i, j) * y[j - 1];
  return sum;
}

float discriminator(const Hklf5Settings& s, const Vec3f& twin, const Vec3f& point) {
  switch (s.discriminator) {
  case Discriminator::index_delta: {
    float sum = 0;
    for (int i = 0; i < 3; ++i) sum += (twin[i] - point[i]) * (twin[i] - point[i]);
    return std::sqrt(sum);
  }
  case Discriminator::vector_angle: {
    const float c = quadratic(point, s.g_star, twin) /
                    (std::sqrt(quadratic(twin, s.g_star, twin)) * std::sqrt(quadratic(point, s.g_star, point)));
    return std::acos(std::clamp(c, -1.0f, 1.0f)) * 57.29578f;
  }
  case Discriminator::stol_difference:
    return 100.0f * std::fabs(sin_theta_over_lambda(twin, s.g_star) - sin_theta_over_lambda(point, s.g_star));
  }
  return 0;
}

// I and sigma of a reflection go as whole numbers when either does not fit F8.2.
bool needs_whole_numbers(float i, float sigma) {
  const auto too_large = [](float v) { return v > 99999.99f || v < -9999.99f; };
  return too_large(i) || too_large(sigma);
}

void write_line(std::string& out, int h, int k, int l, float i, float sigma, bool whole_numbers, int component) {
  static const fortio::Format normal("(3I4,2F8.2,I4)");
  static const fortio::Format large("(3I4,2I8,I4)");
  if (whole_numbers)
    fortio::write(out, large, h, k, l, whole(i), whole(sigma), component);
  else
    fortio::write(out, normal, h, k, l, static_cast<double>(i), static_cast<double>(sigma), component);
  out += '\n';
}

bool indices_fit(const Vec3f& x) {
  return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v) && std::fabs(v) <= 999; });
}

// Why a record read cannot be carried into an HKLF 5 record; nullopt when it can.
std::optional<fortio::ReadError> record_fault(std::string_view line, const Vec3f& h, float i, float sigma,
                                              const std::string& file, long number) {
  const auto field = [&](std::size_t first, std::size_t width) {
    return first < line.size() ? line.substr(first, width) : std::string_view();
  };
  // Said as the suite's reflection reader says it: what, the field as it stands, why.
  const auto fault = [&](const std::string& what, std::size_t first, std::size_t width, const char* why) {
    const std::string_view f = field(first, width);
    return fortio::ReadError(what + " \"" + std::string(f) + "\" " + why, file, number, static_cast<int>(first) + 1, f);
  };
  for (std::size_t c = 0; c < 3; ++c)
    if (!std::isfinite(h[c]) || std::fabs(h[c]) > 999)
      return fault("the index", 4 * c, 4, "is beyond the indices a reflection file can carry (-999 to 999)");
  const std::pair<float, const char*> values[] = {{i, "the intensity"}, {sigma, "the sigma"}};
  for (std::size_t c = 0; c < 2; ++c) {
    const auto [v, what] = values[c];
    if (!std::isfinite(v)) return fault(what, 12 + 8 * c, 8, "is not a finite number");
    if (!orvex::fits_hkl_columns(v))
      return fault(what, 12 + 8 * c, 8, "does not fit the record's columns (-9999999 to 99999999)");
  }
  return std::nullopt;
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

}  // namespace

bool lattice_absent(float h, float k, float l, LatticeType lattice) {
  const long x = whole(h), y = whole(k), z = whole(l);
  const auto odd = [](long v) { return v % 2 != 0; };
  switch (lattice) {
  case 2: return odd(x + y + z);
  case 3: return (-x + y + z) % 3 != 0;
  case 4: return odd(x + y) || odd(x + z) || odd(y + z);
  case 5: return odd(y + z);
  case 6: return odd(x + z);
  case 7: return odd(x + y);
  default: return false;
  }
}

float sin_theta_over_lambda(const Vec3f& x, const Mat3f& g_star) {
  return 0.5f * std::sqrt(std::max(0.0f, quadratic(x, g_star, x)));
}

std::optional<Hklf5Counts> write_hklf5(const fs::path& input, const fs::path& output, const Hklf5Settings& s,
                                       std::string* why) {
  const auto refuse = [&](std::string reason) -> std::optional<Hklf5Counts> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  // A name typed with other capitals than the file's still finds it.
  const auto found = syskit::resolve_case(input);
  std::ifstream in(found ? *found : input);
  if (!in) return refuse("cannot open " + input.string());
  syskit::skip_byte_order_mark(in);
  if (same_file(input, output)) return refuse(output.string() + " is the input reflection file");
  if (!std::all_of(s.twin.begin(), s.twin.end(), [](float m) { return std::isfinite(m); }))
    return refuse("the twin law holds an element that is no number; nothing was written");
  std::optional<syskit::AtomicWriter> out;
  try {
    out.emplace(output);
  } catch (const std::exception& e) {
    return refuse(e.what());
  }

  // Whole-number indices may carry a point; I and sigma without one have two implied decimals.
  static const fortio::Format record("(3F4.0,2F8.2)");
  Hklf5Counts n;
  // Blank lines, records that cannot be used, a file of another layout: as every reader of the suite.
  orvex::HklReading reading(input.string(), {});
  const std::string name = input.string();
  bool end_record = false;
  std::string line, text, line_end = "\n";
  try {
    for (long number = 1; std::getline(in, line); ++number) {
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
        if (number == 1) line_end = "\r\n";
      }
      if (orvex::is_blank_hkl_line(line)) {
        reading.blank(number);
        continue;
      }
      Vec3f h{};
      float i = 0, sigma = 0;
      try {
        fortio::read(line, record, h[0], h[1], h[2], i, sigma);
      } catch (const fortio::ReadError& e) {
        reading.unreadable(line, fortio::ReadError(e.message(), name, number, e.column(), e.field()));
        continue;
      } catch (const fortio::Error& e) {
        reading.unreadable(line, fortio::ReadError(e.what(), name, number, 1, line));
        continue;
      }
      if (h[0] == 0 && h[1] == 0 && h[2] == 0) {
        reading.record(line, number, true);
        end_record = true;
        break;
      }
      // A record whose value the HKLF 5 record cannot carry (indices in I4, I and sigma at most in I8) is
      // damaged: it is left out, named and counted, and the reflections after it are turned.
      if (auto why = record_fault(line, h, i, sigma, name, number)) {
        reading.unreadable(line, *why);
        continue;
      }
      reading.record(line, number, false);
      // Its records would each be made a group of their own, the components among them too.
      orvex::refuse_twin_components(reading,
                                    "twinwriter makes twin groups from the reflections of an HKLF 4 file, and a file "
                                    "that holds them already is not turned again; nothing was written");
      ++n.read;
      Vec3f twin{}, point{};
      for (int r = 1; r <= 3; ++r) {
        twin[r - 1] = el(s.twin, r, 1) * h[0] + el(s.twin, r, 2) * h[1] + el(s.twin, r, 3) * h[2];
        point[r - 1] = nearest(twin[r - 1]);
      }
      const bool whole_numbers = needs_whole_numbers(i, sigma);
      text.clear();
      // A twin point at the origin is no reflection: besides, a 0 0 0 line would end the file for its readers.
      const bool origin = point[0] == 0 && point[1] == 0 && point[2] == 0;
      const float df = (origin || lattice_absent(point[0], point[1], point[2], s.lattice))
                           ? INFINITY
                           : discriminator(s, twin, point);
      if (s.r1 < df && df < s.r2) {
        ++n.omitted;
        continue;
      }
      // A twin law with elements far beyond any cell's sends the twin component where I4 cannot follow.
      if (df <= s.r1 && !indices_fit(point))
        return refuse(input.string() + " line " + std::to_string(number) + ": \"" + line +
                      "\" has a twin component beyond the indices a reflection file can carry (-999 to 999): the "
                      "twin law is no law of this cell; nothing was written");
      if (df <= s.r1) write_line(text, whole(point[0]), whole(point[1]), whole(point[2]), i, sigma, whole_numbers, -2);
      write_line(text, whole(h[0]), whole(h[1]), whole(h[2]), i, sigma, whole_numbers, 1);
      ++n.written;
      *out << orvex::with_line_ends(text, line_end);
    }
    reading.finish(end_record);
  } catch (const orvex::HklLayoutError& e) {
    return refuse(std::string(e.what()) + "; nothing was written");
  } catch (const orvex::TwinGroupError& e) {
    return refuse(e.what());
  }
  if (in.bad()) return refuse("cannot read " + input.string() + "; nothing was written");
  n.refused = reading.refused().count();
  n.left_out = reading.notes();
  // A file that gave no reflection makes no HKLF 5 file: an empty one would pass for a result.
  if (n.read == 0) {
    std::string reason = input.string() + " holds no reflection record; nothing was written";
    for (const std::string& left : n.left_out) reason += "\n" + left;
    return refuse(std::move(reason));
  }
  *out << "   0   0   0    0.00    0.00" << line_end;
  // What follows the end record (the notes a program left there) is the file's and goes along unchanged.
  if (end_record && !orvex::copy_rest_of_stream(in, *out))
    return refuse("cannot read " + input.string() + "; nothing was written");
  try {
    out->commit();
  } catch (const std::exception& e) {
    return refuse(e.what());
  }
  return n;
}

}  // namespace twinwriter
