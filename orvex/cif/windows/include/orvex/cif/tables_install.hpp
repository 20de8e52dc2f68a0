// What the CIF tables give orvex32: the routine of Publish > "CIF TABLES".
#pragma once

namespace orvex {

void install_cif_tables();

}  // namespace orvex
