// The MERAK binary files and their converters, checked against the generated sucrose CAD4 file with
// profiles (what each measurement was made of), against SCANRED's own reader of the raw file, and against
// hand-worked lines of MERAK.MASTER.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "orvex/reduction/merak.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "reduction_fixture.hpp"
#include "scanred/scanred.hpp"
#include "xtalmath/text.hpp"

namespace orvex::merak {
namespace {

namespace fs = std::filesystem;

// Copies the views that split_lines returns into strings, so the result stays valid when the text
// was a temporary, as in most calls below.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (std::string_view l : xtalmath::split_lines(text)) out.emplace_back(l);
  return out;
}

class MerakFiles : public ::testing::Test {
 protected:
  orvex_test::TempFolder tmp_;
  fs::path dir() const { return tmp_.path(); }
  Cad4Conversion convert(const std::string& text) {
    // The unnamed stream is closed at the end of the statement, before the converter opens the
    // file.
    std::ofstream(dir() / "in.dat", std::ios::binary) << text;
    return convert_cad4(dir() / "in.dat", dir() / "data_raw.merak", dir() / "cad4.omx");
  }
  std::vector<RawRecord> raw() const { return read_raw_records(orvex_test::read_file(dir() / "data_raw.merak")); }
};

TEST_F(MerakFiles, Cad4ProfilesBecomeRawRecordsThatScanredReads) {
  const cad4_data::Cad4File& f = reduction_test::sucrose_profile_file();
  const Cad4Conversion c = convert(f.text);
  ASSERT_TRUE(c.opened);
  ASSERT_EQ(c.converted, f.measurements.size());
  // Steps above 9999 counts do not fit their four columns: the file holds "****" there.
  std::size_t overflowing = 0;
  // Counts measurements with at least one step too large, not the steps themselves, because the
  // converter reports reflections.
  for (const cad4_data::Measurement& m : f.measurements)
    overflowing += std::any_of(m.profile.begin(), m.profile.end(), [](long n) { return n > 9999; });
  // Without an overflowing step in the generated file the sharing of counts below would go
  // untested.
  ASSERT_GT(overflowing, 0u);
  EXPECT_EQ(c.overflowed, overflowing);
  EXPECT_EQ(c.lines[0], "Reading CAD4 file : in.dat");
  char count[16];
  std::snprintf(count, sizeof count, "%6zu", c.converted);
  EXPECT_EQ(c.lines[1], std::string(count) + " reflections written to binary file data_raw.merak");
  const std::vector<RawRecord> records = raw();
  // Stops the test on a mismatch, since the loop indexes both lists with the same i.
  ASSERT_EQ(records.size(), f.measurements.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const cad4_data::Measurement& m = f.measurements[i];
    const RawRecord& r = records[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(r.number, m.role == cad4_data::Role::standard ? -m.sequence : m.sequence);
    EXPECT_EQ(r.h, m.h);
    EXPECT_EQ(r.k, m.k);
    EXPECT_EQ(r.l, m.l);
    // The file gives angles to three decimals, so rounding alone can move one by 0.0005.
    EXPECT_NEAR(r.angles[0], m.theta, 6e-4);
    EXPECT_NEAR(r.angles[3], m.kappa, 6e-4);
    const double speed = 20.1166 / std::abs(m.npi);
    EXPECT_NEAR(r.scan_speed, speed, 1e-5);
    EXPECT_NEAR(r.scan_width, (m.npi < 0 ? -1 : 1) * m.scan_width, 6e-4);
    EXPECT_NEAR(r.intensity, (m.p - 2.0 * (m.bl + m.br)) * 20.1166 / m.npi, 1e-3 * std::abs(r.intensity) + 1e-3);
    // The net count is P - 2 (BL + BR), so by counting statistics its variance is P + 4 (BL + BR):
    // the factor 2 enters squared. The speed then scales sigma.
    EXPECT_NEAR(r.sigma, std::sqrt(m.p + 4.0 * (m.bl + m.br)) * speed, 1e-3 * r.sigma);
    // Seconds in the CAD4 file become hours in the record. The tolerance is relative because the
    // record holds a float.
    EXPECT_NEAR(r.time, m.time / 3600.0, 1e-5 * r.time);
    // An overflowed step gets its share of the counts that the readable steps leave of BL + P + BR.
    long readable = 0, over = 0;
    // One statement feeds two sums: a step above 9999 adds one to over, any other adds its counts
    // to readable.
    for (long n : m.profile) (n > 9999 ? over : readable) += n > 9999 ? 1 : n;
    // lround rounds halves away from zero: 25001 counts left for two steps give 12500.5 each,
    // hence 12501. With nothing overflowed the share stays 0 and the division is not made.
    const long share = over ? std::lround(double(m.bl + m.p + m.br - readable) / double(over)) : 0;
    for (std::size_t s = 0; s < 96; ++s) ASSERT_EQ(r.counts[s], m.profile[s] > 9999 ? share : m.profile[s]) << s;
  }
  // The orientation file: the mean K-alpha wavelength and the matrix of the orientation records.
  const std::vector<std::string> omx = lines_of(orvex_test::read_file(dir() / "cad4.omx"));
  ASSERT_EQ(omx.size(), 5u);
  // K-alpha1 counts twice as it is twice as strong as K-alpha2: for Mo, (2 x 0.709300 + 0.713590)
  // / 3 = 0.71073.
  EXPECT_NEAR(std::stod(omx[0]), (2 * f.lambda1 + f.lambda2) / 3, 1e-5);
  EXPECT_EQ(omx[0].size(), 10u);
  for (int row = 0; row < 3; ++row) {
    std::istringstream in(omx[static_cast<std::size_t>(row + 1)]);
    for (int col = 0; col < 3; ++col) {
      double v = 0;
      in >> v;
      EXPECT_NEAR(v, xtalmath::el(f.ub, row + 1, col + 1), 1e-6);
    }
  }
  EXPECT_TRUE(omx[4].empty());
  // SCANRED, the next program of the chain, reads the same records.
  const std::vector<scanred::ProfileRecord> scanned = scanred::read_profile_file(dir() / "data_raw.merak");
  ASSERT_EQ(scanned.size(), records.size());
  // A sample of every 37th record is enough here, as the full contents were compared above.
  for (std::size_t i = 0; i < records.size(); i += 37) {
    EXPECT_EQ(scanned[i].serial, records[i].number);
    EXPECT_EQ(scanned[i].counts, records[i].counts);
    EXPECT_FLOAT_EQ(scanned[i].scan_speed, records[i].scan_speed);
    EXPECT_FLOAT_EQ(scanned[i].exposure, records[i].time);
  }
}

// One reflection written by hand: BL 100, P 5000, BR 120, steps of 50 counts.
std::string one_reflection(const std::string& step, int npi, const std::string& theta = "   9.000",
                           const std::string& flag = " ", const std::string& psi = "   0.00",
                           const std::string& sign = "  0") {
  // Records 31 and 32 carry the orientation matrix, here 0.1 on the diagonal, then the two
  // wavelengths. Columns are fixed, so the last two numbers of record 32 touch.
  std::string t =
      "  31   0.100000 0.000000 0.000000   0.000000 0.100000 0.000000\n"
      "  32   0.000000 0.000000 0.100000   0.709300 0.71359016.670000\n";
  char buf[100];
  // Record 1 of reflection number 7 with indices 1 2 3: flag, psi, NPI, then BL, P and BR. The
  // flag "I" marks a standard.
  std::snprintf(buf, sizeof buf, "   1     7    1    2    3 %s*    %s%4d   100   5000   120\n", flag.c_str(),
                psi.c_str(), npi);
  t += buf;
  // Record 2: four angles from theta to kappa, the scan width 1.234, the time in seconds and the
  // sign field.
  t += "   2     7" + theta + "   10.000   20.000   30.000  1.234   7200" + sign + "\n";
  // Eight records of four groups of three steps make the 96 steps of the profile.
  for (int r = 3; r <= 10; ++r) {
    std::snprintf(buf, sizeof buf, "%4d     7", r);
    std::string line = buf;
    for (int g = 0; g < 4; ++g) line += " " + step + step + step;
    t += line + "\n";
  }
  return t;
}

TEST_F(MerakFiles, OverflowedStepsShareTheTotalCount) {
  // Steps of 50 except one "****": it gets BL + P + BR less the 95 readable steps.
  std::string text = one_reflection("  50", 1);
  // Records 3 and 4 hold 2 x 12 = 24 steps, so the first step of record 5 has index 24. The search
  // starts at its reflection number to pass over the earlier steps.
  const std::size_t at = text.find("   5     7");
  text.replace(text.find("  50", at + 9), 4, "****");
  Cad4Conversion c = convert(text);
  ASSERT_EQ(c.converted, 1u);
  EXPECT_EQ(c.overflowed, 1u);
  EXPECT_EQ(c.lines[2], "     1 reflections had overflowing bins");
  std::vector<RawRecord> r = raw();
  ASSERT_EQ(r.size(), 1u);
  // 5220 - 4750 = 470 counts go to the one unreadable step, which brings the profile's sum back to
  // BL + P + BR.
  EXPECT_EQ(r[0].counts[24], 100 + 5000 + 120 - 95 * 50);
  EXPECT_EQ(std::accumulate(r[0].counts.begin(), r[0].counts.end(), 0), 5220);
  // Every step overflowed: each gets an equal share, 5220 / 96 = 54.375 -> 54.
  c = convert(one_reflection("****", 1));
  r = raw();
  // Rounding each share means the sum need not be kept: 96 x 54 = 5184, 36 counts short of 5220.
  EXPECT_EQ(r[0].counts[0], 54);
  EXPECT_EQ(r[0].counts[95], 54);
}

TEST_F(MerakFiles, SpecialReflections) {
  // Measured with the attenuator: positive speed, negative scan width.
  convert(one_reflection("  50", -2));
  std::vector<RawRecord> r = raw();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NEAR(r[0].scan_speed, 20.1166 / 2, 1e-5);
  EXPECT_NEAR(r[0].scan_width, -1.234, 1e-6);
  // Net counts 5000 - 440 = 4560 times the speed 10.0583 give about 45865.8.
  EXPECT_NEAR(r[0].intensity, (5000 - 2 * 220) * (20.1166 / 2), 1e-2);
  // The square root of 5880 is 76.68, times 10.0583 about 771.3.
  EXPECT_NEAR(r[0].sigma, std::sqrt(5000 + 4 * 220.0) * (20.1166 / 2), 1e-3);
  // A standard gets a negative number; negative theta reverses the profile and, with psi and a negative
  // sign field, the indices.
  std::string text = one_reflection("  50", 1, "  -9.000", "I", "  10.00", " -1");
  const std::size_t at = text.find("   3     7");
  text.replace(at + 11, 4, "  11");  // step 1 holds 11
  convert(text);
  r = raw();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].number, -7);
  // Step i of the file lands at 95 - i, so the first step, made different from the rest, must come
  // out last.
  EXPECT_EQ(r[0].counts[95], 11);
  EXPECT_EQ(r[0].counts[0], 50);
  EXPECT_EQ(r[0].h, -1);
  EXPECT_EQ(r[0].l, -3);
  // 7200 seconds are 2 hours.
  EXPECT_NEAR(r[0].time, 2.0f, 1e-6);
}

