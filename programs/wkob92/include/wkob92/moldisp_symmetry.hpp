// The molecular display's symmetry expansion: the images of the independent atoms under the group's
// operators and lattice centring that fall into the cell and a margin round it, and the way back to the
// independent set.
#pragma once

#include "wkob92/moldisp_model.hpp"
#include "wkob92/moldisp_view.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92::moldisp {

// Fractional coordinates brought into the box [lo, hi] of each axis by whole cell translations.
Vec3f RIMETTIDENTRO(Vec3f x, const Vec3f& lo, const Vec3f& hi);
// Expands the independent atoms (atoms 1..independent count) by the symmetry, rebuilds the cell edges and
// the bonds from the distances (the saved bonds stay) and re-orients the picture.
void GENERA(DisplayModel& model, DisplayView& view, const SymmetryData& symmetry);
// Back to the independent atoms: an atom shown in any copy is shown, the saved bonds come back.
void SOLOIND(DisplayModel& model, DisplayView& view);

}  // namespace wkob92::moldisp
