// Whether a SHELX reflection file carries direction cosines (the 80-column record), asked by the
// absorption corrections that need them.
#pragma once

#include <string_view>

namespace orvex {

// True when the first non-blank record of the file has a non-zero number in at least one of its six
// direction-cosine fields (columns 33-80, 6F8.5). A missing or unreadable file, a file without a non-blank
// line and a record whose cosine fields are blank, zero or not numbers give false. Says nothing; the
// caller reports. The name is looked up without regard to case when the exact name is not there.
bool L_DCOS(std::string_view file);

}  // namespace orvex
