// The SCANRED program: a batch run whose only window is the box of a fatal input fault.
#pragma once

#include <filesystem>

namespace scanred {

// Runs in `folder`; a fatal fault is shown in a modal box and gives exit status 1.
int run_program(const std::filesystem::path& folder);

}  // namespace scanred
