#include "orvex/symmetry/centring.hpp"

#include "orvex/symmetry/laue.hpp"
#include "orvex/symmetry/lepage_run.hpp"
#include "orvex/symmetry/reflection_list.hpp"

#include "orvex/core/jobs.hpp"

#include "fortio/format.hpp"

#include <cmath>

namespace orvex {

const std::array<std::string_view, 8> LATTICE_TYPE_NAMES = {"P     ", "A     ", "B     ", "C     ",
                                                            "I     ", "F     ", "R(obv)", "R(rev)"};
char SUGGESTED_LATTICE = 'P';

namespace {
constexpr int all_column = 8;
}

LatticeExceptions count_lattice_exceptions(const ReflectionSpan& r) {
  LatticeExceptions e;
  const std::size_t n = r.size();
  for (std::size_t j = 0; j < n; ++j) {
    const int h = r.h[j], k = r.k[j], l = r.l[j];
    const float i = r.intensity[j], s = r.sigma[j];
    const float x = i / s;
    const bool strong = i > 3.0f * s;
    for (int t = 1; t < 8; ++t) {
      if (!lattice_forbids(t, h, k, l)) continue;
      e.count[t] += 1.0f;
      e.sum[t] += x;
      if (strong) {
        e.strong[t] += 1.0f;
        e.strong_sum[t] += x;
      }
    }
    e.sum[all_column] += x;
    if (strong) {
      e.strong[all_column] += 1.0f;
      e.strong_sum[all_column] += x;
    }
  }
  e.count[all_column] = static_cast<float>(n);
  for (int t = 0; t < lattice_column_count; ++t) {
    e.mean[t] = e.sum[t] / (e.count[t] > 0.0f ? e.count[t] : 1.0f);
    e.strong_mean[t] = e.strong_sum[t] / (e.strong[t] > 0.0f ? e.strong[t] : 1.0f);
  }
  // A mean below 1.0 tells a forbidden class only where the allowed reflections are stronger: in weak data
  // (a mean I/sigma near 1) every class lies below 1.0, and only the contrast with the reflections the
  // lattice allows tells its forbidden ones.
  const auto absent = [&](int t) {
    const float allowed = e.count[all_column] - e.count[t];
    const float allowed_mean = allowed > 0.0f ? (e.sum[all_column] - e.sum[t]) / allowed : 0.0f;
    return e.mean[all_column] / 10.0f > e.mean[t] || (e.mean[t] < 1.0f && e.mean[t] < allowed_mean / 3.0f);
  };
  e.suggested = 0;
  for (int t = 7; t >= 1; --t) {
    // F forbids the reflections of A, B and C together: a C lattice, whose A and B exceptions are present,
    // can bring the mean of them all low enough on weak data. Each of the three must be absent.
    if (absent(t) && (t != 5 || (absent(1) && absent(2) && absent(3)))) {
      e.suggested = t;
      break;
    }
  }
  return e;
}

std::vector<std::string> lattice_exception_table(const LatticeExceptions& e) {
  static const fortio::Format title(
      "(\" Lattice exceptions\",13X,\"P\",6X,\"A\",6X,\"B\",6X,\"C\",6X,\"I\",6X,\"F\",4X,\"Obv\",4X,\"Rev\",4X,"
      "\"All\")");
  static const fortio::Format total("(\"  Total no. reflections\",3X,9I7)");
  static const fortio::Format strong("(\"  Total with I>3sig(I)\",4X,9I7)");
  static const fortio::Format mean("(\"  Mean I/sig(I) (all) \",4X,9F7.1)");
  static const fortio::Format strong_mean("(\"  Mean I/sig(I) I>3sig(I) \",9F7.1)");
  std::array<fortio::Value, lattice_column_count> counts{0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::array<fortio::Value, lattice_column_count> strongs = counts;
  std::array<fortio::Value, lattice_column_count> means{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  std::array<fortio::Value, lattice_column_count> strong_means = means;
  for (int t = 1; t < lattice_column_count; ++t) {
    counts[t] = static_cast<long>(std::lround(e.count[t]));
    strongs[t] = static_cast<long>(std::lround(e.strong[t]));
    means[t] = static_cast<double>(e.mean[t]);
    strong_means[t] = static_cast<double>(e.strong_mean[t]);
  }
  std::vector<std::string> lines{"", ""};
  lines.push_back(fortio::formatted(title));
  std::string text;
  fortio::write(text, total, counts);
  lines.push_back(text);
  text.clear();
  fortio::write(text, strong, strongs);
  lines.push_back(text);
  text.clear();
  fortio::write(text, mean, means);
  lines.push_back(text);
  text.clear();
  fortio::write(text, strong_mean, strong_means);
  lines.push_back(text);
  lines.emplace_back();
  return lines;
}

void lattice_exceptions(const ReflectionSpan& reflections, bool automatic, const AssignListing& out) {
  if (reflections.size() < 1) return;
  const LatticeExceptions e = count_lattice_exceptions(reflections);
  auto put = [&](std::string_view line) {
    out.window(line);
    if (!automatic) out.file(line);
  };
  for (const std::string& line : lattice_exception_table(e)) put(line);
  const std::string name(LATTICE_TYPE_NAMES[static_cast<std::size_t>(e.suggested)]);
  if (automatic) {
    out.window(" --->>> Suggested lattice type is " + name);
    out.window("");
  } else {
    out.both(" Suggested lattice type is " + name);
    out.both("");
  }
  if (e.suggested == 7) {
    put(" **** WARNING **** Reverse settings for R-centred lattices are non-standard !");
    put("");
  }
  SUGGESTED_LATTICE = name[0];
}

void LATTICE_EXCEPTIONS() {
  static const AssignListing window_only{[](std::string_view l) { write_to_job_window(l); }, {}};
  lattice_exceptions(entries_of(REFLECTION_LIST), JOB_CONTROL.automatic_run != 0,
                     LAUE_RESULTS.listing ? *LAUE_RESULTS.listing : window_only);
}

void automatic_lattice_test() {
  // Until the reflections tell otherwise, LePage takes the lattice the model states, never one an earlier
  // run left.
  SUGGESTED_LATTICE = model_lattice_letter();
  if (load_current_reflection_list() > 0) LATTICE_EXCEPTIONS();
}

}  // namespace orvex