TEST_F(MerakFiles, FilesWithoutProfilesWriteNothing) {
  const Cad4Conversion c = convert(reduction_test::sucrose_file().text);
  EXPECT_EQ(c.converted, 0u);
  EXPECT_EQ(c.lines[1], "No output file written - no profiles in CAD4 file");
  // The folder is new for this test, so no file from an earlier conversion can be lying there.
  EXPECT_FALSE(fs::exists(dir() / "data_raw.merak"));
  // The orientation records do not depend on profiles, so cad4.omx is written even when the raw
  // file is not.
  EXPECT_TRUE(c.orientation_written);
  EXPECT_FALSE(convert_cad4(dir() / "missing.dat", dir() / "data_raw.merak", dir() / "cad4.omx").opened);
  // NPI 0 and a step that is no number are left out and counted.
  std::string text = one_reflection("  x5", 1);
  // The bad step text stands in all 96 places, yet the count is 1: it is reflections that are
  // skipped, not steps.
  EXPECT_EQ(convert(text).skipped, 1u);
  // The scan speed is a constant over |NPI|, so NPI 0 has no speed.
  EXPECT_EQ(convert(one_reflection("  50", 0)).skipped, 1u);
  EXPECT_FALSE(fs::exists(dir() / "data_raw.merak"));
}

