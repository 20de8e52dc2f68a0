#include "twinwriter/hklf5_writer.hpp"

#include "syskit/resolve.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "syskit/atomic_file.hpp"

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
  std::string line, text;
  for (long number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Vec3f h{};
    float i = 0, sigma = 0;
    try {
      fortio::read(line, record, h[0], h[1], h[2], i, sigma);
    } catch (const fortio::Error& e) {
      // Stopping here unseen would turn part of the reflections and pass for the whole.
      return refuse(input.string() + " line " + std::to_string(number) + ": \"" + line +
                    "\" is no reflection record (" + e.what() + "); nothing was written");
    }
    if (h[0] == 0 && h[1] == 0 && h[2] == 0) break;
    ++n.read;
    // The HKLF 5 record holds indices in I4 and, at most, I and sigma in I8: a value beyond those (or no
    // number at all, such as an overflowing exponent) is a damaged record, and the file is not turned.
    // The limit in double: 99999999 as a float is 1.0E+8, which takes nine digits.
    const auto fits = [](float v, double limit) { return std::isfinite(v) && std::fabs(double{v}) <= limit; };
    const auto fit_indices = [&](const Vec3f& x) { return fits(x[0], 999) && fits(x[1], 999) && fits(x[2], 999); };
    if (!fit_indices(h) || !fits(i, 99999999) || !fits(sigma, 99999999))
      return refuse(input.string() + " line " + std::to_string(number) + ": \"" + line +
                    "\" holds an index or intensity that no reflection file can carry; nothing was written");
    Vec3f twin{}, point{};
    for (int r = 1; r <= 3; ++r) {
      twin[r - 1] = el(s.twin, r, 1) * h[0] + el(s.twin, r, 2) * h[1] + el(s.twin, r, 3) * h[2];
      point[r - 1] = nearest(twin[r - 1]);
    }
    const bool whole_numbers = needs_whole_numbers(i, sigma);
    text.clear();
    // A twin point at the origin is no reflection: besides, a 0 0 0 line would end the file for its readers.
    const bool origin = point[0] == 0 && point[1] == 0 && point[2] == 0;
    const float df =
        (origin || lattice_absent(point[0], point[1], point[2], s.lattice)) ? INFINITY : discriminator(s, twin, point);
    if (s.r1 < df && df < s.r2) {
      ++n.omitted;
      continue;
    }
    // A twin law with elements far beyond any cell's sends the twin component where I4 cannot follow.
    if (df <= s.r1 && !fit_indices(point))
      return refuse(input.string() + " line " + std::to_string(number) + ": \"" + line +
                    "\" has a twin component beyond the indices a reflection file can carry (-999 to 999): the twin "
                    "law is no law of this cell; nothing was written");
    if (df <= s.r1) write_line(text, whole(point[0]), whole(point[1]), whole(point[2]), i, sigma, whole_numbers, -2);
    write_line(text, whole(h[0]), whole(h[1]), whole(h[2]), i, sigma, whole_numbers, 1);
    ++n.written;
    *out << text;
  }
  // A file that gave no reflection makes no HKLF 5 file: an empty one would pass for a result.
  if (n.read == 0) return refuse(input.string() + " holds no reflection record; nothing was written");
  *out << "   0   0   0    0.00    0.00\n";
  try {
    out->commit();
  } catch (const std::exception& e) {
    return refuse(e.what());
  }
  return n;
}

}  // namespace twinwriter
