// The question whether PLATON's DELABS correction is to check the direction cosines of the reflections.
#pragma once

namespace orvex {

// The "Direction Cosines" dialog before PLATON's DELABS correction, its one check box ticked at every
// call: 1 when the cosines are to be checked for self-consistency, -1 when not, 0 when cancelled.
int SETDIRCOSCHECK();

}  // namespace orvex
