// platon.input: the instructions of PLATON's Gaussian (option 10), analytical (11) and multi-scan (12)
// absorption corrections, made from the loaded model, the crystal faces of faces.def and the correction's
// parameters.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvex {

struct PlatonAbsorptionValues {
  double mu = 0;                      // mm-1
  double radius = 0;                  // equivalent crystal radius, mm
  double min_size = 0, max_size = 0;  // mm
  int l0 = 8, l1 = 0;
  int check = 1;  // check the direction cosines
};

// TITL, CELL, LATT and SYMM of STRUCTURE_MODEL.
std::string platon_model_cards();
// One FACE card per usable FACE line of faces.def ("FACE" in columns 1-4, any case; h, k, l integers and
// the distance, separated by blanks or commas; further fields ignored). "" for a missing file.
std::string platon_face_cards(const std::filesystem::path& faces);
// The correction card of the option, then "END".
std::string platon_correction_cards(int option, const PlatonAbsorptionValues& values);

}  // namespace orvex
