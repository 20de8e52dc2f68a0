// The space-group chooser: every entry of SPACEGROUP_TABLE with its CSD and ICSD counts.
#include "orvex/model/spacegroup_chooser.hpp"
#include "orvex/model/spacegroups.hpp"

#include "dlgkit/dlgkit.hpp"
#include "fortio/edit.hpp"
#include "orvex/core/sg_frequencies.hpp"
#include "orvex/core/system_utils.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace orvex {

namespace {

// One 40-column list line: the number in columns 2-4, the symbol in 6-16, the CSD and ICSD counts
// as I6 in 20-25 and 26-31. A count the frequency file does not give stays blank: a 0 or a -1
// there would read as a real count.
std::string chooser_line(const SpaceGroupEntry& e) {
  std::string line = " ";
  fortio::append(line, fortio::I(3), e.number);
  line += ' ';
  // The table holds the symbol trimmed; as the 11-character field of the file it is left-justified
  // (A11 would right-justify a shorter text).
  const std::string symbol = xtalmath::padded(e.symbol, 11);
  fortio::append(line, fortio::A(11), symbol);
  line.append(3, ' ');
  int csd = 0, icsd = 0;
  GETSGDBENTRIES(e.number, csd, icsd);
  for (const int count : {csd, icsd}) {
    if (count < 0)
      line.append(6, ' ');
    else
      fortio::append(line, fortio::I(6), count);
  }
  line.resize(40, ' ');
  return line;
}

// The list's columns only line up in a fixed-pitch face. Where "Courier New" itself is missing
// (most Linux systems) its metric twin, or failing that any installed fixed-pitch face, stands in.
void list_font() {
  for (const char* face : {"Courier New", "Liberation Mono", "DejaVu Sans Mono"})
    if (ISFONTPRESENT(face) == 1) {
      dlgkit::OVXFONTNAMEW(face);
      return;
    }
}

}  // namespace

void GETSPACEGROUPNAME(std::string& symbol) {
  symbol = "unknown";
  const SpaceGroupTable& table = SPACEGROUP_TABLE;
  std::vector<std::string> lines;
  lines.reserve(table.entries.size());
  for (const SpaceGroupEntry& e : table.entries) lines.push_back(chooser_line(e));
  int n = static_cast<int>(lines.size());
  int selected = 0;

  dlgkit::OVXOPENDIALOGBOXW("Select Space Group");
  dlgkit::OVXTEXTW("This dialog box gives the space group number, Hermann-Mauguin");
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXTEXTW("symbol and number of occurrences in CSD and ICSD databases");
  dlgkit::OVXNEWLINEW();
  list_font();
  dlgkit::OVXCENTERW();
  // 31 columns, one more than the 30 the window was first drawn with: the ICSD count ends in column
  // 31, and a box one column short showed 2866 as "286".
  dlgkit::OVXLISTBOXW(31, 20, lines, n, selected);
  dlgkit::OVXDEFAULTFONTW();
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, ctl);

  // Closing code 1 is OK; Cancel (2) and the close box (0) leave "unknown".
  if (result != 1 || selected < 1 || selected > n) return;
  // A name with an alternative ("P2=P121") is handed back as its first name alone: the callers
  // put the answer into a space-group field that is looked up again, and the lookup knows each
  // name on its own, not the pair.
  const std::string& name = table.entries[static_cast<std::size_t>(selected - 1)].symbol;
  symbol = name.substr(0, std::min<std::size_t>(11, name.find('=')));
}

}  // namespace orvex
