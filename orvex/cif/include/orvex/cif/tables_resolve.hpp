// CIF TABLES: the items of a CIF still open ("?") filled in from a reference CIF of the same structure.
#pragma once

#include "orvex/cif/tables_reader.hpp"
#include "orvex/cif/tables_writer.hpp"

#include <string>
#include <string_view>

namespace orvex::cif_tables {

// The CIF text with each single-valued "?" of the blocks from first_block on replaced by the reference's
// value of that item: a one-line value in place of the "?", a text field as a text field. Loops, quoted
// question marks and every other line stay as they are.
std::string resolved_text(std::string_view text, const ciftbx::Contents& contents, std::size_t first_block,
                          const TablesCif& reference);

// Option R: asks for the reference CIF (block choice) and the CIF to change (block choice), then rewrites
// that CIF whole. False when nothing was changed (after a box saying why).
bool resolve_open_items(const TablesSettings& settings, const AskText& ask);

}  // namespace orvex::cif_tables
