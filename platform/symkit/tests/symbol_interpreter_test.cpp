// The KOB symbol interpreter against gemmi's space-group tables: every one of the 230 groups' standard
// symbols, in KOB's spelling, gives the same operators as a set (with the lattice translations
// added); and the worked cases of the operator listing.
#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>
#include <set>

#include "symkit/symbol_interpreter.hpp"

namespace {

using OpSet = std::set<std::pair<symkit::SymOp::Rot, symkit::SymOp::Tran>>;

OpSet expanded(const symkit::SymmetryData& d) {
  OpSet s;
  for (const auto& op : d.operators)
    for (const auto& c : d.centring) {
      std::array<int, 3> t{};
      for (std::size_t i = 0; i < 3; ++i) t[i] = (op.tran[i] + c[i]) % 24;
      s.insert({op.rot, t});
    }
  return s;
}

// The same set after the origin moves to u (24ths): x' = x - u turns R x + t into R x' + t + R u - u.
OpSet moved_origin(const OpSet& ops, const std::array<int, 3>& u) {
  OpSet out;
  for (const auto& [r, t] : ops) {
    std::array<int, 3> t2{};
    for (std::size_t i = 0; i < 3; ++i) {
      int v = t[i] - u[i];
      for (std::size_t j = 0; j < 3; ++j) v += r[i][j] * u[j];
      t2[i] = ((v % 24) + 24) % 24;
    }
    out.insert({r, t2});
  }
  return out;
}

OpSet gemmi_set_of(const gemmi::GroupOps& ops) {
  OpSet s;
  for (const gemmi::Op& op : ops.all_ops_sorted()) {
    symkit::SymOp::Rot r{};
    std::array<int, 3> t{};
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) r[i][j] = op.rot[i][j] / gemmi::Op::DEN;
      t[i] = ((op.tran[i] % 24) + 24) % 24;
    }
    s.insert({r, t});
  }
  return s;
}

OpSet gemmi_set(const gemmi::SpaceGroup& sg) { return gemmi_set_of(sg.operations()); }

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

TEST(SymbolInterpreter, EveryStandardSymbolGivesGemmisOperators) {
  std::vector<std::string> failures;
  for (int number = 1; number <= 230; ++number) {
    const gemmi::SpaceGroup* reference = gemmi::find_spacegroup_by_number(number);
    ASSERT_NE(reference, nullptr);
    const std::string symbol = program_symbol(*reference);
    const auto data = symkit::INSYM(symbol, std::nullopt);
    if (!data) {
      failures.push_back(std::to_string(number) + " " + symbol + ": not read");
      continue;
    }
    const OpSet mine = expanded(*data);
    // Groups with two origins or two kinds of axes: the symbol means one of the tabulated settings.
    bool matched = false;
    for (const gemmi::SpaceGroup& sg : gemmi::spacegroup_tables::main)
      if (sg.number == number && std::string(sg.hm) == reference->hm && sg.ext != 'R' && gemmi_set(sg) == mine)
        matched = true;
    if (!matched) failures.push_back(std::to_string(number) + " " + symbol);
    EXPECT_EQ(static_cast<int>(mine.size()), static_cast<int>(data->operators.size() * data->centring.size()))
        << symbol;
  }
  EXPECT_TRUE(failures.empty()) << failures.size() << " symbols differ, first: " << failures.front();
  for (const auto& f : failures) ADD_FAILURE() << f;
}

std::vector<std::string> texts(const symkit::SymmetryData& d) {
  std::vector<std::string> t;
  for (const auto& op : d.operators) t.push_back(symkit::operator_text(op));
  return t;
}

