#include "orvex/maps/reflections.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <numbers>

#include "fortio/error.hpp"
#include "orvex/core/card_fields.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "syskit/error.hpp"
#include "xtalmath/text.hpp"

namespace orvex::maps {

namespace {

constexpr double two_pi = 2 * std::numbers::pi;

double form_factor(const xtalmath::FormFactorCoefficients& c, double s2) {
  return c[8] + c[0] * std::exp(-c[1] * s2) + c[2] * std::exp(-c[3] * s2) + c[4] * std::exp(-c[5] * s2) +
         c[6] * std::exp(-c[7] * s2);
}

// U in the model's order U11 U22 U33 U23 U13 U12.
double u_equivalent(const std::array<double, 6>& u, const xtalmath::UnitCell& cell) {
  const auto& rs = cell.reciprocal_lengths();
  const auto& g = cell.metric();
  const xtalmath::Mat3 uij = {u[0], u[5], u[4], u[5], u[1], u[3], u[4], u[3], u[2]};  // symmetric
  double sum = 0;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) sum += xtalmath::el(uij, i, j) * rs[i - 1] * rs[j - 1] * xtalmath::el(g, i, j);
  return sum / 3;
}

bool is_anisotropic(const std::array<double, 6>& u) {
  return u[1] != 0 || u[2] != 0 || u[3] != 0 || u[4] != 0 || u[5] != 0;
}

}  // namespace

double sin_theta_over_lambda(const xtalmath::UnitCell& cell, const Miller& h) {
  return 0.5 * std::sqrt(cell.inverse_d2(h[0], h[1], h[2]));
}

std::vector<ScatteringAtom> scattering_atoms(const StructureModel& model) {
  std::vector<ScatteringAtom> atoms;
  const auto& rs = model.cell.reciprocal_lengths();
  double last_u_eq = 0.05;
  for (int i = 0; i < model.atom_count; ++i) {
    const int type = model.atom_type[i];
    if (type < 1 || type > model.sfac_count || model.sfac_names[type - 1] == "Q") continue;
    const SfacCoefficients& c = model.sfac(type);
    ScatteringAtom atom;
    atom.xyz = model.xyz[i];
    atom.occupancy = model.occupancy[i];
    std::copy(c.begin(), c.begin() + 9, atom.form_factor.begin());
    // f'' enters as the imaginary part of the scattering factor, as in the refinement's Fc: a heavy
    // atom's f'' changes |Fc| and its phase by more than the map may hide.
    atom.dispersion = {c[sfac::FPRIME], c[sfac::FDOUBLEPRIME]};
    atom.electrons = form_factor(atom.form_factor, 0);
    const auto& u = model.u[i];
    if (is_anisotropic(u)) {
      atom.anisotropic = true;
      const double f = 2 * std::numbers::pi * std::numbers::pi;
      atom.beta = {f * rs[0] * rs[0] * u[0], f * rs[1] * rs[1] * u[1], f * rs[2] * rs[2] * u[2],
                   f * rs[0] * rs[1] * u[5], f * rs[0] * rs[2] * u[4], f * rs[1] * rs[2] * u[3]};
      last_u_eq = u_equivalent(u, model.cell);
    } else if (u[0] < 0) {
      atom.u_iso = -u[0] * last_u_eq;
    } else {
      atom.u_iso = u[0];
      last_u_eq = u[0];
    }
    atoms.push_back(atom);
  }
  return atoms;
}

std::complex<double> structure_factor(const Miller& h, std::span<const ScatteringAtom> atoms,
                                      const SpaceGroupOps& group, const xtalmath::UnitCell& cell) {
  const double s2 = cell.inverse_d2(h[0], h[1], h[2]) / 4;
  std::complex<double> total;
  for (const ScatteringAtom& atom : atoms) {
    const std::complex<double> f = form_factor(atom.form_factor, s2) + atom.dispersion;
    const double iso = atom.anisotropic ? 1.0 : std::exp(-8 * std::numbers::pi * std::numbers::pi * atom.u_iso * s2);
    double re = 0, im = 0;
    for (const SymOp& op : group.ops()) {
      const Miller hr = op.apply_to_hkl(h);
      const double phase =
          two_pi * (hr[0] * atom.xyz[0] + hr[1] * atom.xyz[1] + hr[2] * atom.xyz[2] + phase_turns(op, h));
      double t = iso;
      if (atom.anisotropic) {
        const auto& b = atom.beta;
        t = std::exp(-(b[0] * hr[0] * hr[0] + b[1] * hr[1] * hr[1] + b[2] * hr[2] * hr[2] +
                       2 * (b[3] * hr[0] * hr[1] + b[4] * hr[0] * hr[2] + b[5] * hr[1] * hr[2])));
      }
      re += t * std::cos(phase);
      im += t * std::sin(phase);
    }
    total += atom.occupancy * f * std::complex<double>(re, im);
  }
  return total;
}

