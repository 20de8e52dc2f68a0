// The structure drawing and the outside converter: the model of the project as a file that a molecule
// viewer reads, the viewer started on it, and Open Babel's conversion of the project's model.
#pragma once

#include <string>
#include <string_view>

#include "orvex/model/model_exports.hpp"
#include "orvex/model/structure_model.hpp"

namespace orvex {

// The project's model (its .res, else its .ins) loaded and written as name.pdb in the structure folder,
// replacing an old one only when complete: its path, or "" after a box saying why there is none. A model
// with atoms is written without the peaks of its map (named Q), which the viewers would bond to the atoms
// they lie beside; the output window says how many were left out.
std::string write_model_file();

// Model > "MODELDRAW", tool-bar button 3 and the end of the automatic run: loads the project's model (its
// .res, else its .ins), writes it as name.pdb in the structure folder and starts the viewer of the
// settings (the RasMol slot of EXTERNAL_PROGRAM_TABLE: rasmol or jmol) on it without waiting. A viewer
// that is not installed gives "Cannot find MODELDRAW executable"; without a display nothing is started and
// the output window says where the model file is. A model without atoms writes nothing.
void RUN_MODELDRAW();

// The display the viewer would open its window on: DISPLAY or WAYLAND_DISPLAY set.
bool viewer_display_available();

// Model > "BABEL": Open Babel's obabel (programs folder, else PATH) converts the project's model file
// (write_model_file) into name.mol2 beside it, started with its arguments as a list, never through a
// shell. The new file replaces an old one only when the conversion wrote one; the box says what happened.
void RUN_BABEL();

}  // namespace orvex
