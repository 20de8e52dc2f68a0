// GEOMCHECK's window "Mogul results": the bond, angle and torsion lists with the statistics of the
// selected entry, the torsion histogram, the Z-score summary and "Examine in Mogul ...".
#pragma once

#include <string>

namespace geomcheck {

// The whole program in the current folder: mogul.out read, the window run until it is dismissed. Returns
// the exit status: 1, without a window, when mogul.out is missing or holds nothing that reads (said on
// standard error, and in a box where someone can see one). Where nobody can see the window (no display,
// no driver), the counts read go to standard error instead.
int GEOMCHECK();

// The Mogul program of the settings: slot 27 (SysExec(27)) of $ORVEXDIR/orvex.ini while it is
// installed, else "mogul" on PATH; "" when there is none.
std::string GETMOGULLOCATIONQ();

}  // namespace geomcheck
