// What the geometry subsystem gives orvex32: the routine of Analyse > "GEOM".
#pragma once

namespace orvex {

void install_geom();

}  // namespace orvex
