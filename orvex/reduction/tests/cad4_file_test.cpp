// The CAD4 data file reader: the three alignments, blank records, and damaged files refused with their line.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <variant>

#include "reduction_fixture.hpp"

namespace orvex::xcad4 {
namespace {

using reduction_test::read_text;
using reduction_test::sucrose_file;

// Returns copies in record order, leaving out the other record kinds, so entry i can be compared
// with measurement i of the generated file. Because they are copies, callers may pass the
// temporary that read_text returns.
std::vector<Cad4Reflection> reflections(const Cad4Data& data) {
  std::vector<Cad4Reflection> out;
  for (const Cad4Record& r : data.records)
    if (const auto* m = std::get_if<Cad4Reflection>(&r)) out.push_back(*m);
  return out;
}

// The n-th line (1-based) of a text, and the text with that line replaced.
std::string replace_line(const std::string& text, int n, const std::string& line) {
  // Line n must exist and end in a newline. When find comes up empty, npos + 1 wraps to 0 and the
  // walk restarts at the first line. The old newline is kept by substr(end), so the new line is
  // passed without one.
  std::size_t at = 0;
  for (int i = 1; i < n; ++i) at = text.find('\n', at) + 1;
  const std::size_t end = text.find('\n', at);
  return text.substr(0, at) + line + text.substr(end);
}
std::string line_of(const std::string& text, int n) {
  // Returns the line without its newline. On a last line that lacks one, the count is npos - at,
  // which substr cuts down to what is left.
  std::size_t at = 0;
  for (int i = 1; i < n; ++i) at = text.find('\n', at) + 1;
  return text.substr(at, text.find('\n', at) - at);
}
// The line of the first reflection record of a measurement (records after the header: 2 per measurement).
int first_reflection_line(const std::string& text) {
  // Tests the first four columns of each line for a right-justified 1. The text must end in a
  // newline: at then reaches text.size() and the loop stops. Without it, npos + 1 is 0 and the
  // search would start over endlessly.
  int n = 1;
  for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1, ++n)
    if (text.compare(at, 4, "   1") == 0) return n;
  return -1;
}

TEST(Cad4File, EveryMeasurementIsReadWithItsCountsAndAngles) {
  const cad4_data::Cad4File& file = sucrose_file();
  const Cad4Data data = read_text(file.text);
  EXPECT_EQ(data.alignment, Alignment::standard);
  const auto read = reflections(data);
  // Fatal on purpose: the loop below indexes both lists with one i, so unequal sizes must end the
  // test here.
  ASSERT_EQ(read.size(), file.measurements.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    const cad4_data::Measurement& m = file.measurements[i];
    EXPECT_EQ(read[i].h, m.h);
    EXPECT_EQ(read[i].l, m.l);
    // Compares two truth values, so it fails both for a standard read without the 'I' and for an
    // ordinary reflection read with it.
    EXPECT_EQ(read[i].standard == 'I', m.role == cad4_data::Role::standard);
    EXPECT_EQ(read[i].npi, m.npi);
    EXPECT_EQ(read[i].p, m.p);
    EXPECT_EQ(read[i].br, m.br);
    // The tolerances are half a unit of the last decimal compared: the second for psi, the third
    // for theta and kappa.
    EXPECT_NEAR(read[i].psi, m.psi, 0.005);
    EXPECT_NEAR(read[i].theta, m.theta, 0.0005);
    EXPECT_NEAR(read[i].kappa, m.kappa, 0.0005);
    EXPECT_EQ(read[i].time, m.time);
  }
  // The first two count records, while standards takes the number held inside the standards list.
  // The two orientation lines of the file come back as one Cad4Orientation, hence the single
  // orientation expected below.
  int orientations = 0, shells = 0, standards = 0;
  for (const Cad4Record& r : data.records) {
    if (const auto* o = std::get_if<Cad4Orientation>(&r)) {
      ++orientations;
      // UB(2,3) is the last field of orientation record 1 and the attenuator factor the last of
      // record 2, so these two checks reach the end of both lines.
      EXPECT_NEAR(xtalmath::el(o->ub, 2, 3), xtalmath::el(file.ub, 2, 3), 5e-7);
      EXPECT_NEAR(o->attenuator, 16.67, 1e-6);
    }
    if (const auto* s = std::get_if<Cad4Shell>(&r)) {
      ++shells;
      EXPECT_EQ(s->scan_mode(), 2);
    }
    if (const auto* s = std::get_if<Cad4StandardsList>(&r)) standards = s->intensity_controls;
  }
  EXPECT_EQ(orientations, 1);
  EXPECT_EQ(shells, 1);
  EXPECT_EQ(standards, 3);
}

TEST(Cad4File, ShiftedRecordsAndBlankRecordsReadAsTheStandardFile) {
  const cad4_data::Source& source = reduction_test::sucrose_source();
  const auto standard = reflections(read_text(sucrose_file().text));
  for (auto alignment : {cad4_data::Alignment::left, cad4_data::Alignment::right}) {
    cad4_data::Options o;
    o.alignment = alignment;
    const Cad4Data shifted = read_text(cad4_data::make_cad4_file(source, o).text);
    // The generator and the reader each have their own Alignment type, so the value is translated
    // before it is compared.
    EXPECT_EQ(shifted.alignment, alignment == cad4_data::Alignment::left ? Alignment::left : Alignment::right);
    const auto read = reflections(shifted);
    ASSERT_EQ(read.size(), standard.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i].p, standard[i].p);
      EXPECT_EQ(read[i].l, standard[i].l);
      EXPECT_EQ(read[i].time, standard[i].time);
    }
  }
  // Blank records, and records blank in columns 2-8, anywhere.
  std::string text = sucrose_file().text;
  const int at = first_reflection_line(text);
  // One line becomes four: an empty one, one of eight spaces, the reflection, and one of space,
  // tab and carriage return, closed by the newline replace_line keeps. The last stands between the
  // reflection and its angle record, which must still be paired.
  text = replace_line(text, at, "\n        \n" + line_of(text, at) + "\n \t\r");
  EXPECT_EQ(reflections(read_text(text)).size(), standard.size());
}