std::complex<double> friedel_mean_structure_factor(const Miller& h, std::span<const ScatteringAtom> atoms,
                                                   const SpaceGroupOps& group, const xtalmath::UnitCell& cell) {
  const std::complex<double> plus = structure_factor(h, atoms, group, cell);
  const std::complex<double> minus = structure_factor({-h[0], -h[1], -h[2]}, atoms, group, cell);
  // The mean of F(h) and F(-h)* is the Fc without f'': its phase obeys Friedel's law and the centric
  // restriction. The amplitude keeps what f'' adds to the mean intensity of the pair.
  const std::complex<double> mean = 0.5 * (plus + std::conj(minus));
  const double amplitude = std::sqrt(0.5 * (std::norm(plus) + std::norm(minus)));
  const double size = std::abs(mean);
  return size > 0 ? mean * (amplitude / size) : std::complex<double>(amplitude, 0.0);
}

void calculate_structure_factors(std::span<Reflection> reflections, std::span<const ScatteringAtom> atoms,
                                 const SpaceGroupOps& group, const xtalmath::UnitCell& cell) {
  // The map's reflections are Friedel-merged: each stands for the pair, and the synthesis fills -h with
  // the conjugate of h. An Fc with f'' for h alone would break that, and a centric phase with it.
  for (Reflection& r : reflections) r.fc = friedel_mean_structure_factor(r.hkl, atoms, group, cell);
}

double f000(std::span<const ScatteringAtom> atoms, const SpaceGroupOps& group) {
  double sum = 0;
  for (const ScatteringAtom& atom : atoms) sum += atom.occupancy * (atom.electrons + atom.dispersion.real());
  return sum * static_cast<double>(group.ops().size());
}

namespace {

// The whitespace-separated numbers of a line into `out`: how many, or -1 when a field is not a finite number
// or there are more than `out` holds.
int field_numbers(std::string_view line, std::span<double> out) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) ++pos;
    if (pos == line.size()) break;
    std::size_t end = pos;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    if (count == out.size()) return -1;
    const char* first = line.data() + pos;
    if (*first == '+') ++first;
    const auto [ptr, ec] = std::from_chars(first, line.data() + end, out[count]);
    if (ec != std::errc() || ptr != line.data() + end || !std::isfinite(out[count])) return -1;
    ++count;
    pos = end;
  }
  return static_cast<int>(count);
}

template <std::size_t N>
bool read_numbers(std::string_view line, std::array<double, N>& values) {
  return field_numbers(line, values) == static_cast<int>(N);
}

bool whole(double v) { return v == std::floor(v) && std::abs(v) < 1000; }

}  // namespace

std::vector<Reflection> read_fcf_list3(const std::filesystem::path& fcf, std::string& error, UnreadLines* unread) {
  std::vector<Reflection> out;
  std::ifstream in(fcf);
  if (!in) {
    error = "Cannot open " + fcf.string();
    return out;
  }
  std::string line;
  int items = 0;
  long number = 0;
  bool in_loop = false, in_data = false;
  while (std::getline(in, line)) {
    ++number;
    std::string_view v(line);
    const auto first = v.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    v.remove_prefix(first);
    if (v.starts_with("loop_")) {
      in_loop = true;
      in_data = false;
      items = 0;
      continue;
    }
    if (v.starts_with("_")) {
      if (in_loop && v.starts_with("_refln_"))
        ++items;
      else if (in_data)
        in_loop = false;
      continue;
    }
    if (!in_loop || items != 7 || v.front() == '#') continue;
    in_data = true;
    std::array<double, 7> f{};
    if (!read_numbers(v, f) || !whole(f[0]) || !whole(f[1]) || !whole(f[2])) {
      if (unread) unread->note(number);
      continue;
    }
    Reflection r;
    r.hkl = {static_cast<int>(f[0]), static_cast<int>(f[1]), static_cast<int>(f[2])};
    if (r.hkl == Miller{0, 0, 0}) continue;
    r.fo = f[3];
    r.sigma_fo = f[4];
    r.fc = {f[5], f[6]};
    out.push_back(r);
  }
  if (out.empty()) error = "No LIST 3 reflections (h k l Fo sigma A B) in " + fcf.string();
  return out;
}