TEST(SymbolInterpreter, WorkedCases) {
  const auto p21c = symkit::INSYM("p 21/c", std::nullopt);
  ASSERT_TRUE(p21c);
  EXPECT_EQ(texts(*p21c), (std::vector<std::string>{"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z", "x,-y+1/2,z+1/2"}));
  EXPECT_EQ(p21c->point_group, 34);
  EXPECT_EQ(p21c->family, 2);
  EXPECT_EQ(p21c->centre, 1);
  EXPECT_EQ(p21c->stored, 2);
  EXPECT_EQ(p21c->seminvariants.group_class, 8);
  EXPECT_EQ(p21c->product.size(), 16u);

  const auto p212121 = symkit::INSYM("P 21 21 21", std::nullopt);
  ASSERT_TRUE(p212121);
  EXPECT_EQ(texts(*p212121),
            (std::vector<std::string>{"x,y,z", "-x+1/2,-y,z+1/2", "x+1/2,-y+1/2,-z", "-x,y+1/2,-z+1/2"}));

  const auto p4132 = symkit::INSYM("p 41 3 2", std::nullopt);
  ASSERT_TRUE(p4132);
  EXPECT_EQ(symkit::operator_text(p4132->operators[13]), "y+3/4,x+1/4,-z+1/4");

  EXPECT_EQ(symkit::INSYM("p -1", std::nullopt)->point_group, 32);
  EXPECT_EQ(symkit::INSYM("p 1", std::nullopt)->point_group, 1);
  EXPECT_FLOAT_EQ(symkit::INSYM("r -3", std::nullopt)->multiplicity, 3.0f);

  // An origin shift takes the place of the halved generator translations: in p 21 21 21 it gives the same
  // group about another origin.
  const auto shifted = symkit::INSYM("p 21 21 21", std::array<int, 3>{0, 0, 0});
  ASSERT_TRUE(shifted);
  bool same_group_elsewhere = false;
  for (int a = 0; a < 24 && !same_group_elsewhere; ++a)
    for (int b = 0; b < 24 && !same_group_elsewhere; ++b)
      for (int c = 0; c < 24 && !same_group_elsewhere; ++c) {
        same_group_elsewhere = moved_origin(expanded(*p212121), {a, b, c}) == expanded(*shifted);
      }
  EXPECT_TRUE(same_group_elsewhere);
  std::string listing;
  symkit::INSYM("p 21 21 21", std::array<int, 3>{12, 0, 0}, &listing);
  EXPECT_NE(listing.find("( origin shift = 1/2    0    0  )"), std::string::npos) << listing;
  EXPECT_NE(listing.find(" Crystal family                             :  orthorhombic"), std::string::npos);
}

TEST(SymbolInterpreter, TheModernCubicSpellingIsTheSameGroup) {
  for (const auto& [modern, barless] : {std::pair{"f m -3 m", "f m 3 m"}, std::pair{"p a -3", "p a 3"},
                                        std::pair{"i a -3 d", "i a 3 d"}, std::pair{"P n -3 n", "p n 3 n"}}) {
    const auto a = symkit::INSYM(modern, std::nullopt), b = symkit::INSYM(barless, std::nullopt);
    ASSERT_TRUE(a) << modern;
    ASSERT_TRUE(b) << barless;
    EXPECT_EQ(a->operators, b->operators) << modern;
    EXPECT_EQ(a->family, 6) << modern;
    EXPECT_EQ(a->seminvariants.group_class, b->seminvariants.group_class) << modern;
  }
  // A trigonal -3 in the first field keeps its bar.
  EXPECT_EQ(symkit::INSYM("p -3 1 m", std::nullopt)->family, 5);
  EXPECT_EQ(symkit::INSYM("p -3 1 m", std::nullopt)->centre, 1);
  std::string listing;
  symkit::INSYM("f m -3 m", std::nullopt, &listing);
  EXPECT_NE(listing.find(" Space group (centrosymmetric)              :  F M -3 M"), std::string::npos) << listing;
  EXPECT_NE(listing.find(" Crystal family                             :  cubic"), std::string::npos) << listing;
}

