// The instruction reader: bad cards with their messages, and what good cards leave in the
// solver's storage and files.
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "core_fixture.hpp"
#include "orvex/solve/operator_words.hpp"

namespace orvex::core_test {
namespace {

const std::string HEAD =
    "TITL test in P2(1)/c\n"
    "CELL 0.71073 10 11 12 90 100 90\n"
    "ZERR 4 0.001 0.001 0.001 0 0.01 0\n"
    "LATT 1\n"
    "SYMM -X, 1/2+Y, 1/2-Z\n"
    "SFAC C H O\n"
    "UNIT 40 40 8\n";

struct BadCard {
  const char* what;
  std::string ins;
  const char* message;
};

using BadCards = SolverFolder;

// Each instruction file ends the run in phase 1 with its message in the listing and the
// information box, the end banner written and no scratch file left.
TEST_F(BadCards, GiveTheirMessageAndLeaveNoScratchFiles) {
  std::string many_omits = HEAD;
  for (int i = 1; i <= 120; ++i) many_omits += "OMIT " + std::to_string(i % 10) + " " + std::to_string(i / 10) + " 1\n";
  const BadCard cases[] = {
      {"CELL with 6 numbers", "TITL x\nCELL 0.71073 10 11 12 90 100\n", "WRONG NUMBER OF PARAMETERS"},
      // A CELL card in the words of every reader of one, naming the file and the line.
      {"CELL with a zero angle", "TITL x\nCELL 0.71073 10 11 12 0 100 90\n",
       "the CELL card of shelxs.ins (line 2) gives no cell (a cell angle outside 0 to 180 degrees: alpha = 0)"},
      {"CELL with its axes in one plane", "TITL x\nCELL 0.71073 10 10 10 120 120 120\n",
       "the CELL card of shelxs.ins (line 2) gives no cell (cell angles that close no cell: alpha = 120, beta = 120, "
       "gamma = 120)"},
      // (V/abc)^2 = -0.0497: sin^2(theta) of the reflections came out negative (a crash in the merge).
      {"CELL whose angles close no cell", "TITL x\nCELL 0.71073 9.7438 9.9224 10.984 6 78.3544 63.5035\n",
       "the CELL card of shelxs.ins (line 2) gives no cell (cell angles that close no cell: alpha = 6, beta = 78.3544, "
       "gamma = 63.5035)"},
      {"CELL with a wavelength of 11 A", "TITL x\nCELL 11 10 10 10 90 90 90\n",
       "the wavelength 11 A on the CELL card of shelxs.ins (line 2) is beyond 10 A"},
      {"CELL with a cosine for alpha", "TITL x\nCELL 0.71073 10 10 10 0.5 90 90\n",
       "the CELL card of shelxs.ins (line 2) gives no cell (a cell angle given as a cosine, not in degrees: alpha = "
       "0.5)"},
      {"FRAG whose angles close no cell", HEAD + "FRAG 17 10 11 12 10 10 30\n", "ILLEGAL PARAMETER VALUE"},
      // Numbers that the fuzzing found: 50 digits made the word infinite and its integer undefined.
      {"a LATT number of 50 digits", "TITL x\nLATT " + std::string(49, '6') + "1\n", "ILLEGAL PARAMETER VALUE"},
      {"a coordinate of 40 digits", HEAD + "C1 1 0.1 0.2 " + std::string(40, '3') + ".0\n", "ILLEGAL PARAMETER VALUE"},
      {"a number of a thousand million", "TITL x\nTREF 1000000000\n", "ILLEGAL PARAMETER VALUE"},
      {"LATT 1 with an inversion", "CELL 1 10 10 10 90 90 90\nLATT 1\nSYMM -X,-Y,-Z\nSFAC C\n",
       "INCONSISTENT LATT/SYMM"},
      {"a repeated operator", "CELL 1 10 10 10 90 90 90\nLATT -1\nSYMM X,Y,Z\nSFAC C\n", "INCONSISTENT LATT/SYMM"},
      {"a missing product", "CELL 1 10 10 10 90 90 90\nLATT -1\nSYMM Y,Z,X\nSFAC C\n", "INCONSISTENT LATT/SYMM"},
      {"a determinant of 2", "CELL 1 10 10 10 90 90 90\nSYMM 2X,Y,Z\nSFAC C\n", "BAD SYMM"},
      {"a SYMM card of two rows", "CELL 1 10 10 10 90 90 90\nSYMM X,Y\n", "BAD SYMM"},
      // A rotation of a lattice holds whole numbers: 1/2X with 2Y has determinant 1 and is no symmetry.
      {"a coefficient of one half", "CELL 1 10 10 10 90 90 90\nSYMM 1/2X,2Y,Z\nSFAC C\n", "BAD SYMM"},
      {"a translation of ten million cells", "CELL 1 10 10 10 90 90 90\nSYMM X+10000000,Y,Z\nSFAC C\n", "BAD SYMM"},
      {"SFAC Xx", "CELL 1 10 10 10 90 90 90\nSFAC C Xx\n", "UNKNOWN ELEMENT FOR SFAC"},
      {"an atom before UNIT", "CELL 1 10 10 10 90 90 90\nSFAC C\nC1 1 0.1 0.2 0.3\n", "INSTRUCTIONS IN WRONG ORDER"},
      {"SFAC after UNIT", HEAD + "SFAC N\n", "INSTRUCTIONS IN WRONG ORDER"},
      {"SYMM after SFAC", "CELL 1 10 10 10 90 90 90\nSFAC C\nSYMM -X,-Y,Z\n", "INSTRUCTIONS IN WRONG ORDER"},
      {"PHAS not after UNIT", HEAD + "TREF\nPHAS 1 0 0 0\n", "INSTRUCTIONS IN WRONG ORDER"},
      {"HKLF without UNIT", "CELL 1 10 10 10 90 90 90\nSFAC C\nHKLF 4\n", "INSTRUCTIONS IN WRONG ORDER"},
      {"TREF then PATT", HEAD + "TREF\nPATT\nHKLF 4\n", "REPEATED OR MUTUALLY EXCLUSIVE INSTRUCTIONS"},
      {"LATT after SFAC", "CELL 1 10 10 10 90 90 90\nSFAC C\nLATT -1\n", "REPEATED OR MUTUALLY EXCLUSIVE INSTRUCTIONS"},
      {"atoms and VECT", HEAD + "C1 1 0.1 0.2 0.3\nVECT 0.1 0.2 0.3\n", "REPEATED OR MUTUALLY EXCLUSIVE INSTRUCTIONS"},
      {"a +file card", HEAD + "+other.ins\n", "+file NOT ALLOWED"},
      {"a residue name", HEAD + "C_1 1 0.1 0.2 0.3\n", "RESIDUES NOT ALLOWED"},
      {"a SYMM continuation", "CELL 1 10 10 10 90 90 90\nSYMM -X, -Y, =\n Z\n", "CONTINUATION LINE NOT ALLOWED HERE"},
      {"an SFAC symbol continuation without blank", "CELL 1 10 10 10 90 90 90\nSFAC C H =\nO\n",
       "BAD CONTINUATION LINE"},
      {"a continuation without blank", HEAD + "TREF 100 =\n200\n", "BAD CONTINUATION LINE"},
      {"UNIT one short", "CELL 1 10 10 10 90 90 90\nSFAC C H O\nUNIT 4 4\n", "WRONG NUMBER OF PARAMETERS"},
      {"an atom of type 4 of 3", HEAD + "C1 4 0.1 0.2 0.3\n", "ILLEGAL PARAMETER VALUE"},
      {"an atom of type 0", HEAD + "C1 0 0.1 0.2 0.3\n", "ILLEGAL PARAMETER VALUE"},
      {"HKLF 7 without FMAP 3", HEAD + "TREF\nHKLF 7\n", "BAD FMAP/HKLF COMBINATION"},
      {"PATT with atoms", HEAD + "PATT\nC1 1 0.1 0.2 0.3\nHKLF 4\n", "ATOMS NOT ALLOWED WITH PATT"},
      {"END with another unit", HEAD + "END 5\n", "ILLEGAL PARAMETER VALUE"},
      {"no HKLF or END", HEAD + "TREF\n", "INSTRUCTION FILE ENDS BEFORE HKLF OR END"},
      {"FRAG without SPIN", HEAD + "FRAG 17\nC1 1 0.1 0.2 0.3\n", "SPIN MISSING"},
      {"a 120th OMIT reflection", many_omits, "TOO MANY OMIT REFLECTIONS"},
      {"HKLF with 3 numbers", HEAD + "TREF\nHKLF 4 1 1\n", "WRONG NUMBER OF PARAMETERS"},
      {"kapscal too small", HEAD + "TREF 100 200 0.01\nHKLF 4\n", "ILLEGAL PARAMETER VALUE"},
      // exp(8 pi^2 100 (sin(theta)/lambda)^2) overflows: the E statistics came out NaN.
      {"an ESEL dU of 100", HEAD + "ESEL 1.2 5 100 0.7\nTREF\nHKLF 4\n", "ILLEGAL PARAMETER VALUE"},
      {"a free variable not given", HEAD + "C1 1 0.1 0.2 31.0\n", "ILLEGAL PARAMETER VALUE"},
      {"UNIT without SFAC", "CELL 1 10 10 10 90 90 90\nUNIT 4\n", "INSTRUCTIONS IN WRONG ORDER"},
      // A field that is no number is refused where the card takes numbers: "2x" was read as 2 and "nan"
      // passed over (f'' taken from mu's place), as orvex32's reader refuses them.
      {"a UNIT count of 2x", "CELL 1 10 10 10 90 90 90\nSFAC C H O\nUNIT 24 44 2x\n",
       "2x is not a number (field 3 of the UNIT card)"},
      {"DISP with nan among its numbers", "CELL 1 10 10 10 90 90 90\nSFAC C H O\nDISP C 0.1 nan 5\n",
       "nan is not a number (field 3 of the DISP card)"},
      {"DISP of nan alone", "CELL 1 10 10 10 90 90 90\nSFAC C H O\nDISP C nan nan nan\n",
       "nan is not a number (field 2 of the DISP card)"},
      {"a word on a TREF card", HEAD + "TREF 500 many\n", "many is not a number (field 2 of the TREF card)"},
      {"an HKLF matrix element of 1x", HEAD + "TREF\nHKLF 4 1 1x 0 0 0 1 0 0 0 1\n",
       "1x is not a number (field 3 of the HKLF card)"},
      // Numbers no element has: 99999999 for a value not known would outweigh every atom of the cell.
      {"DISP f' of 99999999", "CELL 1 10 10 10 90 90 90\nSFAC C H O\nDISP C 99999999 0.1 5\n",
       "ILLEGAL PARAMETER VALUE: f' = 1e+08 is beyond +-100 electrons, no element's anomalous scattering"},
      {"DISP f'' of -99999999", "CELL 1 10 10 10 90 90 90\nSFAC C H O\nDISP C 0.1 -99999999\n",
       "ILLEGAL PARAMETER VALUE: f'' = -1e+08 is beyond +-100 electrons, no element's anomalous scattering"},
      {"DISP mu of 1e8 barns", "CELL 1 10 10 10 90 90 90\nSFAC C H O\nDISP C 0.1 0.2 1e8\n",
       "ILLEGAL PARAMETER VALUE: mu = 1e+08 barns is beyond 10000000 barns per atom, no element's absorption"},
      // 1e30 is read as 1e30, as every reader of the card reads it (it was read as 1), and no parameter is.
      {"an HKLF matrix of 1e30", HEAD + "TREF\nHKLF 4 1 1e30 0 0 0 1e30 0 0 0 1e30\n", "ILLEGAL PARAMETER VALUE"},
      {"HKLF with 15 numbers", HEAD + "TREF\nHKLF 4 1 1 0 0 0 1 0 0 0 1 0 0 0 0\n", "WRONG NUMBER OF PARAMETERS"},
      {"UNIT of two counts, then UNIT of two more", "CELL 1 10 10 10 90 90 90\nSFAC C H O\nUNIT 24 44\nUNIT 22 7\n",
       "WRONG NUMBER OF PARAMETERS"},
  };
  for (const BadCard& c : cases) {
    SCOPED_TRACE(c.what);
    make_state("bad");
    window.clear();
    boxes.clear();
    job = SolverJobControl{};
    write_text(folder / "file4.tmp", "stale");
    write_ins(c.ins);
    ZERO_SXS97(*st);
    SHELXS97(*st);
    EXPECT_EQ(job.stop, 1);
    ASSERT_EQ(boxes.size(), 1u);
    // The box gives the message, and the card's place after it where the message does not name it.
    EXPECT_EQ(boxes[0].substr(0, std::string(c.message).size()), c.message);
    const auto l = listing();
    EXPECT_TRUE(contains_line(l, std::string(" ** ") + c.message + " **"));
    EXPECT_TRUE(l.back().find("++++") != std::string::npos);
    for (const char* name : {"file32.tmp", "file4.tmp", "file8.tmp", "file9.tmp"})
      EXPECT_FALSE(fs::exists(folder / name)) << name;
  }
}

using Reader = SolverFolder;

// Scattering type i (from 0) as phase 1 leaves it: the types follow the last lattice entry.
TypeRecord type_of(SolverState& st, int i) {
  return st.type_record(st.ctl.list_pointer(2) + LatticeRecord::WORDS + TypeRecord::WORDS * i);
}

TEST_F(Reader, LowerCaseCardsCommentsAndContinuations) {
  ASSERT_TRUE(
      run_phase1("TITL  lower case\n"
                 "cell 0.71073 10 11 12 90 100 90\n"
                 "REM a remark 1 2 3\n"
                 " a card that begins with a blank\n"
                 "latt 1\n"
                 "symm -x, 1/2+y, 1/2-z\n"
                 "sfac c h =\n"
                 "   o n ! and a comment\n"
                 "unit 40 40 8 4\n"
                 "ESEL 1.3 ! 2.0 3.0\n"
                 "TREF 100 =\n"
                 "  200\n"
                 "EXTI 0.01\n"
                 "AFIX 137\n"
                 "TEMP -100\n"
                 "HKLF 4\n"));
  EXPECT_FLOAT_EQ(st->cellsym.wavelength, 0.71073f);
  EXPECT_FLOAT_EQ(st->cell.beta(), 100.0f);
  EXPECT_FLOAT_EQ(st->esel.emin, 1.3f);
  EXPECT_FLOAT_EQ(st->esel.emax, 5.0f);  // the comment's numbers are not read
  EXPECT_FLOAT_EQ(st->tref.np, 100.0f);
  EXPECT_FLOAT_EQ(st->tref.ne, 200.0f);
  EXPECT_EQ(st->text.title, "  lower case");  // columns 5 to 80
  EXPECT_EQ(st->ctl.reflection_unit(), 3);
  EXPECT_EQ(st->ctl.method_switch(), 0);
  // The symbols of SFAC go on after "=" on the next card.
  ASSERT_EQ(st->ctl.type_count(), 4);
  EXPECT_EQ(type_of(*st, 2).atomic_number(), 8);
  EXPECT_EQ(type_of(*st, 3).atomic_number(), 7);

  const auto l = listing();
  EXPECT_TRUE(contains_line(l, "    o n ! and a comment"));
  EXPECT_TRUE(contains_line(l, " REM a remark 1 2 3"));
  EXPECT_TRUE(contains_line(l, "  a card that begins with a blank"));
  EXPECT_TRUE(contains_line(l, " ESEL 1.3 ! 2.0 3.0"));
  EXPECT_TRUE(contains_line(l, "   200"));
  // Crystal-data cards, REM and TEMP go to the result file with the line-end mark; others not.
  const auto res = lines_of(read_file(folder / "test.res"));
  EXPECT_EQ(res, (std::vector<std::string>{"TITL  lower case ", "cell 0.71073 10 11 12 90 100 90 ",
                                           "REM a remark 1 2 3 ", "latt 1 ", "symm -x, 1/2+y, 1/2-z ",
                                           "sfac c h = ", "   o n ! and a comment ", "unit 40 40 8 4 ", "TEMP -100 "}));
  EXPECT_EQ(st->text.hklf_card, "HKLF 4");
}

// Each card leaves its numbers in the parameters the names say. The values are worked out from the
// cards: HEAD is P2(1)/c (LATT 1) at λ 0.71073 A.
TEST_F(Reader, CardsFillTheNamedParameters) {
  struct Case {
    std::string ins;
    const char* name;
    float (*at)(SolverState&);  // the parameter
    double value;
  };
  const std::string p21 = "CELL 0.71073 10 11 12 90 100 90\nLATT -1\nSYMM -X, 1/2+Y, -Z\nSFAC C H O\nUNIT 20 20 4\n";
  const Case cases[] = {
      {HEAD + "TREF\n", "wavelength", [](SolverState& s) { return s.cellsym.wavelength; }, 0.71073},
      {HEAD + "TREF\n", "noncentrosymmetric", [](SolverState& s) { return s.cellsym.noncentrosymmetric; }, 0.0},
      {p21 + "TREF\n", "noncentrosymmetric", [](SolverState& s) { return s.cellsym.noncentrosymmetric; }, 1.0},
      {HEAD + "ESEL 1.4 4 0.01 0.8 2\nTREF\n", "esel_emin", [](SolverState& s) { return s.esel.emin; }, 1.4},
      {HEAD + "TEXP 20 3 1.2\n", "texp_na", [](SolverState& s) { return s.esel.texp_na; }, 20.0},
      {HEAD + "TREF 500 300 0.5 10 0.3\n", "tref_np", [](SolverState& s) { return s.tref.np; }, 500.0},
      {HEAD + "TREF 500 300 0.5 10 0.3\n", "tref_ne", [](SolverState& s) { return s.tref.ne; }, 300.0},
      {HEAD + "TREF 500 300 0.5 10 0.3\n", "tref_kapscal", [](SolverState& s) { return s.patt.kapscal(); }, 0.5},
      {HEAD + "TREF 500 300 0.5 10 0.3\n", "tref_ntan", [](SolverState& s) { return s.tref.ntan; }, 10.0},
      {HEAD + "TREF 500 300 0.5 10 0.3\n", "tref_wn", [](SolverState& s) { return s.patt.wn(); }, 0.3},
      // INIT nn nf s+ s- wr: int(12 + 0.1) + 0.5 / 10 + 0.1, s+, int(4) + s-.
      {HEAD + "INIT 12 4 0.7 0.3 0.5\nTREF\n", "init_nn", [](SolverState& s) { return s.tref.init_nn; }, 12.15},
      {HEAD + "INIT 12 4 0.7 0.3 0.5\nTREF\n", "init_splus", [](SolverState& s) { return s.tref.init_splus; }, 0.7},
      {HEAD + "INIT 12 4 0.7 0.3 0.5\nTREF\n", "init_nf", [](SolverState& s) { return s.tref.init_nf; }, 4.3},
      {HEAD + "FMAP -8 -2 40\nTREF\n", "fmap_code", [](SolverState& s) { return s.fmap.fmap_code; },
       8.0},  // the code made positive
      {HEAD + "FMAP -8 -2 40\nTREF\n", "fmap_axis", [](SolverState& s) { return s.fmap.fmap_axis; }, -2.0},
      {HEAD + "FMAP -8 -2 40\nTREF\n", "fmap_sections", [](SolverState& s) { return s.fmap.fmap_sections; }, 40.0},
      {HEAD + "PLAN 25 0.6 1.7\nTREF\n", "plan_npeaks", [](SolverState& s) { return s.fmap.plan_npeaks; }, 25.0},
      {HEAD + "PLAN -25\nMORE 0\nTREF\n", "plan_npeaks", [](SolverState& s) { return s.fmap.plan_npeaks; },
       25.0},  // made positive below MORE 0.5
      {HEAD + "PLAN -25\nMORE 0\nTREF\n", "more_level", [](SolverState& s) { return s.fmap.more_level; }, 0.1},
      {HEAD + "MORE 3\nTREF\n", "more_level", [](SolverState& s) { return s.fmap.more_level; }, 3.1},
      {HEAD + "MOVE 0.5 0 0 -1\nTREF\n", "move_sign", [](SolverState& s) { return s.placement.move_sign; }, -1.0},
      // PATT nv dmin resl Nsup Zmin maxat; FMAP 6 kept as 2, PLAN 80.
      {HEAD + "PATT 2 2.5 0.8 150 6 12\n", "patt_nv", [](SolverState& s) { return s.patt.nv; }, 2.0},
      {HEAD + "PATT 2 2.5 0.8 150 6 12\n", "patt_nsup", [](SolverState& s) { return s.patt.nsup; }, 150.025},
      {HEAD + "PATT 2 2.5 0.8 150 6 12\n", "patt_resl", [](SolverState& s) { return s.patt.resl; }, 0.8},
      {HEAD + "PATT 2 2.5 0.8 150 6 12\n", "patt_maxat", [](SolverState& s) { return s.patt.maxat; }, 12.06},
      {HEAD + "PATT 2 2.5 0.8 150 6 12\n", "fmap_code", [](SolverState& s) { return s.fmap.fmap_code; }, 2.0},
      {HEAD + "PATT 2 2.5 0.8 150 6 12\n", "plan_npeaks", [](SolverState& s) { return s.fmap.plan_npeaks; }, 80.0},
      // PSEE count 2θ: sin 20°; without the angle λ / 2.
      {HEAD + "PSEE 150 40\n", "psee_count", [](SolverState& s) { return s.patt.psee_count(); }, 150.0},
      {HEAD + "PSEE 150 40\n", "psee_sin_limit", [](SolverState& s) { return s.patt.psee_sin_limit(); }, 0.342020143},
      {HEAD + "PSEE\n", "psee_sin_limit", [](SolverState& s) { return s.patt.psee_sin_limit(); }, 0.355365},
      {HEAD + "PSEE 150 40\n", "patt_maxat", [](SolverState& s) { return s.patt.maxat; }, -9e9},
      {HEAD + "PSEE 150 40\n", "fmap_code", [](SolverState& s) { return s.fmap.fmap_code; }, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ins);
    ASSERT_TRUE(run_phase1(c.ins + "HKLF 4\n"));
    EXPECT_NEAR(c.at(*st), c.value, 1e-6 * std::max(1.0, std::fabs(c.value))) << c.name;
  }
}

TEST_F(Reader, ReflectionsFollowingTheInstructions) {
  ASSERT_TRUE(run_phase1(HEAD + "TREF\nHKLF -4\n   1   0   0  100.00    1.00\n"));
  EXPECT_EQ(st->ctl.reflection_unit(), st->ctl.instruction_unit());
  EXPECT_FLOAT_EQ(st->hklf.code, -4.0f);
  EXPECT_TRUE(st->text.hklf_card.empty());  // a code below -0.5 keeps no HKLF card
}

TEST_F(Reader, EndWithTheInstructionUnitReadsOn) {
  ASSERT_TRUE(run_phase1(HEAD + "END 31\nTREF 300\nHKLF 4\n"));
  EXPECT_FLOAT_EQ(st->tref.np, 300.0f);
}

TEST_F(Reader, HklfScaleMatrixAndHand) {
  ASSERT_TRUE(run_phase1(HEAD + "TREF\nHKLF 4 2.5 0 1 0 1 0 0 0 0 1\n"));
  EXPECT_FLOAT_EQ(st->hklf.scale, 2.5f);
  EXPECT_FLOAT_EQ(st->hklf.matrix(1, 2), 1.0f);
  EXPECT_TRUE(contains_line(listing(), " ** HKLF MATRIX CHANGES HAND OF AXES"));
  // The result file repeats the card as written, without the blanks of the padded card image.
  EXPECT_EQ(st->text.hklf_card, "HKLF 4 2.5 0 1 0 1 0 0 0 0 1");
  // The card gives the matrix row by row: h' = h + k.
  ASSERT_TRUE(run_phase1(HEAD + "TREF\nHKLF 4 1 1 1 0 0 1 0 0 0 1\n"));
  EXPECT_EQ(st->hklf.matrix(1, 2), 1.0f);
  EXPECT_EQ(st->hklf.matrix(2, 1), 0.0f);
  EXPECT_FALSE(contains_line(listing(), " ** HKLF MATRIX CHANGES HAND OF AXES"));
  ASSERT_TRUE(run_phase1(HEAD + "TREF\nHKLF 4\n"));
  EXPECT_EQ(st->hklf.matrix, xtalmath::Mat3f::identity());
  EXPECT_EQ(st->hklf.scale, 1.0f);
}

TEST_F(Reader, SymmetryCardsAsStored) {
  run_phase1("CELL 1 10 10 10 90 90 90\nLATT -1\nSYMM 1/2+X, -Y, Z\nSYMM 0.33333-X, Y-X, 2/3+Z\nHKLF 4\n");
  // Operators 2 and 3 after the identity; rotation rows, then the translation in 24ths.
  EXPECT_EQ(st->operator_count(), 3);
  struct Expected {
    float rot[3][3];
    float translation[3];
  };
  const Expected ops[2] = {{{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {0.5f, 0, 0}},
                           {{{-1, 0, 0}, {-1, 1, 0}, {0, 0, 1}}, {8.0f / 24, 0, 16.0f / 24}}};
  for (int n = 0; n < 2; ++n) {
    const OperatorRecord op = st->operator_at(SolverState::operator_word(n + 2));
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_EQ(op.rot(i, j), ops[n].rot[i][j]) << n + 2 << ' ' << i << j;
      EXPECT_FLOAT_EQ(op.translation(i), ops[n].translation[i]) << n + 2 << ' ' << i;
    }
  }
  // The words give the exact operator back: 0.33333 was taken as 8/24.
  const xtalmath::SymOp three{{{{-1, 0, 0}, {-1, 1, 0}, {0, 0, 1}}}, {8, 0, 16}};
  EXPECT_EQ(solve::operator_from_words(st->data.ptr(SolverState::operator_word(3))), three);
  // Every translation of whole 24ths within two cells either way survives the single-precision word.
  for (int k = -48; k <= 48; ++k) {
    xtalmath::SymOp op;
    op.tran = {k, -k, k / 2};
    float w[12];
    solve::operator_to_words(op, w);
    EXPECT_EQ(solve::operator_from_words(w), op) << k;
  }
}

TEST_F(Reader, LatticeEntries) {
  ASSERT_TRUE(run_phase1("CELL 1 10 10 10 90 90 90\nLATT -4\nSFAC C\nUNIT 4\nTREF\nHKLF 4\n"));
  // F centring; the translations are kept plus 99.5.
  ASSERT_EQ(st->lattice_count(), 4);
  const float t[4][3] = {{99.5f, 99.5f, 99.5f}, {99.5f, 100, 100}, {100, 99.5f, 100}, {100, 100, 99.5f}};
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(st->lattice(e).sign(), 1.0f) << e;
    for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(st->lattice(e).translation(j), t[e][j]) << e << ' ' << j;
  }

