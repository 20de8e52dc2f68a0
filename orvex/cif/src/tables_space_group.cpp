// The space-group symbol of the crystal-data table for a CIF that names its group by the Hall symbol
// and the number alone, as refinement programs of today write it.
#include "orvex/cif/tables_writer.hpp"

#include "orvex/model/spacegroups.hpp"
#include "symkit/group.hpp"
#include "xtalmath/text.hpp"

#include <charconv>
#include <initializer_list>

namespace orvex::cif_tables {

namespace {

constexpr const char* hm_names[] = {"_symmetry_space_group_name_H-M", "_space_group_name_H-M_alt"};

bool unknown(const TablesItem* item) {
  if (!item) return true;
  const std::string_view v = xtalmath::trim(item->value);
  return item->text_field || v.empty() || v == "?" || v == ".";
}

// The first of the names the block holds a value for, "" when none.
std::string value_of(const TablesCif& cif, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const TablesItem* item = cif.find(name);
    if (!unknown(item)) return std::string(xtalmath::trim(item->value));
  }
  return {};
}

}  // namespace

std::string hm_symbol_of_hall(std::string_view hall, std::string_view number) {
  symkit::Group group;
  if (group.set_hall(hall) != 0) return {};
  const std::string table_hall = group.table_hall();
  if (table_hall.empty()) return {};
  for (const SpaceGroupEntry& e : SPACEGROUP_TABLE.entries) {
    if (e.hall != table_hall) continue;
    // A number that names another group makes the block contradict itself: no symbol is made up for it.
    int n = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    if (!number.empty() && (ec != std::errc() || end != number.data() + number.size() || n != e.number)) return {};
    return e.second_symbol;
  }
  return {};
}

void complete_space_group_symbol(TablesCif& cif) {
  if (!unknown(cif.find(hm_names[0])) || !unknown(cif.find(hm_names[1]))) return;
  const std::string hall = value_of(cif, {"_space_group_name_Hall", "_symmetry_space_group_name_Hall"});
  if (hall.empty()) return;
  const std::string symbol =
      hm_symbol_of_hall(hall, value_of(cif, {"_space_group_IT_number", "_symmetry_Int_Tables_number"}));
  if (symbol.empty()) return;
  for (const char* name : hm_names) {
    if (TablesItem* item = cif.find(name)) {
      item->value = symbol;
      item->text_field = false;
    } else {
      cif.items.push_back(TablesItem{name, symbol, false, {}});
    }
  }
}

}  // namespace orvex::cif_tables