TEST_F(MerakFiles, ReducedRecordsBecomeShelxLines) {
  std::vector<ReducedRecord> in(2);
  // Ten items to a record: number, h, k, l, four angles, intensity, sigma. The second record has a
  // standard's negative number.
  in[0] = {1, 1, 2, -3, {1, 2, 3, 4}, 1234.56f, 12.3f};
  in[1] = {-2, 0, 0, 4, {}, 99999.0f, 100.0f};
  std::string bytes;
  for (const ReducedRecord& r : in) bytes += reduced_record_bytes(r);
  const std::vector<ReducedRecord> back = read_reduced_records(bytes);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].number, -2);
  // Indices take four columns each, intensity and sigma eight. 99999.00 fills its eight, so it
  // touches the index 4 and reads as 499999.00. The standard is written like any other reflection,
  // and a line of zero indices ends the list.
  EXPECT_EQ(shelx_text(back),
            "   1   2  -3 1234.56   12.30   1\n"
            "   0   0   499999.00  100.00   1\n"
            "   0   0   0    0.00    0.00\n");
  // Even an empty list gets the closing line.
  EXPECT_EQ(shelx_text({}), "   0   0   0    0.00    0.00\n");
  // SCANRED's corrected records carry an eleventh item, which is not read.
  scanred::ProfileRecord p;
  p.serial = 5, p.h = 1, p.k = 1, p.l = 1;
  const std::vector<ReducedRecord> scanred_out = read_reduced_records(scanred::corrected_record_bytes(p, 10.5f, 2.5f));
  ASSERT_EQ(scanred_out.size(), 1u);
  EXPECT_FLOAT_EQ(scanred_out[0].intensity, 10.5f);
  EXPECT_FLOAT_EQ(scanred_out[0].sigma, 2.5f);
  // Damaged files.
  for (const std::string& bad : {bytes.substr(0, bytes.size() - 1), bytes.substr(0, 3), std::string(8, '\0') + "x"})
    EXPECT_THROW(read_reduced_records(bad), RecordError);
  std::string unmatched = bytes;
  // The last four bytes close the final record with its length, which must agree with the length
  // that opens it.
  unmatched[unmatched.size() - 4] = 9;
  EXPECT_THROW(read_reduced_records(unmatched), RecordError);
  // Well-formed reduced records are refused as raw ones: they lack the 96 steps and so have
  // another length.
  EXPECT_THROW(read_raw_records(bytes), RecordError);
}

