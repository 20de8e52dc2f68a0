// Publish > "&Check Syntax": any CIF of the structure folder checked by the outside syntax checker.
#pragma once

namespace orvex {

void RUN_CIF_CHECKER();

}  // namespace orvex