// The tables leave the centre of p n a m (Pnma with a and c exchanged) half an edge along b from the origin:
// kept as half a group with the centre at the origin, that would be another group. The origin moves onto
// the centre, where gemmi's table has it; a shift the user gives that takes the centre off is refused.
TEST(SymbolInterpreter, ACentrosymmetricGroupKeepsItsCentreAtTheOrigin) {
  const auto pnam = symkit::INSYM("p n a m", std::nullopt);
  ASSERT_TRUE(pnam);
  EXPECT_EQ(pnam->operators[static_cast<std::size_t>(pnam->stored)].tran, (std::array<int, 3>{0, 0, 0}));
  const gemmi::SpaceGroup* reference = gemmi::find_spacegroup_by_name("P n a m");
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(expanded(*pnam), gemmi_set(*reference));

  // The shift takes the place of the halved generator translations, (0, 1/4, 1/4) in p 21/c: a shift of
  // 0 0 0 or 1/2 0 0 would leave the centre at (0, 1/4, 1/4) and is refused; one that adds half a cell
  // edge to the generators' own moves the origin to another centre.
  std::string error;
  for (const auto& off : {std::array<int, 3>{0, 0, 0}, std::array<int, 3>{12, 0, 0}}) {
    error.clear();
    EXPECT_FALSE(symkit::INSYM("p 21/c", off, nullptr, &error));
    EXPECT_EQ(error, "origin shift takes the centre of symmetry off the origin");
  }
  for (const auto& on : {std::array<int, 3>{0, 6, 6}, std::array<int, 3>{12, 6, 18}}) {
    const auto moved = symkit::INSYM("p 21/c", on, nullptr, &error);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->operators[2].tran, (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(expanded(*moved), expanded(*symkit::INSYM("p 21/c", std::nullopt)));
  }
}

// An r symbol means hexagonal axes, and rhombohedral ones when asked: gemmi's P 3* settings.
TEST(SymbolInterpreter, RhombohedralAxes) {
  for (const auto& [symbol, hall] :
       {std::pair{"r 3", "P 3*"}, std::pair{"r -3 c", "-P 3* 2n"}, std::pair{"r 3 2", "P 3* 2"}}) {
    SCOPED_TRACE(symbol);
    const auto rhombohedral = symkit::INSYM(symbol, std::nullopt, nullptr, nullptr, true);
    ASSERT_TRUE(rhombohedral);
    EXPECT_EQ(expanded(*rhombohedral), gemmi_set_of(gemmi::symops_from_hall(hall)));
    EXPECT_FLOAT_EQ(rhombohedral->multiplicity, 1.0f);
    EXPECT_EQ(rhombohedral->lattice_index, 1);
    EXPECT_TRUE(symkit::fits_cell(*rhombohedral, {7.0, 7.0, 7.0, 75.0, 75.0, 75.0}));
    EXPECT_FALSE(symkit::fits_cell(*symkit::INSYM(symbol, std::nullopt), {7.0, 7.0, 7.0, 75.0, 75.0, 75.0}));
  }
  // A relation of hexagonal indices H = (h - k, k - l, h + k + l) read for rhombohedral ones: R3's
  // seminvariant condition 2H + 4K + L = 6n.
  const auto hexagonal = symkit::INSYM("r 3", std::nullopt),
             rhombohedral = symkit::INSYM("r 3", std::nullopt, nullptr, nullptr, true);
  const auto& w = hexagonal->seminvariants.relation;
  const auto& wr = rhombohedral->seminvariants.relation;
  for (int h = -3; h <= 3; ++h)
    for (int k = -3; k <= 3; ++k)
      for (int l = -3; l <= 3; ++l) {
        const int H = h - k, K = k - l, L = h + k + l;
        for (std::size_t j = 0; j < 3; ++j)
          EXPECT_EQ(H * w[j] + K * w[3 + j] + L * w[6 + j], h * wr[j] + k * wr[3 + j] + l * wr[6 + j]);
      }
}

// A primitive tetragonal group on its C-centred cell a' = a - b, b' = a + b, c' = c: x = M x' with
// M = (1 1 0 / -1 1 0 / 0 0 1), so R' = M^-1 R M, t' = M^-1 t, and the primitive cell's a becomes the
// centring (1/2, 1/2, 0).
OpSet on_c_cell(const gemmi::GroupOps& ops) {
  const symkit::SymOp::Rot m{{{1, 1, 0}, {-1, 1, 0}, {0, 0, 1}}};
  const symkit::SymOp::Rot twice_inverse{{{1, -1, 0}, {1, 1, 0}, {0, 0, 2}}};  // 2 M^-1
  OpSet out;
  for (const auto& [r, t] : gemmi_set_of(ops)) {
    symkit::SymOp::Rot rm{}, r2{};
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j)
        for (std::size_t k = 0; k < 3; ++k) rm[i][j] += r[i][k] * m[k][j];
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) {
        for (std::size_t k = 0; k < 3; ++k) r2[i][j] += twice_inverse[i][k] * rm[k][j];
        r2[i][j] /= 2;
      }
    for (const std::array<int, 3>& c : {std::array<int, 3>{0, 0, 0}, std::array<int, 3>{12, 12, 0}}) {
      std::array<int, 3> t2{};
      for (std::size_t i = 0; i < 3; ++i) {
        int v = 0;
        for (std::size_t k = 0; k < 3; ++k) v += twice_inverse[i][k] * t[k];
        t2[i] = (((v / 2 + c[i]) % 24) + 24) % 24;
      }
      out.insert({r2, t2});
    }
  }
  return out;
}

