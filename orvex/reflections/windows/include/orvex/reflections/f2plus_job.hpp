// Data > IMPORT Refln > "Rigaku F2PLUS Format": f2plus.dat of the structure folder converted to
// f2plus.hkl and f2plus_hkl.unimerge, with a progress window and a closing report.
#pragma once

namespace orvex {

void RUN_IMPORTF2PLUS();

}  // namespace orvex
