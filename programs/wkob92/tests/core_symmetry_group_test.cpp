// The space group that wkob92 reads its symmetry with answers as gemmi does: every setting of gemmi's table
// whose symbol wkob92's interpreter reads gives a group whose operators with their centring are those of a
// setting of the table, and that group (as the symbol gives it and as list 2 of the structure file brings it
// back in single precision) says for each reflection whether it is absent, whether it is centric and its
// epsilon as gemmi's operations of that setting do. The absence test of the data reading answers the same,
// F(000) absent besides.
#include <gemmi/symmetry.hpp>
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "wkob92/crystal.hpp"
#include "wkob92/data.hpp"
#include "wkob92/symbols.hpp"

namespace {

using OpSet = std::set<std::pair<xtalmath::SymOp::Rot, xtalmath::SymOp::Tran>>;

OpSet expanded(const wkob92::SymmetryData& d) {
  OpSet s;
  for (const auto& op : d.operators)
    for (const auto& c : d.centring) {
      xtalmath::SymOp::Tran t{};
      for (std::size_t i = 0; i < 3; ++i) t[i] = (op.tran[i] + c[i]) % 24;
      s.insert({op.rot, t});
    }
  return s;
}

OpSet gemmi_set(const gemmi::GroupOps& ops) {
  OpSet s;
  for (const gemmi::Op& op : ops.all_ops_sorted()) {
    xtalmath::SymOp::Rot r{};
    xtalmath::SymOp::Tran t{};
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) r[i][j] = op.rot[i][j] / gemmi::Op::DEN;
      t[i] = ((op.tran[i] % 24) + 24) % 24;
    }
    s.insert({r, t});
  }
  return s;
}

// The program's spelling: lower case, and the cubic 3 without its bar.
std::string program_symbol(const gemmi::SpaceGroup& sg) {
  std::string s = sg.hm;
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (sg.number >= 195) {
    const std::size_t bar = s.find(" -3");
    if (bar != std::string::npos && bar > 1) s.erase(bar + 1, 1);
  }
  return s;
}

// The differences from gemmi over the indices -3..3, as "h k l: what" lines (empty when none).
std::string differences(const wkob92::SymmetryData& d, const gemmi::GroupOps& ops) {
  std::string out;
  for (int h = -3; h <= 3; ++h)
    for (int k = -3; k <= 3; ++k)
      for (int l = -3; l <= 3; ++l) {
        const gemmi::Op::Miller m{{h, k, l}};
        const xtalmath::Miller x{h, k, l};
        const std::string at = std::to_string(h) + " " + std::to_string(k) + " " + std::to_string(l) + ": ";
        const bool absent = ops.is_systematically_absent(m);
        if (d.group.absent(x) != absent) out += at + "absent\n";
        if (wkob92::EXTIN(d, {h, k, l}) != (absent || (h == 0 && k == 0 && l == 0))) out += at + "EXTIN\n";
        if (d.group.centric(x) != ops.is_reflection_centric(m)) out += at + "centric\n";
        if (d.group.epsilon(x) != ops.epsilon_factor_without_centering(m)) out += at + "epsilon\n";
      }
  return out;
}

TEST(SymmetryGroup, EverySettingReadAnswersAsGemmi) {
  int read = 0;
  std::set<int> numbers;
  for (const gemmi::SpaceGroup& sg : gemmi::spacegroup_tables::main) {
    const bool rhombohedral_axes = sg.ext == 'R';
    const std::string symbol = program_symbol(sg);
    const auto data = wkob92::INSYM(symbol, std::nullopt, nullptr, nullptr, rhombohedral_axes);
    if (!data) continue;
    SCOPED_TRACE(symbol + (rhombohedral_axes ? " (rhombohedral axes)" : ""));
    ++read;
    ASSERT_FALSE(data->group.empty());
    // The interpreter moves an origin off the centre of symmetry to it: the group is the setting of the same
    // number that has those operators.
    const OpSet mine = expanded(*data);
    const gemmi::SpaceGroup* same = nullptr;
    for (const gemmi::SpaceGroup& other : gemmi::spacegroup_tables::main)
      if (other.number == sg.number && gemmi_set(other.operations()) == mine) same = &other;
    if (same == nullptr) {
      ADD_FAILURE() << "no setting of the table has these operators";
      continue;
    }
    const gemmi::GroupOps ops = same->operations();
    EXPECT_EQ(data->group.order(), ops.order());
    EXPECT_EQ(differences(*data, ops), "");
    const wkob92::SymmetryData stored = wkob92::YFL02(wkob92::YFRM02(*data));
    EXPECT_EQ(stored.group.order(), ops.order());
    EXPECT_EQ(differences(stored, ops), "");
    numbers.insert(sg.number);
  }
  // Every group has a symbol that the interpreter reads; many have several settings.
  EXPECT_EQ(numbers.size(), 230u);
  EXPECT_GT(read, 230);
}

}  // namespace
