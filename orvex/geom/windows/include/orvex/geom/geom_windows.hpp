// Analyse > "GEOM": the control panel, the atom lists of the plane definitions and the job.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "orvex/geom/geom_run.hpp"

namespace orvex {

// The "GEOM Control Panel" over the settings; `ma_enabled` is 1 when the project's .ma file exists.
// 1 OK, 2 Cancel (or the window closed).
int DISPLAYGEOMMENUBOX(geom::Settings& settings, int& ma_enabled);
// Presets the flags and the table format, shows the panel; 2 also when nothing is chosen.
int GEOM_MENU(geom::Settings& settings);

// "Select Atoms": a multiple-selection list of the first n labels; selection[i] becomes 1 for a
// chosen label. 1 OK, 2 Cancel, 0 closed otherwise.
int DISPLAYSELECTATOMSBOX(std::span<std::string> labels, int n, std::span<int> selection);

// The atom-name entry of a plane definition: names typed or picked from the model's labels (at most
// `capacity`), and the centrosymmetric flag. 1 with names, 3 cancelled.
int GET_ATOM_LABELS(const std::string& title, std::size_t capacity, std::vector<std::string>& labels,
                    int& centrosymmetric);

// The job of Analyse > "GEOM".
void RUN_GEOM();

// Shows geom.lst at the end of the job (the editor; tests put a recorder here).
std::function<void(const std::string&)>& geom_listing_viewer();

}  // namespace orvex