std::vector<Reflection> read_hkl_merged(const std::filesystem::path& hkl, const SpaceGroupOps& group,
                                        std::string& error, UnreadLines* unread, const HklfSettings& hklf,
                                        long* not_whole, const LimitingSphere* sphere) {
  std::vector<Reflection> out;
  struct Sum {
    double intensity = 0, variance = 0;
    int count = 0;
  };
  std::map<Miller, Sum> sums;
  const bool transform = hklf.has_matrix();
  const bool amplitudes = hklf.kind() == 3;
  const double scale = std::abs(hklf.scale);
  long off_lattice = 0;
  try {
    // The reading tells the user of the records it left out and of blank lines among the records; their
    // count and the first one's line go to the map's own summary.
    HklRecordReader in(hkl);
    for (HklRecord record; in.next(record) == HklLine::record;) {
      Miller index{record.h, record.k, record.l};
      const auto t = hklf.transformed(record.h, record.k, record.l);
      if (sphere && beyond_limiting_sphere(sphere->cell, sphere->wavelength, t) &&
          !(t[0] == 0 && t[1] == 0 && t[2] == 0)) {
        const ReflectionBeyondReach beyond{{record.h, record.k, record.l},
                                           1 / std::sqrt(sphere->cell.inverse_d2(t[0], t[1], t[2])),
                                           hkl.filename().string() + ", line " + std::to_string(in.line_number()),
                                           sphere->wavelength,
                                           sphere->cell_card};
        error = impossible_theta_text(
            beyond, transform ? std::optional<ThroughHklfCard>({t, sphere->hklf_card}) : std::nullopt);
        return out;
      }
      if (transform) {
        // The model's indices, as the refinement takes the record; one that falls between the model's
        // reciprocal lattice points is no reflection of the model. Indices beyond any list (a matrix of
        // 1e30, where no sphere judged them) give no whole numbers either.
        if (!(std::abs(t[0]) < 1e6 && std::abs(t[1]) < 1e6 && std::abs(t[2]) < 1e6)) {
          ++off_lattice;
          continue;
        }
        double off = 0;
        for (int i = 0; i < 3; ++i) {
          index[static_cast<std::size_t>(i)] = static_cast<int>(std::lround(t[static_cast<std::size_t>(i)]));
          off += std::abs(t[static_cast<std::size_t>(i)] - index[static_cast<std::size_t>(i)]);
        }
        if (off > 0.01) {
          ++off_lattice;
          continue;
        }
      }
      double intensity = scale * record.intensity, sigma = scale * record.sigma;
      if (amplitudes) {
        sigma = 2 * std::abs(intensity) * sigma;
        intensity = intensity * std::abs(intensity);
      }
      Sum& s = sums[group.canonical(index)];
      s.intensity += intensity;
      s.variance += sigma * sigma;
      ++s.count;
    }
    if (unread && !in.refused().empty()) *unread = {in.refused().count(), in.refused().first_line()};
  } catch (const syskit::SystemError&) {
    error = "Cannot open " + hkl.string();
    return out;
  } catch (const fortio::Error& e) {  // a file of another layout, or one that stopped being readable
    error = e.what();
    return out;
  }
  if (not_whole) *not_whole = off_lattice;
  for (const auto& [h, s] : sums) {
    if (h == Miller{0, 0, 0} || group.systematically_absent(h)) continue;
    Reflection r;
    r.hkl = h;
    const double mean = s.intensity / s.count;
    const double sigma = std::sqrt(s.variance) / s.count;
    r.fo = std::sqrt(std::max(mean, 0.0));
    // sigma(F) = sigma(I)/(2F), bounded for weak reflections by sqrt(sigma(I)).
    r.sigma_fo = r.fo > 0 ? std::min(sigma / (2 * r.fo), std::sqrt(sigma)) : std::sqrt(sigma);
    out.push_back(r);
  }
  if (out.empty()) error = "No reflections read from " + hkl.string();
  return out;
}

