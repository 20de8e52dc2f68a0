// Data > EXPORT Refln > "XD File": the current reflection file written as xd.hkl for XD.
#pragma once

namespace orvex {

// The "XD Reflection File" dialog (code, mean crystal dimension, F-squared flag, kept for the whole
// run of the program), then xd.hkl and a box with the count.
void WRITEXD_REFLFILE();

}  // namespace orvex
