// A structure model from a CIF data block: cell with s.u., the symmetry operators, the atom sites with
// the s.u. of their coordinates and the displacement parameters, so that the geometry of a published
// structure can be worked out with its standard uncertainties.
#pragma once

#include <filesystem>
#include <string>

#include "orvex/model/structure_model.hpp"

namespace orvex::geom {

// Fills `model` (reset first) in SHELX conventions: angles in degrees, U11 U22 U33 U23 U13 U12, the
// labels as the CIF gives them, one scattering type per element with the element table's radii. The
// operators of the CIF are reduced as a SHELX file would give them: centring translations as lattice
// points and, when the inversion at the origin belongs to the group, only the proper operators with
// the model marked centrosymmetric. The first data block that has atom sites is read. False with the
// reason in `error` when the file cannot be read or lacks a cell, operators or atoms.
bool read_cif_model(const std::filesystem::path& cif, StructureModel& model, std::string& error);

}  // namespace orvex::geom