  ASSERT_TRUE(run_phase1("CELL 1 10 10 10 90 90 90\nLATT 4\nSFAC C\nUNIT 4\nTREF\nHKLF 4\n"));
  ASSERT_EQ(st->lattice_count(), 8);
  for (int e = 0; e < 8; ++e) {
    EXPECT_EQ(st->lattice(e).sign(), e < 4 ? 1.0f : -1.0f) << e;
    for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(st->lattice(e).translation(j), t[e % 4][j]) << e << ' ' << j;
  }
}

TEST_F(Reader, ScatteringTypesByWavelength) {
  struct Case {
    const char* cell;
    float carbon, oxygen;
  };
  // Cross-sections in barns: Mo (0.6-1.0 A) and Cu (1.0 A and more).
  const Case cases[] = {{"CELL 0.71073 10 10 10 90 90 90", 11.5f, 32.5f},
                        {"CELL 1.54178 10 10 10 90 90 90", 89.9f, 304.0f}};
  for (const Case& c : cases) {
    ASSERT_TRUE(run_phase1(std::string(c.cell) + "\nSFAC C H\nSFAC N O CL Cl\nUNIT 1 1 1 1 1 1\nTREF\nHKLF 4\n"));
    EXPECT_EQ(st->ctl.type_count(), 6);
    const TypeRecord carbon = type_of(*st, 0);
    EXPECT_EQ(carbon.atomic_number(), 6);
    EXPECT_FLOAT_EQ(carbon.radius(), 0.77f);
    EXPECT_EQ(SXUS_S97(carbon.label()), "C   ");
    EXPECT_FLOAT_EQ(carbon.absorption(), c.carbon);
    EXPECT_EQ(carbon.weight(), 1);  // the weight word holds the unit-cell count after UNIT
    EXPECT_FLOAT_EQ(type_of(*st, 3).absorption(), c.oxygen);
    EXPECT_EQ(type_of(*st, 4).atomic_number(), 17);  // CL
    EXPECT_EQ(type_of(*st, 5).atomic_number(), 17);  // Cl
    EXPECT_EQ(SXUS_S97(type_of(*st, 5).label()), "CL  ");
    // List pointer 3 marks the last type.
    EXPECT_EQ(st->ctl.list_pointer(3), st->ctl.list_pointer(2) + LatticeRecord::WORDS + 5 * TypeRecord::WORDS);
  }
}

// At a wavelength off the tube lines the crystal data write f', f'' and mu of each type on DISP cards between
// SFAC and UNIT (in either of the forms a SHELX file gives them): mu replaces the table's cross-section in the
// crystal's absorption, f' and f'' go to the type, and the cards go on to the result file for refinement.
// The printed mu is worked out by hand: 0.1 x sum(n mu) / V with V = 1000 A^3, H from the table's column for
// 0.6 to 1.0 A (0.624 barn); without the DISP cards C and O take theirs, 11.5 and 32.5 barn.
TEST_F(Reader, DispCardsBetweenSfacAndUnitGiveTheTypesTheirDispersionAndMu) {
  struct Case {
    const char* what;
    std::string disp;
    float carbon_mu, oxygen_mu;
    const char* mu_line;  // the listing's mu, F7.2
  };
  const Case cases[] = {
      {"as the crystal data write them",
       "DISP  C      0.00299     0.00156       11.14\nDISP  O      0.01050     0.00587       31.20\n", 11.14f, 31.2f,
       "   1.12"},  // 0.1 (400 x 11.14 + 800 x 0.624 + 200 x 31.20) / 1000 = 1.1195
      {"with the $ of a type's name", "DISP $C 0.00299 0.00156 11.14\nDISP $O 0.0105 0.00587 31.2\n", 11.14f, 31.2f,
       "   1.12"},
      {"without mu: the table's cross-sections stay", "DISP C 0.00299 0.00156\nDISP O 0.0105 0.00587\n", 11.5f, 32.5f,
       "   1.16"},  // 0.1 (400 x 11.5 + 800 x 0.624 + 200 x 32.5) / 1000 = 1.1599
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sfac = "CELL 0.70000 10 10 10 90 90 90\nLATT -1\nSFAC C H O\n";
    ASSERT_TRUE(run_phase1(sfac + c.disp + "UNIT 400 800 200\nTREF\nHKLF 4\n"));
    EXPECT_FLOAT_EQ(type_of(*st, 0).absorption(), c.carbon_mu);
    EXPECT_FLOAT_EQ(type_of(*st, 2).absorption(), c.oxygen_mu);
    EXPECT_FLOAT_EQ(st->dispersion.of(1).f1, 0.00299f);
    EXPECT_FLOAT_EQ(st->dispersion.of(1).f2, 0.00156f);
    EXPECT_FLOAT_EQ(st->dispersion.of(2).f1, 0.0f);  // H: no card
    EXPECT_FLOAT_EQ(st->dispersion.of(3).f1, 0.0105f);
    bool mu = false;
    for (const std::string& line : listing())
      if (line.find(" mu =") != std::string::npos)
        mu = line.find(std::string(" mu =") + c.mu_line + " mm-1") != std::string::npos;
    EXPECT_TRUE(mu);
    // The result file keeps the cards where they stood, for the refinement at this wavelength.
    const std::string res = read_file(folder / "test.res");
    const std::size_t at_sfac = res.find("SFAC C H O"), at_disp = res.find(c.disp.substr(0, 6)),
                      at_unit = res.find("UNIT 400");
    EXPECT_LT(at_sfac, at_disp);
    EXPECT_LT(at_disp, at_unit);
    EXPECT_NE(at_unit, std::string::npos);
  }
}

// What an atom scatters weighs it in the normalisation's scale: 1 / sqrt(sum n |Z + f' + i f''|^2) for P1
// (one lattice entry, W = 4), worked out by hand from the cards at Ga K-alpha (1.34139 A).
TEST_F(Reader, TheScaleOfTheEValuesTakesTheDispersion) {
  ASSERT_TRUE(
      run_phase1("CELL 1.34139 10 10 10 90 90 90\nLATT -1\nSFAC C GA\n"
                 "DISP C 0.01369 0.00668 59.5\nDISP GA -1.90307 0.60441 4569\nUNIT 20 2\nTREF\nHKLF 4\n"));
  const double carbon = (6 + 0.01369) * (6 + 0.01369) + 0.00668 * 0.00668;
  const double gallium = (31 - 1.90307) * (31 - 1.90307) + 0.60441 * 0.60441;
  EXPECT_NEAR(st->cellsym.e_scale, 1.0 / std::sqrt(20 * carbon + 2 * gallium), 1e-7);
  // Without the cards, the atomic numbers: 1 / sqrt(20 x 36 + 2 x 961).
  ASSERT_TRUE(run_phase1("CELL 1.34139 10 10 10 90 90 90\nLATT -1\nSFAC C GA\nUNIT 20 2\nTREF\nHKLF 4\n"));
  EXPECT_NEAR(st->cellsym.e_scale, 1.0 / std::sqrt(20 * 36.0 + 2 * 961.0), 1e-7);
}

// A card the reader cannot take is named, with the instruction file and its line, on the listing's line
// after the message and in the box: what the run's caller says to the user.
TEST_F(Reader, ACardItCannotReadIsNamedWithItsFileAndLine) {
  struct Case {
    const char* what;
    std::string ins;
    const char* message;
    const char* place;
  };
  const std::string cell = "TITL x\nCELL 0.7 10 11 12 90 100 90\nLATT 1\nSYMM -X, 1/2+Y, 1/2-Z\n";
  const Case cases[] = {
      {"DISP before SFAC", cell + "DISP  C      0.00299     0.00156       11.14\nSFAC C O\nUNIT 8 4\nHKLF 4\n",
       "INSTRUCTIONS IN WRONG ORDER", "in shelxs.ins (line 5): DISP  C      0.00299     0.00156       11.14"},
      {"DISP after UNIT", cell + "SFAC C O\nUNIT 8 4\nDISP O 0.0105 0.00587 31.2\nHKLF 4\n",
       "INSTRUCTIONS IN WRONG ORDER", "in shelxs.ins (line 7): DISP O 0.0105 0.00587 31.2"},
      {"DISP of an element no SFAC names", cell + "SFAC C O\nDISP N 0.006 0.003 19.6\nUNIT 8 4\nHKLF 4\n",
       "UNKNOWN ELEMENT FOR DISP", "in shelxs.ins (line 6): DISP N 0.006 0.003 19.6"},
      {"DISP with one number", cell + "SFAC C O\nDISP C 0.003\nUNIT 8 4\nHKLF 4\n", "WRONG NUMBER OF PARAMETERS",
       "in shelxs.ins (line 6): DISP C 0.003"},
      {"DISP with a negative mu", cell + "SFAC C O\nDISP C 0.003 0.0016 -11\nUNIT 8 4\nHKLF 4\n",
       "ILLEGAL PARAMETER VALUE", "in shelxs.ins (line 6): DISP C 0.003 0.0016 -11"},
      {"an atom before UNIT", cell + "SFAC C O\nC1 1 0.1 0.2 0.3\nUNIT 8 4\nHKLF 4\n", "INSTRUCTIONS IN WRONG ORDER",
       "in shelxs.ins (line 6): C1 1 0.1 0.2 0.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    EXPECT_FALSE(run_phase1(c.ins));
    const auto l = listing();
    const auto at = std::find(l.begin(), l.end(), std::string(" ** ") + c.message + " **");
    ASSERT_NE(at, l.end());
    ASSERT_NE(at + 1, l.end());
    EXPECT_EQ(*(at + 1), std::string(" ** ") + c.place);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::string(c.message) + ": " + c.place);
  }
  // An error after the cards are read names no card.
  boxes.clear();
  EXPECT_TRUE(run_phase1(cell + "SFAC C O\nUNIT 8 4\nTREF\nHKLF 4\n"));
  EXPECT_EQ(st->text.card_line, 0);
}

// More than twenty types: the crystal data write the SFAC and UNIT cards again for the rest, and the
// counts go on on the second UNIT card. A UNIT card one count short with no UNIT card after it is refused.
TEST_F(Reader, UnitCountsGoOnOnTheNextUnitCard) {
  const std::string names = "C H N O F NA MG AL SI P S CL K CA TI V CR MN FE CO";
  ASSERT_TRUE(run_phase1("CELL 0.71073 20 20 20 90 90 90\nLATT -1\nSFAC " + names + "\nSFAC NI\n" +
                         "UNIT 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2\nUNIT 4\nTREF\nHKLF 4\n"));
  EXPECT_EQ(st->ctl.type_count(), 21);
  EXPECT_EQ(type_of(*st, 19).weight(), 2);  // the weight word holds the count after UNIT
  EXPECT_EQ(type_of(*st, 20).weight(), 4);
  EXPECT_EQ(SXUS_S97(type_of(*st, 20).label()), "NI  ");
  boxes.clear();
  EXPECT_FALSE(run_phase1("CELL 0.71073 20 20 20 90 90 90\nSFAC C H O\nUNIT 4 4\nTREF\nHKLF 4\n"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "WRONG NUMBER OF PARAMETERS: in shelxs.ins (line 3): UNIT 4 4");
}

TEST_F(Reader, ExplicitScatteringFactors) {
  ASSERT_TRUE(
      run_phase1("CELL 0.71073 10 10 10 90 90 90\n"
                 "SFAC C 2.31 20.84 1.02 10.21 1.59 0.57 0.865 51.65 0.216 0.002 0.002 11.5 0.77 12.011\n"
                 "SFAC Q 26 0 3.0 1.2 55.8\n"
                 "UNIT 1 1\nTREF\nHKLF 4\n"));
  EXPECT_EQ(st->ctl.type_count(), 2);
  EXPECT_EQ(type_of(*st, 0).atomic_number(), 6);  // int(2.31 + 1.02 + 1.59 + 0.865 + 0.216 + 0.5)
  EXPECT_FLOAT_EQ(type_of(*st, 0).radius(), 0.77f);
  EXPECT_EQ(SXUS_S97(type_of(*st, 0).label()), "C   ");
  EXPECT_FLOAT_EQ(type_of(*st, 0).absorption(), 11.5f);
  EXPECT_EQ(type_of(*st, 1).atomic_number(), 26);
  EXPECT_FLOAT_EQ(type_of(*st, 1).radius(), 1.2f);
  EXPECT_EQ(SXUS_S97(type_of(*st, 1).label()), "Q   ");
  EXPECT_FLOAT_EQ(type_of(*st, 1).absorption(), 3.0f);
}

TEST_F(Reader, AtomsWithFreeVariablesMoveAndMolecules) {
  ASSERT_TRUE(run_phase1(HEAD + "FVAR 0.5 0.3\n"
                                "MOLE 2\n"
                                "C1 1 11.0 0.25 21.0 -21.0 0.05\n"
                                "MOVE 0.5 0 0 -1\n"
                                "O2 3 0.1 0.2 0.3\n"
                                "PHAN\nHKLF 4\n"));
  const int first = st->ctl.list_pointer(5) + AtomRecord::WORDS;
  const AtomRecord c1 = st->atom(first), o2 = st->atom(first + AtomRecord::WORDS);
  EXPECT_EQ(SXUS_S97(c1.label()), "C1  ");
  EXPECT_FLOAT_EQ(c1.code(), 1002.1f);    // type 1, molecule 2
  EXPECT_FLOAT_EQ(c1.x(0), 1.0f);         // 11.0: fixed at 1
  EXPECT_FLOAT_EQ(c1.x(1), 0.25f);        // plain value
  EXPECT_FLOAT_EQ(c1.x(2), 0.3f);         // 21.0: the second free variable
  EXPECT_FLOAT_EQ(c1.occupancy(), 0.7f);  // -21.0: one minus it
  EXPECT_FLOAT_EQ(c1.height(), 0.05f);    // the card's sixth number
  EXPECT_EQ(SXUS_S97(o2.label()), "O2  ");
  EXPECT_FLOAT_EQ(o2.code(), 3002.1f);
  EXPECT_FLOAT_EQ(o2.x(0), 0.4f);  // -0.1 + 0.5
  EXPECT_FLOAT_EQ(o2.x(1), -0.2f);
  EXPECT_FLOAT_EQ(o2.occupancy(), 1.0f);                          // occupancy default
  EXPECT_EQ(st->ctl.list_pointer(6), first + AtomRecord::WORDS);  // the last atom
}

TEST_F(Reader, VectorsArePlacedBeforeTheEarlierOnes) {
  ASSERT_TRUE(run_phase1(HEAD + "VECT 0.1 0.2 0.3\nVECT 0.4 0.5 0.6\nHKLF 4\n"));
  const AtomRecord second = st->atom(st->ctl.list_pointer(4) + 2);
  const AtomRecord first = st->atom(st->ctl.list_pointer(4) + 2 + AtomRecord::WORDS);
  EXPECT_EQ(SXUS_S97(second.label()), "2   ");
  EXPECT_FLOAT_EQ(second.x(0), 0.4f);
  EXPECT_FLOAT_EQ(second.occupancy(), -9e9f);
  EXPECT_FLOAT_EQ(second.height(), -1.0f);
  EXPECT_EQ(SXUS_S97(first.label()), "1   ");
  EXPECT_FLOAT_EQ(first.x(0), 0.1f);
  EXPECT_FLOAT_EQ(st->patt.nv, 1.0f);  // superposition on the given vectors
  EXPECT_EQ(st->ctl.list_pointer(5), st->ctl.list_pointer(6) - 8);
}

TEST_F(Reader, OmitPhasAndListExtras) {
  ASSERT_TRUE(run_phase1(
      "CELL 1 10 10 10 90 90 90\nSFAC C\nUNIT 4\nPHAS 1 2 3 90\nOMIT -1 2 0\nOMIT 3 40\nLIST 1\nTREF\nHKLF 4\n"));
  EXPECT_FLOAT_EQ(st->V1(OMIT_COUNT), 2.1f);
  EXPECT_FLOAT_EQ(st->V1(OMIT_COUNT + 1), -1.0f + 400.0f);
  EXPECT_FLOAT_EQ(st->esel.omit_s_half, 1.5f);
  EXPECT_NEAR(st->esel.omit_limit, std::pow(std::sin(20.0 * M_PI / 180), 2), 1e-7);
  const int phas = st->ctl.list_pointer(3) + 5;
  EXPECT_EQ(st->ctl.list_pointer(4), phas);  // one given phase
  EXPECT_FLOAT_EQ(st->given_phase(phas).index(), 1 + 400 + 120000);
  EXPECT_FLOAT_EQ(st->given_phase(phas).phase(), 90);
  // The whole first vector went to scratch unit C as one record.
  std::vector<SolverWord> v(SOLVER_VECTOR_SIZE + 5, -1.0f);
  ASSERT_TRUE(st->scratch_c.read(v));
  EXPECT_FLOAT_EQ(v[1], 399.0f);
  EXPECT_EQ(v[SOLVER_VECTOR_SIZE], -1.0f);
  const auto res = lines_of(read_file(folder / "test.res"));
  ASSERT_GE(res.size(), 3u);
  EXPECT_EQ(res[res.size() - 3], "FMAP 5 ");
  EXPECT_EQ(res[res.size() - 2].substr(0, 4), "PLAN");
  EXPECT_EQ(res[res.size() - 2].size(), 10u);
  EXPECT_EQ(res[res.size() - 1], "HKLF -3 ");
}

TEST_F(Reader, SinThetaTermsOfACubicCell) {
  ASSERT_TRUE(run_phase1("CELL 1.0 10 10 10 90 90 90\nSFAC C\nUNIT 4\nTREF\nHKLF 4\n"));
  // lambda^2 / (4 a^2) = 1 / 400 for each axis, no cross terms.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(st->cellsym.sin2_terms[static_cast<std::size_t>(i)], 0.0025, 1e-9);
  for (int i = 3; i < 6; ++i) EXPECT_NEAR(st->cellsym.sin2_terms[static_cast<std::size_t>(i)], 0.0, 1e-9);
}

// Monoclinic b-unique: sin^2(theta) of 1 0 1 = (lambda^2 / 4) (1/d^2), with
// 1/d^2 = (h^2/a^2 + l^2/c^2 - 2hl cos(beta)/(ac)) / sin^2(beta).
TEST_F(Reader, SinThetaTermsOfAMonoclinicCell) {
  ASSERT_TRUE(run_phase1("CELL 0.71073 7 9 11 90 100 90\nSFAC C\nUNIT 4\nTREF\nHKLF 4\n"));
  const double b = 100 * M_PI / 180, a = 7, c = 11, lambda = 0.71073;
  const double inv_d2 = (1 / (a * a) + 1 / (c * c) - 2 * std::cos(b) / (a * c)) / std::pow(std::sin(b), 2);
  EXPECT_NEAR(st->cellsym.sin2_terms[0] + st->cellsym.sin2_terms[2] + st->cellsym.sin2_terms[4],
              lambda * lambda / 4 * inv_d2, 1e-7);
  EXPECT_NEAR(st->cellsym.sin2_terms[1], lambda * lambda / 4 / 81, 1e-8);
}

}  // namespace
}  // namespace orvex::core_test