double scale_to_calculated(std::span<Reflection> reflections) {
  double num = 0, den = 0;
  for (const Reflection& r : reflections) {
    num += r.fo * std::abs(r.fc);
    den += r.fo * r.fo;
  }
  if (den <= 0 || num <= 0) return 0;
  const double k = num / den;
  for (Reflection& r : reflections) {
    r.fo *= k;
    r.sigma_fo *= k;
  }
  return k;
}

bool DataLimits::limits_resolution() const {
  return two_theta_limit < 180 || d_max < std::numeric_limits<double>::infinity() || d_min > 0;
}

bool DataLimits::keeps(const xtalmath::UnitCell& cell, double wavelength, const Miller& h) const {
  const double inverse_d2 = cell.inverse_d2(h[0], h[1], h[2]);
  if (inverse_d2 <= 0) return false;
  const double d = 1 / std::sqrt(inverse_d2);
  if (d > d_max || d < d_min) return false;
  if (two_theta_limit >= 180) return true;
  // sin(theta) of the reflection against that of the limit (its absolute value, 180 degrees at most).
  const double sin_theta = wavelength / (2 * d);
  const double sin_limit = std::sin(std::min(std::abs(two_theta_limit), 180.0) * std::numbers::pi / 360);
  return two_theta_limit >= 0 ? sin_theta <= sin_limit : sin_theta >= sin_limit;
}

std::string DataLimits::cards() const {
  std::string out;
  char text[64];
  if (two_theta_limit < 180) {
    std::snprintf(text, sizeof text, "OMIT 2theta(lim) %.1f", two_theta_limit);
    out = text;
  }
  // A SHEL card with any number gives lowres, so a limit here always has one.
  if (d_max < std::numeric_limits<double>::infinity()) {
    std::snprintf(text, sizeof text, "SHEL %.2f %.2f", d_max, d_min);
    out += (out.empty() ? "" : " and ") + std::string(text);
  }
  return out;
}

