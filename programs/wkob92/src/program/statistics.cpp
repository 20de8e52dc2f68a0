/*
 * Tallies relations by size and sign into cumulative classes: a relation counts in each class
 * whose limit does not exceed its absolute value, so the first class, with limit zero, holds them
 * all. One table keeps total and correct relations, the other also sums an error. Both use flat
 * arrays addressed by category, class and sign, each counted from 1, and print category 1 only.
 * Writing the error table turns its sums into averages in place, so all counting must come before
 * a single write.
 */
#include "wkob92/statistics.hpp"

#include <cmath>
#include <ostream>

#include "fields.hpp"

namespace wkob92 {

ReliabilityTable::ReliabilityTable()
    : limits_{0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.2f, 1.4f, 1.6f, 2.0f, 2.4f, 2.8f, 3.2f,
              3.4f, 3.8f, 4.2f, 4.6f, 5.0f, 5.5f, 6.0f, 6.5f, 7.0f, 7.5f, 8.0f, 8.5f, 9.0f},
      number_(static_cast<std::size_t>(categories) * 26 * 3, 0),
      correct_(static_cast<std::size_t>(categories) * 26 * 3, 0.0f) {}

// The arguments must already be in range, as nothing is checked here. Category 1, class 2, sign 2
// gives (0 * 26 + 1) * 3 + 1 = 4.
std::size_t ReliabilityTable::index(int category, int cls, int sign) const {
  return (static_cast<std::size_t>(category - 1) * 26 + static_cast<std::size_t>(cls - 1)) * 3 +
         static_cast<std::size_t>(sign - 1);
}

void ReliabilityTable::count(float x, float q, int category) {
  if (category < 1 || category > categories) return;
  const int sign = x >= 0.0f ? 1 : 2;
  for (int c = 1; c <= 26; ++c) {
    // An x of -0.5 passes the limits 0, 0.2 and 0.4 and so is counted in classes 1 to 3 of sign 2.
    if (limits_[static_cast<std::size_t>(c - 1)] > std::fabs(x)) continue;
    ++number_[index(category, c, sign)];
    if (q >= 0.0f) correct_[index(category, c, sign)] += 1.0f;
  }
}

void ReliabilityTable::write(std::ostream& out) const {
  out << " number of relations(nr),number of correct rel.(nc) and percentage(%) of correct relationship \n\n\n\n"
      << "            rel.posit.                   rel.negat.\n"
      << "  arg.    nr.    nc.      %     nr.    nc.      %\n";
  for (int c = 1; c <= 26; ++c) {
    const int n1 = relations(1, c, 1), n2 = relations(1, c, 2);
    // Classes are cumulative, so once a row is empty for both signs the rows after it are skipped
    // too.
    if (n1 == 0 && n2 == 0) continue;
    out << fw(limits_[static_cast<std::size_t>(c - 1)], 6, 1);
    for (int s = 1; s <= 2; ++s) {
      const int n = relations(1, c, s);
      const float k = correct(1, c, s);
      out << iw(n, 7) << fw(k, 7, 1) << fw(n == 0 ? 0.0 : 100.0 * k / n, 7, 1);
    }
    out << '\n';
  }
}

ErrorTable::ErrorTable()
    : number_(static_cast<std::size_t>(categories) * 15 * 3, 0),
      correct_(static_cast<std::size_t>(categories) * 15 * 3, 0.0f),
      error_sum_(static_cast<std::size_t>(categories) * 15 * 3, 0.0f) {
  // The first ten limits grow by 0.4 five times, then by 0.6 four times.
  float limit = 0.0f;
  limits_.push_back(limit);
  for (int i = 0; i < 9; ++i) {
    limit += i < 5 ? 0.4f : 0.6f;
    limits_.push_back(limit);
  }
  for (float v : {5.5f, 6.5f, 9.0f, 15.0f, 20.0f}) limits_.push_back(v);
}

std::size_t ErrorTable::index(int category, int cls, int sign) const {
  return (static_cast<std::size_t>(category - 1) * 15 + static_cast<std::size_t>(cls - 1)) * 3 +
         static_cast<std::size_t>(sign - 1);
}

void ErrorTable::count(float x, float q, float e, int category) {
  if (category < 1 || category > categories) return;
  const int sign = x >= 0.0f ? 1 : 2;
  for (int c = 1; c <= 15; ++c) {
    if (limits_[static_cast<std::size_t>(c - 1)] > std::fabs(x)) continue;
    const std::size_t i = index(category, c, sign);
    ++number_[i];
    error_sum_[i] += e;
    // A product of zero counts as correct, so a q of 0 agrees with either sign of x.
    if (q * x >= 0.0f) correct_[i] += 1.0f;
  }
}

void ErrorTable::write(std::ostream& out) {
  out << " number of relationships(nr), percentages(%) of correct signs\n average errors in relationships\n\n\n\n"
      << "        positive rel.                 negative rel.\n"
      << "  g    nr.    %     <|phi|>         nr.    %     <|phi|>         \n";
  // Empty cells stay at zero, which avoids a division by zero. With 8 relations, 6 of them
  // correct, the cell becomes 75.
  for (std::size_t i = 0; i < number_.size(); ++i)
    if (number_[i] > 0) {
      correct_[i] = 100.0f * correct_[i] / static_cast<float>(number_[i]);
      error_sum_[i] /= static_cast<float>(number_[i]);
    }
  for (int c = 1; c <= 15; ++c) {
    out << fw(limits_[static_cast<std::size_t>(c - 1)], 5, 1);
    for (int s = 1; s <= 2; ++s) {
      const std::size_t i = index(1, c, s);
      out << iw(number_[i], 7) << fw(correct_[i], 7, 1) << fw(error_sum_[i], 10, 3) << "      ";
    }
    out << '\n';
  }
}

}  // namespace wkob92
