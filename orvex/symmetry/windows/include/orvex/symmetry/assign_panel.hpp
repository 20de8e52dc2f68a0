// The "Assign SpaceGroup Control Panel": the cell, the lattice setting and the absence options of the
// space-group assignment.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "orvex/symmetry/reflection_list.hpp"

namespace orvex {

// DISPLAYABSENBOX: the control panel. Every value is copied back whichever button closed it; returns 1 for
// OK and 2 for Cancel (or the window closed otherwise).
int DISPLAYABSENBOX(std::string_view title, std::array<float, 6>& cell, float& cutoff1, float& cutoff2, float& cutoff3,
                    float& mean_cutoff, float& rint_cutoff, int& chiral, std::span<const std::string_view> system_names,
                    int& setting_index);

// The panel as GETLAUEINFO asks it (AssignControlPanel of assign_cell.hpp), over the words of the eight
// crystal systems.
bool ask_assignment_panel(std::array<float, 6>& cell, AbsenceOptions& options, int& setting_index);

}  // namespace orvex