TEST_F(MerakFiles, ReducedFilesAreListedInOrder) {
  EXPECT_TRUE(reduced_files_present(dir()).empty());
  // Created in the opposite order to the expected list, so the order cannot come from creation.
  // Both files are empty: being there is enough.
  std::ofstream(dir() / "mucorr_hkl.merak") << "";
  std::ofstream(dir() / "data_hkl.merak") << "";
  EXPECT_EQ(reduced_files_present(dir()), (std::vector<std::string>{"data_hkl.merak", "mucorr_hkl.merak"}));
}

// ---- MERAK.MASTER ----

MasterSetup sucrose_setup() {
  MasterSetup s = read_instruction_cards(lines_of(orvex_test::read_file(orvex_test::structure_file("sucrose", "res"))));
  return s;
}

// Values that can be recognised again in the sections below: mu 0.0123 is printed as 0.012, the
// radius and the two sizes as 0.150, 0.100 and 0.300.
CrystalFacts facts() {
  CrystalFacts c;
  c.mu = 0.0123;
  c.space_group = "P 21";
  c.point_group = "2";
  c.mean_radius = 0.15, c.min_size = 0.1, c.max_size = 0.3;
  return c;
}

TEST(MerakMaster, InstructionCardsOfSucrose) {
  const MasterSetup s = sucrose_setup();
  EXPECT_NEAR(s.wavelength, 0.71073, 1e-6);
  EXPECT_NEAR(s.cell.a(), 7.7160, 1e-6);
  EXPECT_NEAR(s.cell.beta(), 102.982, 1e-6);
  EXPECT_NEAR(s.z, 2, 1e-9);
  EXPECT_EQ(s.symbols[0], "C ");
  EXPECT_EQ(s.symbols[1], "H ");
  EXPECT_EQ(s.symbols[2], "O ");
  // The cell's contents, not the molecule's: Z = 2 times C12H22O11 gives 24, 44 and 22.
  EXPECT_NEAR(s.units[0], 24, 1e-9);
  EXPECT_NEAR(s.units[1], 44, 1e-9);
  EXPECT_NEAR(s.units[2], 22, 1e-9);
  // A CELL card with six numbers is ignored; long and short SFAC fields.
  const MasterSetup t = read_instruction_cards({"TITL  x  ", "CELL 0.71 1 2 3 90 90", "SFAC CL N"});
  EXPECT_EQ(t.title, "x");
  // A full card has seven numbers, the wavelength and six cell constants; with one missing, the
  // cell counts as not read.
  EXPECT_FALSE(t.cell_read);
  EXPECT_EQ(t.symbols[0], "CL");
  EXPECT_EQ(t.symbols[1], "N ");
}

