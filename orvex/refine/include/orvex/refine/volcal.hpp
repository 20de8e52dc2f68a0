// The VOLCAL front end: a coordination polyhedron of the current model (a central atom or the centroid,
// and its vertex atoms) handed to the outside program VOLCAL for its volume and distortion.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "orvex/model/structure_model.hpp"

namespace orvex {

inline constexpr int volcal_max_vertices = 20;

// The polyhedron: central 0 for the centroid of the vertices, else the 1-based number of a model atom;
// the vertex atoms as 0-based model indices in model order.
struct VolcalPolyhedron {
  int central = 0;
  std::vector<int> vertices;
};

// volcal.ins of the model and the polyhedron.
std::string volcal_ins_text(const StructureModel& model, const VolcalPolyhedron& polyhedron);

// The panel: central as the drop-down list's position (1 "centroid", 2 the first atom ...) and one
// selection flag per atom; true for OK. It is shown again, with the user's choices, after a refusal.
using VolcalPanel = std::function<bool(int& central, std::vector<int>& selected)>;
VolcalPanel& volcal_panel();

// Analyse > VOLCAL: the best model, the panel until at least four vertices are chosen (the first 20 in
// model order are kept), volcal.ins, VOLCAL waited for and volcal.lst in the editor.
void RUN_VOLCAL();

}  // namespace orvex
