// Publish > IUCr Validate: the validation job with its choice of the CIF and its syntax check.
#pragma once

#include <string>

namespace orvex {

// The job: bracket, input step, the run over the CIF's blocks, listing iucrval.lst.
void RUN_IUCRVAL();
// The whole job inside its bracket; status 1 when the run was cancelled or could not start.
void IUCRVAL_MAIN(int& status);

}  // namespace orvex
