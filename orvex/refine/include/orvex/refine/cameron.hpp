// The start files of the molecular-graphics program CAMERON: cameron.ini (cell, list file and symmetry),
// cameron.l5i (the atoms and the difference-map peaks of a result file, as a LIST 5) and camstart.ini
// (the folders, structure name and model file).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/model/structure_model.hpp"
#include "xtalmath/api.hpp"

namespace orvex {

inline constexpr std::string_view cameron_job_title = "CAMERON - Graphical Display and Editor";
// The peaks kept of a result file; further peaks are dropped.
inline constexpr std::size_t cameron_peak_capacity = 1000;

using PeakPosition = xtalmath::Vec3;

// The Q peaks listed after the HKLF instruction of a SHELX result file, in file order. A peak line whose
// coordinates do not decode empties the list.
std::vector<PeakPosition> CAMINIQ(std::string_view res_text);

std::string cameron_ini_text(const StructureModel& model);
std::string cameron_l5i_text(const StructureModel& model, const std::vector<PeakPosition>& peaks);
std::string camstart_text(std::string_view system_folder, std::string_view structure_folder,
                          std::string_view structure_name, std::string_view model_file);

// cameron of the programs folder, else on PATH; "" when there is none.
std::string cameron_program();

}  // namespace orvex
