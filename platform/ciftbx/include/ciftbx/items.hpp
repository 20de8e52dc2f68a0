// ciftbx items: the values of a CIF's data items in file order, read as CIF 1.1 reads them (a value on a
// line of its own, quoted or in a text field, the packets of a loop), for readers that take a few items
// from a file that another program or a text editor wrote. Unlike the toolbox, which refuses a file with a
// syntax error whole, the scan reads past a fault and gives what the file holds: a string whose closing
// quote is missing ends with its line, a data name without a value gives none, a loop whose last packet is
// short gives the values it has.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ciftbx {

struct ItemValue {
  std::string_view name;  // as written
  std::string_view raw;   // the value token as written: quotes kept, a text field with its semicolons
  long line = 0;          // of the value (a text field's opening line)
  int loop = 0;           // 0 for a single item, else the loop's number in the file, from 1
  std::size_t row = 0;    // the packet of the value in its loop, from 0
};

// Calls `visit` for every value of `text` in file order (a loop's values packet by packet); the scan stops
// when `visit` returns false. The views live as long as `text`.
void scan_items(std::string_view text, const std::function<bool(const ItemValue&)>& visit);

// A value as a line of text: without its quotes, a text field's lines joined by one blank, and trimmed;
// empty for the nulls "?" and "." (not quoted), which state that the value is not known.
std::string item_text(std::string_view raw);

}  // namespace ciftbx
