// The model summary window over gather_model_summary (model_summary.hpp).
#pragma once

namespace orvex {

// Model > "SUMMARY", and after every change of project.
void MODELSUMMARY();

}  // namespace orvex
