/*
 * Counts, for each limit, the relationships whose |g| reaches it, and prints the totals with the
 * percentage of correct ones when phases are known.
 */
#include "wkob92/invar_distribution.hpp"

#include <cmath>
#include <ostream>
#include <string>

#include "fields.hpp"

namespace wkob92 {

void ReliabilityDistribution::add(float g, bool correct) {
  for (std::size_t c = 0; c < limits.size(); ++c) {
    // The counts are cumulative: g = -1.5 enters every column with a limit up to and including
    // 1.5.
    if (limits[c] > std::fabs(g)) continue;
    ++count_[c];
    if (correct) correct_[c] += 1.0f;
  }
}

void ReliabilityDistribution::write(std::ostream& out) const {
  out << std::string(38, ' ') << "distribution of g - number of g's .gt. limit\n";
  if (known_phases_) out << std::string(40, ' ') << "and percentage(%) of correct relationship\n";
  out << "\n   g  ";
  for (float l : limits) out << fw(l, 6, 1);
  out << "\n  no. ";
  for (int n : count_) out << iw(n, 6);
  out << '\n';
  if (known_phases_) {
    out << "   %  ";
    // An empty column prints 0.0 instead of dividing by zero.
    for (std::size_t c = 0; c < limits.size(); ++c)
      out << fw(count_[c] == 0 ? 0.0 : 100.0 * correct_[c] / count_[c], 6, 1);
    out << '\n';
  }
}

}  // namespace wkob92
