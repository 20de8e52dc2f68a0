// What the CIF subsystem gives orvex32: the routines of Model > "CIF File" and of Publish > "ARCHIVE",
// "ACTA-C", "CCDC", "&Check Syntax", "IUCr Validate" and "CIF TABLES".
#pragma once

namespace orvex {

void install_cif();

}  // namespace orvex