// A glide b in the third field of a C-centred tetragonal symbol is the primitive cell's axial glide in
// its second field, seen along the diagonal axes: c -4 2 b is P -4 b 2 on the C cell, with gemmi's
// operators of C -4 2ya (the -4 at the origin); the other symbols of that kind that the interpreter reads
// are their primitive groups on the C cell about some origin, never another group.
TEST(SymbolInterpreter, AGlideBInTheThirdFieldOfACCentredTetragonalSymbol) {
  const auto c42b = symkit::INSYM("c -4 2 b", std::nullopt);
  ASSERT_TRUE(c42b);
  EXPECT_EQ(expanded(*c42b), gemmi_set_of(gemmi::symops_from_hall("C -4 2ya")));
  const gemmi::SpaceGroup* p4b2 = gemmi::find_spacegroup_by_name("P -4 b 2");
  ASSERT_NE(p4b2, nullptr);
  EXPECT_EQ(expanded(*c42b), on_c_cell(p4b2->operations()));
  EXPECT_EQ(c42b->family, 4);
  EXPECT_EQ(c42b->lattice_code, 7);
  EXPECT_EQ(c42b->seminvariants.group_class, symkit::INSYM("c -4 2 m", std::nullopt)->seminvariants.group_class);
  // The -4 at the origin, the two-fold axis along a' at y = 1/4 and the reflection across x = y carrying b/2.
  EXPECT_EQ(symkit::operator_text(c42b->operators[6]), "-y,x,-z");
  EXPECT_EQ(symkit::operator_text(c42b->operators[2]), "x,-y+1/2,-z");
  EXPECT_EQ(symkit::operator_text(c42b->operators[4]), "y,x+1/2,z");

  for (const auto& [c_symbol, p_symbol] :
       {std::pair{"c 4 m b", "P 4 b m"}, std::pair{"c 42 c b", "P 42 b c"}, std::pair{"c 4/m m b", "P 4/m b m"},
        std::pair{"c 42/m c b", "P 42/m b c"}, std::pair{"c -4 2 b", "P -4 b 2"}}) {
    SCOPED_TRACE(c_symbol);
    const auto mine = symkit::INSYM(c_symbol, std::nullopt);
    if (!mine) continue;  // refused: no group rather than a wrong one
    const gemmi::SpaceGroup* p = gemmi::find_spacegroup_by_name(p_symbol);
    ASSERT_NE(p, nullptr);
    const OpSet reference = on_c_cell(p->operations());
    bool found = false;
    for (int a = 0; a < 24 && !found; a += 3)
      for (int b = 0; b < 24 && !found; b += 3)
        for (int c = 0; c < 24 && !found; c += 3) found = moved_origin(expanded(*mine), {a, b, c}) == reference;
    EXPECT_TRUE(found);
  }
  // Only the C-centred cell has that glide; in a primitive symbol it stays unread.
  EXPECT_FALSE(symkit::INSYM("p -4 2 b", std::nullopt));
}

TEST(SymbolInterpreter, TheCellMustHaveTheGroupsSymmetry) {
  const auto p21c = *symkit::INSYM("p 21/c", std::nullopt);
  const auto p1121 = *symkit::INSYM("p 1 1 21", std::nullopt);
  const auto cubic = *symkit::INSYM("p m 3 m", std::nullopt);
  const auto hexagonal = *symkit::INSYM("p 63/m", std::nullopt);
  const xtalmath::UnitCell sucrose{7.716, 8.664, 10.812, 90.0, 102.98, 90.0};
  EXPECT_TRUE(symkit::fits_cell(p21c, sucrose));
  EXPECT_FALSE(symkit::fits_cell(p1121, sucrose));
  EXPECT_FALSE(symkit::fits_cell(cubic, sucrose));
  EXPECT_TRUE(symkit::fits_cell(cubic, {10.0, 10.0, 10.0, 90.0, 90.0, 90.0}));
  // Half a percent in an edge and half a degree in an angle pass; one percent and one degree do not.
  EXPECT_TRUE(symkit::fits_cell(cubic, {10.0, 10.02, 9.98, 90.2, 89.8, 90.0}));
  EXPECT_FALSE(symkit::fits_cell(cubic, {10.0, 10.1, 10.0, 90.0, 90.0, 90.0}));
  EXPECT_FALSE(symkit::fits_cell(cubic, {10.0, 10.0, 10.0, 91.0, 90.0, 90.0}));
  EXPECT_TRUE(symkit::fits_cell(hexagonal, {9.0, 9.0, 14.0, 90.0, 90.0, 120.0}));
  EXPECT_FALSE(symkit::fits_cell(hexagonal, {9.0, 9.0, 14.0, 90.0, 90.0, 90.0}));
}

TEST(SymbolInterpreter, CentrosymmetricProductTable) {
  const auto d = symkit::INSYM("p 21/c", std::nullopt);
  ASSERT_TRUE(d);
  const int N = d->stored;
  const int NT = 2 * N;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j)
      EXPECT_EQ(d->product[static_cast<std::size_t>(i * NT + N + j)],
                N + d->product[static_cast<std::size_t>(i * NT + j)]);
}

TEST(SymbolInterpreter, BadSymbolsAreRefused) {
  for (const char* bad : {"q 21/c", "p21/c", "p 5", "p 2 2 2 2", "p 2-", "p 12", "p 3/", "p x", "p -"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(symkit::INSYM(bad, std::nullopt));
  }
  EXPECT_EQ(*symkit::ONEBL("p   21/c"), std::string("p 21/c          "));
}

}  // namespace
