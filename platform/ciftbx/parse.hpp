// gemmi's CIF parse, with each error placed on the line where the fault stands.
#pragma once

#include <gemmi/cif.hpp>

namespace ciftbx::detail {

// Parses the whole input into doc (gemmi::cif::parse_input), but a loop cut short is reported at the
// line of its last value, where the row it leaves unfinished stands, not at its "loop_" line.
// Throws tao::pegtl::parse_error.
void parse_document(gemmi::cif::Document& doc, tao::pegtl::memory_input<>& in);

}  // namespace ciftbx::detail
