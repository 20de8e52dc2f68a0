// What the CIF builder, the CIF conversion and the syntax check give orvex32: the routines of Model >
// "CIF File" and of Publish > "ARCHIVE", "ACTA-C", "CCDC" and "&Check Syntax".
#pragma once

namespace orvex {

void install_cif_builder();

}  // namespace orvex
