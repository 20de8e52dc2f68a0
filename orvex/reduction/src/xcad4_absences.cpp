// The absence analysis at the end of a reduction: every reflection sorted by which of its indices are zero,
// odd or even, and the classes whose I/sigma(I) stays low named as probably absent.
#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

#include "fortio/format.hpp"
#include "orvex/reduction/xcad4.hpp"
#include "orvex/reflections/hkl_records.hpp"

namespace orvex::xcad4 {

namespace {

// The order is the numbering of absence_class less one: class 1 is UUU at index 0 and class 26 is
// 00G at index 25. U marks an odd index and G an even one. Reordering either side alone would put
// the ratios under the wrong group.
constexpr std::array<const char*, 26> class_codes = {"UUU", "UUG", "GGU", "UGG", "GUU", "GUG", "UGU", "GGG", "0UU",
                                                     "0UG", "0GU", "0GG", "U0U", "U0G", "G0U", "G0G", "UU0", "UG0",
                                                     "GU0", "GG0", "U00", "G00", "0U0", "0G0", "00U", "00G"};

// The test is against 0 and not 1 because the remainder takes the sign of the index: -3 % 2 is -1.
bool odd(int i) { return i % 2 != 0; }

}  // namespace

int absence_class(int h, int k, int l) {
  const int zeros = (h == 0) + (k == 0) + (l == 0);
  if (zeros == 0) {
    static constexpr int table[2][2][2] = {{{8, 3}, {6, 5}}, {{4, 7}, {2, 1}}};  // [h odd][k odd][l odd]
    return table[odd(h)][odd(k)][odd(l)];
  }
  if (zeros == 1) {
    const int base = h == 0 ? 9 : (k == 0 ? 13 : 17);
    // The two indices that are not zero, in the order h, k, l. For (2,0,5) base is 13, first is 2
    // (even) and second is 5 (odd), which gives 13 + 2 = 15, the code G0U.
    const int first = h == 0 ? k : h, second = l == 0 ? k : l;
    return base + (odd(first) ? (odd(second) ? 0 : 1) : (odd(second) ? 2 : 3));
  }
  if (h != 0) return 21 + (odd(h) ? 0 : 1);
  if (k != 0) return 23 + (odd(k) ? 0 : 1);
  return 25 + (odd(l) ? 0 : 1);
}

std::vector<std::string> absence_report(std::string_view text, const std::string& name,
                                        std::vector<std::string>& absent) {
  struct Class {
    double max = 0, min = 99999.0, sum = 0;
    int n = 0, n3 = 0;
  };
  std::array<Class, 26> classes{};
  std::istringstream in{std::string(text)};
  HklRecordReader reader(in, name, text.size());
  for (HklRecord record; reader.next(record) == HklLine::record;) {
    // A sigma of zero would make the ratio infinite, so 0.01 stands in for it: an intensity of 2.0
    // then counts as 200.
    const double sigma = std::abs(record.sigma) == 0 ? 0.01 : record.sigma;
    const double r = record.intensity / sigma;
    Class& c = classes[static_cast<std::size_t>(absence_class(record.h, record.k, record.l) - 1)];
    c.max = std::max(c.max, r);
    c.min = std::min(c.min, r);
    ++c.n;
    c.sum += r;
    if (r > 3.0) ++c.n3;
  }
  static const fortio::Format row("(5X,A3,3F10.1,2I10,1X,A3)");
  static const fortio::Format totals("(38X,2I10)");
  std::vector<std::string> lines = {" ", "", "", "", ""};
  lines.push_back("     Group     max  I/S  min      mean        N with I/S>3");
  lines.push_back("     " + std::string(53, '-'));
  absent.clear();
  int n = 0, n3 = 0;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const Class& c = classes[i];
    double mean = 0, min = 0;
    std::string mark = "...";
    if (c.n > 0) {
      mean = c.sum / c.n;
      min = c.min == 99999.0 ? 0.0 : c.min;
      mark = "   ";
      if (mean <= 5.0) {
        mark = c.n3 >= 3 ? "???" : "<--";
        absent.emplace_back(class_codes[i]);
      }
    }
    lines.push_back(fortio::formatted(row, class_codes[i], c.max, min, mean, c.n, c.n3, mark));
    n += c.n;
    n3 += c.n3;
  }
  // The rules stand over the two count columns: a row has 38 characters before them, the same 38
  // that the totals format skips.
  lines.push_back(std::string(39, ' ') + "--------- ---------");
  lines.push_back(fortio::formatted(totals, n, n3));
  lines.insert(lines.end(), {"", "", "     Probably absent :", ""});
  for (const std::string& code : absent) lines.push_back("     " + code);
  return lines;
}

}  // namespace orvex::xcad4