namespace {

std::string upper_keyword(std::string_view card) {
  std::string key(card.substr(0, std::min<std::size_t>(4, card.size())));
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

bool data_limits_of(std::string_view text, const std::string& file_name, DataLimits& limits, std::string& error) {
  limits = {};
  limits.file_name = file_name;
  const std::vector<std::string_view> lines = xtalmath::split_lines(text);
  // Card by card, each over its continuation lines as every reader of the suite takes them.
  for (std::size_t first = 0, last = 0; first < lines.size(); first = last + 1) {
    last = last_card_line(lines, first);
    const long card_line = static_cast<long>(first) + 1;
    const std::string card = joined_card(lines, first, last);
    const std::string key = upper_keyword(card);
    if (key == "END " || key == "END") break;
    if (key == "CELL" && limits.cell_line == 0) limits.cell_line = card_line;
    const bool omit = key == "OMIT", shel = key == "SHEL", hklf = key == "HKLF";
    const bool keyword_alone = card.size() <= 4 || card[4] == ' ' || card[4] == '\t';
    if (hklf && !keyword_alone) break;  // the data's card all the same, without numbers that could be read
    if ((!omit && !shel && !hklf) || !keyword_alone) continue;
    const auto at_fault = [&](const std::string& what) {
      error =
          file_name + ", line " + std::to_string(card_line) + ": " + what + ": " + std::string(xtalmath::trim(card));
      return false;
    };
    // Text after "!" is a comment.
    std::string_view rest = std::string_view(card).substr(4);
    rest = rest.substr(0, rest.find('!'));
    if (hklf) {
      // The card's numbers as every reader of the suite takes them (the solver too).
      const HklfCardReading reading = read_hklf_card(rest);
      if (reading.fault != HklfCardFault::none) return at_fault(hklf_card_fault_words(reading));
      limits.hklf = reading.settings;
      limits.hklf_line = card_line;
      break;
    }
    std::array<double, 3> numbers{};
    const int count = field_numbers(rest, std::span<double>(numbers).first(omit ? 3 : 2));
    if (count < 0) return at_fault("the " + key + " card cannot be read as the limits of the data");
    if (omit) {
      // OMIT s alone sets only the solution's threshold.
      if (count == 2) limits.two_theta_limit = numbers[1];
      if (count == 3) {
        if (!whole(numbers[0]) || !whole(numbers[1]) || !whole(numbers[2]))
          return at_fault("the OMIT card names no reflection (its indices are not whole numbers)");
        limits.omitted.push_back(
            {static_cast<int>(numbers[0]), static_cast<int>(numbers[1]), static_cast<int>(numbers[2])});
      }
    } else {
      limits.d_max = count >= 1 ? numbers[0] : std::numeric_limits<double>::infinity();
      limits.d_min = count >= 2 ? numbers[1] : 0;
      if (limits.d_max < limits.d_min) std::swap(limits.d_max, limits.d_min);
    }
  }
  return true;
}

namespace {

bool usable_cell(const StructureModel& model, std::string& error) {
  if (!model.cell.is_valid()) {
    error = std::string("The model's cell is not usable: ") + model.cell.fault();
    return false;
  }
  return true;
}

}  // namespace

std::optional<MapInput> map_input_from_hkl(const StructureModel& model, const std::filesystem::path& hkl,
                                           std::string& error, const DataLimits& limits) {
  if (!usable_cell(model, error)) return std::nullopt;
  MapInput input{SpaceGroupOps::from_model(model), model.cell, {}, 0, 1, {}, 0};
  const auto atoms = scattering_atoms(model);
  if (atoms.empty()) {
    error = "The model has no atoms to phase the map.";
    return std::nullopt;
  }
  // Every record is judged at the model's wavelength: one that no angle reaches refuses the map, as hkl
  // refuses the data.
  const auto place = [&](long line) {
    return limits.file_name.empty() ? std::string("the model's file")
                                    : limits.file_name + (line > 0 ? ", line " + std::to_string(line) : "");
  };
  const LimitingSphere sphere{model.cell, model.wavelength, place(limits.cell_line), place(limits.hklf_line)};
  input.reflections = read_hkl_merged(hkl, input.group, error, &input.unread, limits.hklf, &input.not_whole,
                                      model.wavelength > 0 ? &sphere : nullptr);
  if (input.reflections.empty()) return std::nullopt;
  if (!limits.omitted.empty()) {
    // The merged reflections are the representatives of their equivalents: a card that names any of
    // them names the reflection.
    std::vector<Miller> named;
    for (const Miller& h : limits.omitted) named.push_back(input.group.canonical(h));
    const std::size_t read = input.reflections.size();
    std::erase_if(input.reflections,
                  [&](const Reflection& r) { return std::find(named.begin(), named.end(), r.hkl) != named.end(); });
    input.omitted = static_cast<long>(read - input.reflections.size());
    if (input.reflections.empty()) {
      error = "The OMIT cards of the model leave no reflection of " + hkl.filename().string() + ".";
      return std::nullopt;
    }
  }
  if (limits.limits_resolution()) {
    const std::size_t read = input.reflections.size();
    std::erase_if(input.reflections,
                  [&](const Reflection& r) { return !limits.keeps(input.cell, model.wavelength, r.hkl); });
    input.beyond_limits = static_cast<long>(read - input.reflections.size());
    if (input.reflections.empty()) {
      error = "No reflection of " + hkl.filename().string() + " lies within the model's " + limits.cards() + ".";
      return std::nullopt;
    }
  }
  calculate_structure_factors(input.reflections, atoms, input.group, input.cell);
  input.scale = scale_to_calculated(input.reflections);
  if (input.scale <= 0) {
    error = "No reflection with an observed intensity above 0.";
    return std::nullopt;
  }
  input.f000 = f000(atoms, input.group);
  return input;
}

std::optional<MapInput> map_input_from_fcf(const StructureModel& model, const std::filesystem::path& fcf,
                                           std::string& error) {
  if (!usable_cell(model, error)) return std::nullopt;
  MapInput input{SpaceGroupOps::from_model(model), model.cell, {}, 0, 1, {}, 0};
  input.reflections = read_fcf_list3(fcf, error, &input.unread);
  if (input.reflections.empty()) return std::nullopt;
  input.f000 = f000(scattering_atoms(model), input.group);
  return input;
}

}  // namespace orvex::maps