TEST(Cad4File, ProfileRecordsArePassedOver) {
  cad4_data::Options o;
  o.profiles = true;
  const cad4_data::Cad4File with = cad4_data::make_cad4_file(reduction_test::sucrose_source(), o);
  const auto standard = reflections(read_text(sucrose_file().text));
  const auto read = reflections(read_text(with.text));
  ASSERT_EQ(read.size(), standard.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].flag1, '*');
    EXPECT_EQ(read[i].p, standard[i].p);
    EXPECT_EQ(read[i].time, standard[i].time);
  }
  // The 96 steps of a profile hold the scan count.
  const cad4_data::Measurement& m = with.measurements[5];
  ASSERT_EQ(m.profile.size(), 96u);
  // The steps add up to the scan count with both backgrounds, bl + p + br, not to p alone. The 0L
  // start makes the sum a long.
  EXPECT_EQ(std::accumulate(m.profile.begin(), m.profile.end(), 0L), m.bl + m.p + m.br);
}

TEST(Cad4File, DamagedFilesAreRefusedWithTheirLine) {
  const std::string text = sucrose_file().text;
  const int at = first_reflection_line(text);
  const std::string reflection = line_of(text, at), angles = line_of(text, at + 1);
  // line is both where the replacement goes and the line the error must report; message need only
  // be a part of the error's text.
  struct Case {
    const char* what;
    int line;
    std::string replacement;
    std::string message;
  };
  const std::string orientation2 = line_of(text, at - 1);
  // Columns first..last of a record replaced by a right-justified text.
  auto put = [](const std::string& record, int first, int last, const std::string& field) {
    // Columns count from 1, both ends included: 11 to 18 with "nan" gives five spaces and nan, and
    // column 19 onwards stays in place. The field must fit the width, which is unsigned, and the
    // record must reach column last.
    const std::size_t width = static_cast<std::size_t>(last - first + 1);
    return record.substr(0, static_cast<std::size_t>(first - 1)) + std::string(width - field.size(), ' ') + field +
           record.substr(static_cast<std::size_t>(last));
  };
  // Some cases rest on column arithmetic. Two spaces inserted after column 35 move the text of
  // column 61 to column 63, so the message quotes substr(60). Theta "-1000361" has no decimal
  // point and is read in thousandths, giving -1000.36 in the message, whereas "-1234.5" is taken
  // as written. The singular matrix comes from zeroing columns 7-33, the whole third row.
  const Case cases[] = {
      {"letter in the scan count", at, reflection.substr(0, 51) + "x" + reflection.substr(52), "scan count"},
      // Numbers without a value, and numbers with which the monochromator, the polarisation and every
      // intensity after them would have none (NaN in the .st file, dreduc.cif and the listing).
      {"theta not a number", at + 1, put(angles, 11, 18, "nan"), "theta"},
      {"an infinite element of UB", at - 1, put(orientation2, 7, 15, "inf"), "UB row 3"},
      // A wavelength in the words of every reader of one; then what the monochromator reflects.
      {"lambda1 of 99 A", at - 1, put(orientation2, 36, 44, "99.000000"),
       "the wavelength 99 A on the lambda1 field of the orientation record 2 of sucrose.dat"},
      {"lambda2 of zero", at - 1, put(orientation2, 45, 53, "0.000000"),
       "the wavelength 0 A on the lambda2 field of the orientation record 2 of sucrose.dat"},
      {"lambda1 beyond the monochromator", at - 1, put(orientation2, 36, 44, "8.000000"),
       "lambda1 8 A is beyond 6.7 A, the longest wavelength the graphite monochromator reflects"},
      {"a negative attenuator factor", at - 1, put(orientation2, 54, 62, "-1.000000"),
       "attenuator factor -1 is negative"},
      // The attenuated reflections are multiplied by the factor: 0 would write the strongest as 0.
      {"an attenuator factor of 0", at - 1, put(orientation2, 54, 62, "0.000000"),
       "sucrose.dat, line " + std::to_string(at - 1) +
           ": orientation record 2: the attenuator factor is 0, and the reflections measured with the attenuator "
           "are multiplied by it"},
      // Orientation records cut short, or with fields moved out of their columns.
      {"orientation record 2 cut after K-alpha2", at - 1, orientation2.substr(0, 53),
       "orientation record 2: cut short, nothing in columns 54-62 (attenuator factor)"},
      {"orientation record 2 cut after UB row 3", at - 1, orientation2.substr(0, 33),
       "orientation record 2: cut short, nothing in columns 54-62 (attenuator factor)"},
      {"wavelength fields shifted two columns", at - 1, orientation2.substr(0, 35) + "  " + orientation2.substr(35),
       "orientation record 2: columns 63-80 hold \"" + orientation2.substr(60) +
           "\" after the attenuator factor (columns 54-62), the record's last field: its fields stand out of their "
           "columns"},
      {"orientation record 1 cut short", at - 2, line_of(text, at - 2).substr(0, 44),
       "orientation record 1: cut short, nothing in columns 54-62 (UB(2,3))"},
      {"an element of UB beyond any crystal", at - 1, put(orientation2, 16, 24, "-1234.5"),
       "orientation record 2: UB(3,2) = -1234.5 is beyond 100 1/A"},
      {"an element of UB in the first record beyond any crystal", at - 2, put(line_of(text, at - 2), 36, 44, "250."),
       "orientation record 1: UB(2,1) = 250 is beyond 100 1/A"},
      {"a singular orientation matrix", at - 1,
       put(put(put(orientation2, 7, 15, "0.000000"), 16, 24, "0.000000"), 25, 33, "0.000000"), "singular"},
      {"a negative scan count", at, put(reflection, 50, 56, "-5"), "scan count -5 is negative"},
      {"a negative background", at, put(reflection, 44, 49, "-1"), "left background -1 is negative"},
      // An index that the reflection file's four columns cannot hold.
      {"an index beyond four columns", at, put(reflection, 11, 15, "-1000"),
       "the index h = -1000 is beyond the four columns of a reflection file (-999 to 9999)"},
      {"an index of five digits", at, put(reflection, 21, 25, "10000"), "the index l = 10000 is beyond"},
      {"reflection record cut short", at, reflection.substr(0, 48), "cut short"},
      {"angle record cut short", at + 1, angles.substr(0, 30), "cut short"},
      {"theta beyond any Bragg angle", at + 1, put(angles, 11, 18, "-1000361"),
       "angle record: theta -1000.36 is not a Bragg angle (under 90 degrees)"},
      {"two points in theta", at + 1, angles.substr(0, 12) + "1.2.3" + angles.substr(17), "theta"},
      {"orientation record with a letter", at - 2,
       line_of(text, at - 2).substr(0, 8) + "q" + line_of(text, at - 2).substr(9), "UB row 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // Each case damages a fresh copy of the good text, so no two faults mix.
      read_text(replace_line(text, c.line, c.replacement));
      // Reached only when nothing was thrown. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "read without complaint";
    } catch (const Cad4ReadError& e) {
      EXPECT_EQ(e.line(), c.line);
      const std::string said = e.what(), line = std::to_string(c.line);
      // The message may name the line in either of two forms.
      EXPECT_TRUE(said.find("sucrose.dat, line " + line) != std::string::npos ||
                  said.find("sucrose.dat (line " + line + ")") != std::string::npos)
          << said;
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // A file without a shell record is not a CAD4 file; one that stops after a reflection record drops it.
  EXPECT_THROW(read_text("   1     1    1    0    0\n"), Cad4ReadError);
  // Ends the text just before the first angle record. The reflection line itself is whole, yet 0
  // are expected, since a reflection counts only together with its angles.
  const std::string cut = text.substr(0, text.find(angles));
  EXPECT_EQ(reflections(read_text(cut)).size(), 0u);
}

}  // namespace
}  // namespace orvex::xcad4