namespace orvex::core_test {
namespace {

// The card at fault is the one named, with its line: a second UNIT card that takes the counts past the
// types (not the first, which left them short), a field on the continuation of a UNIT card.
TEST_F(BadCards, TheCardAtFaultIsNamedWithItsLine) {
  struct Case {
    const char* cards;  // after "CELL ...\nSFAC C H O\n" (lines 1 and 2)
    const char* box;
  };
  const Case cases[] = {
      {"UNIT 24 44\nUNIT 22 7\n", "WRONG NUMBER OF PARAMETERS: in shelxs.ins (line 4): UNIT 22 7"},
      {"UNIT 24 44 22\nUNIT 22 7 1\n",
       "REPEATED OR MUTUALLY EXCLUSIVE INSTRUCTIONS: in shelxs.ins (line 4): UNIT 22 7 1"},
      {"UNIT 24\nUNIT 44 2x\n", "2x is not a number (field 2 of the UNIT card): in shelxs.ins (line 4): UNIT 44 2x"},
      {"UNIT 24 44 2x\n", "2x is not a number (field 3 of the UNIT card): in shelxs.ins (line 3): UNIT 24 44 2x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cards);
    boxes.clear();
    EXPECT_FALSE(run_phase1(std::string("CELL 0.71073 10 11 12 90 100 90\nSFAC C H O\n") + c.cards + "TREF\nHKLF 4\n"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], c.box);
  }
}

// Numbers with an exponent are numbers, as every reader of the suite takes them.
TEST_F(Reader, NumbersWithAnExponent) {
  ASSERT_TRUE(run_phase1(HEAD + "TREF 1.5e2\nHKLF 4 1E0 0 1e0 0 1.0E+0 0 0 0 0 1\n"));
  EXPECT_FLOAT_EQ(st->tref.np, 150.0f);
  EXPECT_FLOAT_EQ(st->hklf.scale, 1.0f);
  EXPECT_FLOAT_EQ(st->hklf.matrix(1, 2), 1.0f);
  EXPECT_FLOAT_EQ(st->hklf.matrix(2, 1), 1.0f);
  EXPECT_FLOAT_EQ(st->hklf.matrix(1, 1), 0.0f);
}

// More types than one card of 80 columns holds go on on further SFAC and UNIT cards (fourteen fields of five
// columns to a card, as the crystal data write them): every type is read, and F(000), the electrons of the
// cell, is that of every count, summed here from the elements' atomic numbers.
TEST_F(Reader, TypesOnSeveralSfacAndUnitCards) {
  struct Element {
    const char* symbol;
    int z;
  };
  const Element thirty[] = {{"C", 6},   {"H", 1},   {"N", 7},   {"O", 8},   {"F", 9},   {"B", 5},
                            {"Mg", 12}, {"Al", 13}, {"Si", 14}, {"P", 15},  {"S", 16},  {"Cl", 17},
                            {"K", 19},  {"Ca", 20}, {"Ti", 22}, {"V", 23},  {"Cr", 24}, {"Mn", 25},
                            {"Fe", 26}, {"Co", 27}, {"Ni", 28}, {"Cu", 29}, {"Zn", 30}, {"Ga", 31},
                            {"Ge", 32}, {"As", 33}, {"Se", 34}, {"Br", 35}, {"I", 53},  {"Sr", 38}};
  for (int n : {14, 16, 21, 30}) {
    SCOPED_TRACE(n);
    std::string sfac, unit;
    int electrons = 0;
    for (int first = 0; first < n; first += 14) {
      std::string s = "SFAC  ", u = "UNIT  ";
      for (int i = first; i < std::min(n, first + 14); ++i) {
        std::string f = thirty[i].symbol, c = std::to_string(i + 1);
        f.resize(5, ' ');
        c.resize(5, ' ');
        s += f;
        u += c;
        electrons += (i + 1) * thirty[i].z;
      }
      sfac += s + "\n";
      unit += u + "\n";
    }
    ASSERT_TRUE(run_phase1("CELL 0.71073 30 30 30 90 90 90\n" + sfac + unit + "TREF\nHKLF 4\n"));
    ASSERT_EQ(st->ctl.type_count(), n);
    EXPECT_EQ(type_of(*st, n - 1).atomic_number(), thirty[n - 1].z);
    const auto l = listing();
    const auto line =
        std::find_if(l.begin(), l.end(), [](const std::string& x) { return x.find("F(000) =") != std::string::npos; });
    ASSERT_NE(line, l.end());
    EXPECT_EQ(std::stod(line->substr(line->find("F(000) =") + 8)), electrons) << *line;
  }
}

// Off the tube lines the built-in table holds no absorption at the run's wavelength: the listing says, under
// the mu it printed, which types took that of which line, where no DISP card gave theirs (H aside). At a tube
// line, or with DISP for every type, it says nothing.
TEST_F(Reader, TheAbsorptionOfATubeLineIsSaidOffTheLines) {
  // The warning's lines of the listing, empty when it has none.
  const auto warning = [&] {
    const auto l = listing();
    std::vector<std::string> said;
    for (auto at =
             std::find_if(l.begin(), l.end(),
                          [](const std::string& x) { return x.find("WARNING - the built-in") != std::string::npos; });
         at != l.end() && at->starts_with(" **"); ++at)
      said.push_back(*at);
    return said;
  };
  const std::string cards = "LATT -1\nSYMM -X, 1/2+Y, -Z\nSFAC C H O\n";
  ASSERT_TRUE(run_phase1("CELL 1.0 7.716 8.6638 10.8118 90 102.982 90\n" + cards + "UNIT 24 44 22\nTREF\nHKLF 4\n"));
  EXPECT_EQ(warning(), (std::vector<std::string>{
                           " ** WARNING - the built-in table gives no absorption at 1.00000 A: mu above takes that of "
                           "Cu K-alpha (1.54178 A)",
                           " ** and f', f'' as 0, for the types without a DISP card: C, O"}));
  ASSERT_TRUE(run_phase1("CELL 0.9 7.716 8.6638 10.8118 90 102.982 90\n" + cards +
                         "DISP C 0.00743 0.00347 26.07\nUNIT 24 44 22\nTREF\nHKLF 4\n"));
  EXPECT_EQ(warning(), (std::vector<std::string>{
                           " ** WARNING - the built-in table gives no absorption at 0.90000 A: mu above takes that of "
                           "Mo K-alpha (0.71073 A)",
                           " ** and f', f'' as 0, for the type without a DISP card: O"}));
  for (const std::string& given : {"CELL 0.71073 7.716 8.6638 10.8118 90 102.982 90\n" + cards + "UNIT 24 44 22\n",
                                   "CELL 1.0 7.716 8.6638 10.8118 90 102.982 90\n" + cards +
                                       "DISP C 0.00743 0.00347 26.07\nDISP O 0.02266 0.01279 83.89\nUNIT 24 44 22\n"}) {
    ASSERT_TRUE(run_phase1(given + "TREF\nHKLF 4\n"));
    EXPECT_TRUE(warning().empty()) << given;
  }
}

}  // namespace
}  // namespace orvex::core_test
