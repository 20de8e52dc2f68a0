// Model > LEPAGE: the LePage job with its control panel, and its keyboard in the job output window.
#include "orvex/symmetry/lepage_job.hpp"

#include "gui/output_window.hpp"
#include "orvex/symmetry/lepage_panel.hpp"

namespace orvex {

namespace {

LepageCellOffer& cell_offer() {
  static LepageCellOffer offer;
  return offer;
}

}  // namespace

LepageCellOffer set_lepage_cell_offer(LepageCellOffer offer) {
  LepageCellOffer previous = std::move(cell_offer());
  cell_offer() = std::move(offer);
  return previous;
}

void RUN_LEPAGE() {
  LepageQuestions ask;
  ask.control_panel = DISPLAYLEPAGEBOX;
  ask.keyboard = [](std::string_view prompt) -> std::optional<std::string> {
    if (gui::OutputWindow* w = gui::default_output_window()) return w->read_line(prompt);
    return std::nullopt;
  };
  ask.cell_offer = cell_offer();
  run_lepage_job(ask);
}

}  // namespace orvex