// SFAC and UNIT cards over three lines and more are read whole: every symbol and every count, worked out
// by hand (a line that begins in column 1 after the first continuation line is a card of its own).
TEST(MerakMaster, CardsContinuedOverThreeLines) {
  struct Case {
    std::vector<std::string> cards;
    std::vector<std::string> symbols;
    std::vector<double> units;
  };
  // In the third case "O =" and "20 =" begin in column 1 but are first continuation lines, so they
  // are taken. "REM x" is a later one in column 1 and ends the SFAC card despite the "=" before
  // it. UNIT may list more counts than there are symbols.
  const Case cases[] = {
      {{"SFAC C H O", "UNIT 24 =", " 44 =", " 22"}, {"C ", "H ", "O "}, {24, 44, 22}},
      {{"SFAC C =", " H N =", "\tO S", "UNIT 24 44 =", " 8 =", " 4 2"},
       {"C ", "H ", "N ", "O ", "S "},
       {24, 44, 8, 4, 2}},
      {{"SFAC C H =", "O =", "REM x", "UNIT 10 =", "20 =", " 30 =", "  40"}, {"C ", "H ", "O "}, {10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = {"TITL x", "CELL 0.71073 10 11 12 90 100 90", "ZERR 1 0 0 0 0 0 0"};
    lines.insert(lines.end(), c.cards.begin(), c.cards.end());
    lines.push_back("HKLF 4");
    const MasterSetup s = read_instruction_cards(lines);
    SCOPED_TRACE(c.cards.front());
    // Goes over ten places, past the end of the expected lists, so that a stray symbol or count is
    // noticed: unused places hold two blanks and 0.
    for (std::size_t i = 0; i < 10; ++i) {
      EXPECT_EQ(s.symbols[i], i < c.symbols.size() ? c.symbols[i] : "  ") << i;
      EXPECT_EQ(s.units[i], i < c.units.size() ? c.units[i] : 0.0) << i;
    }
  }
}

TEST(MerakMaster, RadiationAndNumberLayouts) {
  struct Case {
    double lambda;
    const char* name;
  };
  for (const Case& c : {Case{0.71073, "MO"}, Case{1.5418, "CU"}, Case{0.5609, "AG"}, Case{0.7008, "MO"}})
    EXPECT_EQ(radiation(c.lambda), c.name) << c.lambda;
  // 0.7007 is refused while 0.7008 above still counts as Mo, which pins the lower limit of that
  // range between the two.
  for (double bad : {1.5610, 0.7007, 0.0}) EXPECT_THROW(radiation(bad), SetupError) << bad;
  MasterSetup s = sucrose_setup();
  s.ub = {1.234567, 0, 0, 0, -0.01, 0, 0, 0, 1};
  const std::vector<std::string> peak = lines_of(peakscan_section(s));
  ASSERT_EQ(peak.size(), 21u);
  EXPECT_EQ(peak[0], "MODULE PEAKSCAN");
  EXPECT_EQ(peak[2], xtalmath::padded("data_raw.merak", 80));
  EXPECT_EQ(peak[6], "MO");
  EXPECT_EQ(peak[7], "  ");
  EXPECT_EQ(peak[13], "    -10000     10000 -100000.0  100000.0");
  EXPECT_EQ(peak[15], "    0.0833");
  EXPECT_EQ(lines_of(driftfit_section(s)).size(), 12u);
  const std::vector<std::string> uni = lines_of(unimerge_section(s, facts(), {"HKL,H+K=2N", "0K0,K=2N"}));
  EXPECT_EQ(uni[5], "         2");
  EXPECT_EQ(uni[6], xtalmath::padded("HKL,H+K=2N", 20));
  EXPECT_EQ(uni[8], "2     ");
  // The orientation rows in exponent form: 1.234567 is "  0.1234567E+01".
  const std::size_t m = 16;
  EXPECT_EQ(uni[m], "  0.1234567E+01  0.0000000E+00  0.0000000E+00");
  // The mantissa lies between 0.1 and 1, so -0.01 is written as -0.1 times ten to the power -1.
  EXPECT_EQ(uni[m + 1], "  0.0000000E+00 -0.1000000E-01  0.0000000E+00");
  EXPECT_EQ(uni[m + 3], "   0.71073     0.012     0.150     0.100     0.300     0.010     1.000  0.50E-15");
  EXPECT_EQ(uni[m + 4], "     3.000 0.100E+11     0.000     9.000     0.500     1.500         0         1");
  EXPECT_EQ(uni.size(), m + 11);
  const std::vector<std::string> fw = lines_of(fwpost_section(s, facts()));
  ASSERT_EQ(fw.size(), 11u);
  EXPECT_EQ(fw[5], "P");
  CrystalFacts none = facts();
  none.point_group.clear();
  EXPECT_THROW(unimerge_section(s, none, {}), SetupError);
  none = facts();
  // A blank space group is refused as well as an empty string would be expected to show: the text
  // is not empty, yet names nothing.
  none.space_group = " ";
  EXPECT_THROW(fwpost_section(s, none), SetupError);
}

TEST(MerakMaster, MucorrSectionFromFaces) {
  MasterSetup s = sucrose_setup();
  // Keywords are read in either case. The face with "x" for an index and the one cut short are
  // dropped, which leaves two.
  const Faces faces = read_faces({"ABSC 0.25", "FACE 1 0 0 0.12", "face -1 0 0 0.12", "FACE 0 1 x 0.2", "FACE 0 1"});
  ASSERT_EQ(faces.faces.size(), 2u);
  EXPECT_NEAR(faces.mu, 0.25, 1e-12);
  const std::vector<std::string> mu = lines_of(mucorr_section(s, facts(), faces, "12:00:00", "13/12/2026"));
  ASSERT_EQ(mu.size(), 130u);
  EXPECT_EQ(mu[2], "12:00:00");
  EXPECT_EQ(mu[8], "MOKA");
  EXPECT_EQ(mu[10], xtalmath::padded("C H O", 20));
  EXPECT_EQ(mu[10].size(), 20u);
  // Counts for one molecule: 24, 44 and 22 divided by Z = 2.
  EXPECT_EQ(mu[12].substr(0, 21), "  12.00  22.00  11.00");
  // The absorption coefficient comes from the ABSC card, 0.25, not from the crystal facts, 0.0123.
  EXPECT_EQ(mu[13], "   0.25000");
  EXPECT_EQ(mu[14], "     1.000     0.000     0.000   0.12000");
  EXPECT_TRUE(mu[15].empty());
  EXPECT_EQ(mu[114], "    8    8    8");
  EXPECT_EQ(mu[115], "  1.00  0.00  0.00");
  EXPECT_EQ(mu[129], std::string(50, '0'));
  // Without faces there is no crystal shape to correct for, so the section is refused.
  EXPECT_THROW(mucorr_section(s, facts(), Faces{}, "", ""), SetupError);
  // The whole file: PEAKSCAN fails first on a wavelength of no standard radiation.
  s.wavelength = 1.5610;
  // Caught by hand because the message matters, not just the type: it shows which check stopped
  // the job. FAIL is reached if nothing is thrown.
  try {
    master_text(s, facts(), faces, {}, "", "");
    FAIL();
  } catch (const SetupError& e) {
    EXPECT_STREQ(e.what(), "Non-standard wavelength");
  }
}

TEST(MerakMaster, ConditionFileRoundTrip) {
  std::array<int, 38> flags{};
  // Flags count from zero and condition codes from one: flag 31 writes the 0K0 line, which SCANRED
  // reads back as code 32.
  flags[0] = flags[31] = flags[37] = 1;
  const std::string text = condition_file_text(flags);
  EXPECT_EQ(text, xtalmath::padded("HKL,H+K=2N", 20) + "\n" + xtalmath::padded("0K0,K=2N", 20) + "\n" +
                      xtalmath::padded("000L,L=6N", 20) + "\n");
  const std::vector<std::string> back = read_condition_lines(lines_of(text));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1], xtalmath::padded("0K0,K=2N", 20));
  // SCANRED reads the same file by its first 18 characters.
  EXPECT_EQ(scanred::condition_code(back[1].substr(0, 18)), 32);
  // Conditions typed in lower case come back in capitals and padded to 20 columns.
  EXPECT_EQ(read_condition_lines({"hkl,h+k=2n"})[0], xtalmath::padded("HKL,H+K=2N", 20));
}

}  // namespace
}  // namespace orvex::merak
