// The current model as input of two outside drawing programs, written without starting them: CACAO.IN
// for the crystal-drawing program CACAO and name.str for the crystal-structure viewer DRAWxtl.
#pragma once

#include <string>
#include <string_view>

#include "orvex/model/structure_model.hpp"

namespace orvex {

std::string cacao_text(const StructureModel& model);
// space_group: the Hermann-Mauguin symbol, "unknown" when there is none (written as "P 1").
std::string drawxtl_text(const StructureModel& model, std::string_view space_group);

// Model > EXPORT Model > CACAO File: "CACAO.IN file written", or "Cannot open CACAO.IN" (also for a
// model without atoms) and nothing written.
void WRITECACAOFILE();
// The key "DRAWxtl File": the structure name + ".str"; nothing for a model without atoms.
void WRITEDRAWXTLFILE();

}  // namespace orvex
