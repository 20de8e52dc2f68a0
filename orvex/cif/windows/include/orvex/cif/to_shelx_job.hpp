// Model > "CIF File": data blocks of a CIF converted to SHELX instruction files import01.ins ... import99.ins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The job: the CIF chosen, its syntax checked, then READCIF.
void RUN_CIFINP();

// Lists the blocks of the CIF (a name without "/" is taken in the structure folder), lets the user choose
// one or all, and writes one instruction file per converted block.
void READCIF(std::string_view file);

// The error box of a block that cannot be converted, and the result box of a converted one.
void CIF_ERROR(const std::vector<std::string>& lines, std::string_view block);
void CIF_INFO(const std::vector<std::string>& lines, std::string_view block);

}  // namespace orvex
