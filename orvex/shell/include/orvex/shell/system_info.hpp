// The sheet "Orvex System Information & Applications" (File > SYSTEM > "&Applications", tool-bar button
// 15): facts about the system and the program, and the paths of the outside programs and system commands.
#pragma once

#include <string>
#include <vector>

namespace orvex {

// The sheet: an information page and four pages of program paths, each with a "&Browse..." button. OK
// takes the paths into EXTERNAL_PROGRAM_TABLE, writes orvex.ini and recomputes the grey controls;
// Cancel or the close box leaves the table as it was.
void DISPLAYSYSTEMAPPLICATIONS();

// The pages; each returns the result of its closing call.
int F_SYSPAGE1();
int F_SYSPAGE2();
int F_SYSPAGE3();
int F_SYSPAGE4();
int F_SYSPAGE5();
// After a browse: the path fields redrawn. 2.
int F_BROWSE();

// The rows of the information page as label and value, in order (the "Disk" rows only when the disk of
// the structure folder could be examined).
struct InfoRow {
  std::string box;
  std::string label;
  std::string value;
};
std::vector<InfoRow> system_information();

}  // namespace orvex
