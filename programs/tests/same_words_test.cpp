// xtalinfo and hkl on the same files, run as a user runs them from a shell: a CELL card that gives no cell
// or no wavelength, a reflection that no angle reaches, and a reflection file whose end record comes first
// are told in one message by both, naming the file and the line, and beginning with a capital.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvex_test/shell_run.hpp"
#include "orvex_test/temp_folder.hpp"

namespace {

struct Case {
  const char* what;
  std::string cell;         // the CELL card, line 2 of a.ins
  std::string reflections;  // a.hkl
  std::string said;         // by both programs
};

std::string record(int h, int k, int l) {
  char line[64];
  std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f\n", h, k, l, 100.0, 2.0);
  return line;
}

TEST(SameWords, XtalinfoAndHklTellTheCardAndTheFileAlike) {
  orvex_test::TempFolder dir("same-words");
  const std::string good = "CELL 0.71073 10 10 10 90 90 90";
  std::string data = record(1, 0, 0) + record(0, 1, 0) + record(1, 1, 0) + record(0, 0, 0);
  // The end record first, with the data after it: ten thousand records nobody reads.
  std::string leading = record(0, 0, 0);
  for (int i = 0; i < 10000; ++i) leading += record(i % 7 + 1, i % 5, i % 3);
  const Case cases[] = {
      // Neither X-rays nor neutrons of single-crystal work reach 11 A (1.1 mistyped).
      {"a wavelength of 11 A", "CELL 11 10 10 10 90 90 90", data,
       "The wavelength 11 A on the CELL card of a.ins (line 2) is beyond 10 A"},
      {"beta = 0", "CELL 0.71073 10 10 10 90 0 90", data,
       "The CELL card of a.ins (line 2) gives no cell (a cell angle outside 0 to 180 degrees: beta = 0)"},
      {"a card of cosines", "CELL 0.71073 10 10 10 0 -0.2245 0", data,
       "The CELL card of a.ins (line 2) gives no cell (cell angles given as cosines, not in degrees: alpha = 0)"},
      {"one cosine among degrees", "CELL 0.71073 10 10 10 90 0.5 90", data,
       "The CELL card of a.ins (line 2) gives no cell (a cell angle given as a cosine, not in degrees: beta = 0.5)"},
      // 13 0 0 of a 10 A cube has d = 0.7692 A; 4.5 A reaches down to d = 2.25 A.
      {"a reflection beyond the wavelength's reach", "CELL 4.5 10 10 10 90 90 90",
       record(1, 0, 0) + record(13, 0, 0) + record(0, 0, 0),
       "Check wavelength !! -  impossible theta for d  13   0   0 (a.hkl, line 2: d = 0.7692 A, less than half the "
       "wavelength 4.5 A of the CELL card, a.ins, line 2)"},
      {"the end record on line 1", good, leading, "line 1 is the end record 0 0 0, and 10000 lines follow it unread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("a.ins", "TITL x\n" + c.cell + "\nSFAC C\nUNIT 1\nC1 1 0.1 0.2 0.3 11 0.05\nEND\n");
    dir.write("a.hkl", c.reflections);
    const orvex_test::ShellRun xtalinfo = orvex_test::run_from_shell(XTALINFO_PROGRAM, {"a.ins", "a.hkl"}, dir.path());
    EXPECT_EQ(xtalinfo.status, 1) << xtalinfo.output;
    EXPECT_NE(xtalinfo.output.find(c.said), std::string::npos) << xtalinfo.output;
    const orvex_test::ShellRun hkl = orvex_test::run_from_shell(HKL_PROGRAM, {"a.hkl", "a.ins", "-auto"}, dir.path());
    EXPECT_FALSE(hkl.hung);
    EXPECT_EQ(hkl.status, 1) << hkl.output;
    EXPECT_NE(hkl.output.find(c.said), std::string::npos) << hkl.output;
  }
}

}  // namespace
