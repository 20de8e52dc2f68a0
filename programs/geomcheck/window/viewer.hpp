// GEOMCHECK's window "Mogul results": the bond, angle and torsion lists with the statistics of the
// selected entry, the torsion histogram, the Z-score summary and "Examine in Mogul ...".
#pragma once

#include <string>

namespace geomcheck {

// The whole program in the current folder: mogul.out read (missing: returns 1 without a window), the
// window run until it is dismissed. Returns the exit status.
int GEOMCHECK();

// The Mogul program of the settings: slot 27 (SysExec(27)) of $ORVEXDIR/orvex.ini while it is
// installed, else "mogul" on PATH; "" when there is none.
std::string GETMOGULLOCATIONQ();

}  // namespace geomcheck
