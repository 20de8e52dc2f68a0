// The distribution of the reliabilities of a set of relationships over fixed classes: each class holds the
// relationships whose |G| reaches its limit, and, when the reflections carry known phases, the share of
// them whose sign the known phases confirm.
#pragma once

#include <array>
#include <iosfwd>

namespace wkob92 {

class ReliabilityDistribution {
 public:
  static constexpr std::array<float, 19> limits{0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.2f, 1.4f,  1.6f, 2.0f,
                                                2.5f, 3.0f, 3.5f, 4.0f, 5.0f, 6.0f, 8.0f, 10.0f, 15.0f};
  explicit ReliabilityDistribution(bool known_phases) : known_phases_(known_phases) {}
  // A centrosymmetric relationship: correct when G cos PHI is not negative.
  void count_sign(float g, float g_cos_phi) { add(g, g_cos_phi >= 0.0f); }
  // An acentric one with expected cosine y: correct when y cos PHI is not negative.
  void count_expected(float g, float y, float cos_phi) { add(g, y * cos_phi >= 0.0f); }
  void write(std::ostream& out) const;
  int count(std::size_t cls) const { return count_[cls]; }
  float correct(std::size_t cls) const { return correct_[cls]; }

 private:
  void add(float g, bool correct);
  bool known_phases_;
  std::array<int, limits.size()> count_{};
  std::array<float, limits.size()> correct_{};
};

}  // namespace wkob92
