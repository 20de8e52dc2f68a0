// The TLS analysis of anisotropic displacement parameters by the outside programs THMA11 and THMA14
// (with their control program thmagui): their input thma.inp from the structure model, or from one data
// block of a CIF that replaces the model.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/model/structure_model.hpp"

namespace orvex {

inline constexpr std::string_view tls_too_few_atoms = "Insufficient number of ANISOTROPIC atoms for TLS analysis !";

// The site-symmetry count of a position (as a real, as thma.inp carries it).
double SGMLT(const StructureModel& model, const std::array<double, 3>& xyz);

// thma.inp for the model; nullopt when it holds 3 anisotropic atoms or fewer.
std::optional<std::string> thma_inp_text(const StructureModel& model);

// Replaces `model` by one data block of a CIF. choose_block is asked when the CIF has two blocks or
// more (names in lower case) and returns the index chosen, or nullopt for Cancel. Status 0 on success;
// otherwise 1 and the message (blank when the user cancelled).
struct CifLoad {
  int status = 1;
  std::string message;
};
CifLoad load_thma_cif(const std::filesystem::path& cif, StructureModel& model,
                      const std::function<std::optional<std::size_t>(const std::vector<std::string>&)>& choose_block);

// thma11, thma14 and thmagui of the programs folder, else on PATH; "" when there is none.
std::string thma_program(std::string_view name);
std::string thma_missing_advice(std::string_view name);

}  // namespace orvex
