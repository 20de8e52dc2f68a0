// The front ends of three outside symmetry and twinning programs: SYMMOL (symmetrised coordinates of a
// molecule), ROTAX (twin laws from the structure factors of a SHELXL run) and TWINDEX (reindexing and
// twin tests of a reflection file).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/model/structure_model.hpp"

namespace orvex {

// symmol.ins of a model.
std::string symmol_ins_text(const StructureModel& model);

// Analyse > SYMMOL: the best model as symmol.ins (or an existing one kept, when the user says so) and
// symmol started beside orvex32, inside the job "SYMMOL - Symmetrisation of Atomic Cordinates".
void RUN_SYMMOL();

// The ROTAX panel's settings; nothing is remembered between runs.
struct RotaxSettings {
  int two_fold_only = 1;  // "Test for 2-fold axes only", else "Test for general symmetry axes"
  int proper = 1;         // "Proper rotation axis", else "Improper rotation axis"
  double angle = 180.0;   // "Rotation angle :", read only for general axes
  double max_fom = 5.0;   // "Maximum FOM printed :"
};
std::string rotax_ins_text(std::string_view structure_name, const RotaxSettings& settings);

using RotaxPanel = std::function<bool(RotaxSettings& settings)>;
RotaxPanel& rotax_panel();

// Data > Twinning Tools > ROTAX: needs the project's .fcf; the panel, rotax.ins, rotax waited for with
// the structure name, then rotax.lst in the editor.
void RUN_ROTAX();

// TWINDEX's arguments for the help page's button (1 Select, 2 Reindex, 3 Overlap): the option and the
// current reflection file's name; empty for Cancel or a closed page.
std::vector<std::string> twindex_arguments(int button, std::string_view reflection_file);

}  // namespace orvex
