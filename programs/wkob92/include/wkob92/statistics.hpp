// Tables that compare phase relationships with known phases, when the reflections carry them: the
// reliability table (how many relations of each strength are correct) and the error table (percentage
// of correct signs and mean phase error by strength). Classes are cumulative: class i holds every
// relation whose |strength| is at least its limit.
#pragma once

#include <array>
#include <iosfwd>
#include <vector>

namespace wkob92 {

class ReliabilityTable {
 public:
  static constexpr int categories = 11;
  ReliabilityTable();  // CLRT
  // SCTST: one relation of strength x whose known value q is not negative when it is correct.
  void count(float x, float q, int category);
  // STST: the table of category 1.
  void write(std::ostream& out) const;
  const std::vector<float>& limits() const { return limits_; }
  int relations(int category, int cls, int sign) const { return number_[index(category, cls, sign)]; }
  float correct(int category, int cls, int sign) const { return correct_[index(category, cls, sign)]; }

 private:
  std::size_t index(int category, int cls, int sign) const;
  std::vector<float> limits_;
  std::vector<int> number_;
  std::vector<float> correct_;
};

class ErrorTable {
 public:
  static constexpr int categories = 11;
  ErrorTable();  // NCLRT
  // NCTET: one relationship of strength x, known value q and phase error e.
  void count(float x, float q, float e, int category);
  // NSTST: turns the counts into percentages and mean errors and writes category 1. Once, after counting.
  void write(std::ostream& out);
  const std::vector<float>& limits() const { return limits_; }
  int relations(int category, int cls, int sign) const { return number_[index(category, cls, sign)]; }

 private:
  std::size_t index(int category, int cls, int sign) const;
  std::vector<float> limits_;
  std::vector<int> number_;
  std::vector<float> correct_;
  std::vector<float> error_sum_;
};

}  // namespace wkob92
