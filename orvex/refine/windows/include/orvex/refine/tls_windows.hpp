// Analyse > TLS Analysis: thma.inp from the model (THMA11, THMA14) or from a CIF (CIF input), and the
// control program thmagui started on it.
#pragma once

namespace orvex {

// mode 11, 14 or 0 (CIF input).
void RUN_THMA(int mode);
// thma.inp from the model; the message and no file when it has 3 anisotropic atoms or fewer.
void WRITETHMAFILE();

}  // namespace orvex
