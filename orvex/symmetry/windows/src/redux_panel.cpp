// The "REDUCE Control Panel".
#include "orvex/symmetry/redux_panel.hpp"

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "winkit/state.hpp"

namespace orvex {

bool GETREDUXCELL(ReduxRequest& request) {
  using namespace dlgkit;
  for (;;) {
    std::array<double, 6> cell = request.cell;
    double max_length = request.max_length;
    int print_angles = request.print_angles ? 1 : 0;
    // F_REDUX1: the default length follows the edges typed.
    auto follow_edges = [&cell, &max_length] {
      max_length = default_max_vector_length(cell);
      winkit::WINDOWUPDATEREAL(max_length);
      return 2;
    };

    OVXOPENDIALOGBOXW("REDUCE Control Panel");
    OVXOPENBOXW("scored,named_l", "Unit cell constants");
    static constexpr std::array<const char*, 6> labels{"a", "b", "c", "alpha", "beta", "gamma"};
    for (std::size_t k = 0; k < 6; ++k) {
      if (k == 3) OVXNEWLINEW();
      OVXWRITESTRINGW(std::string_view(labels[k]), 6, 0);
      if (k < 3)
        OVXEDITREALFW(cell[k], 7, 0, 0, 0, follow_edges);
      else
        OVXEDITREALW(cell[k], 7);
    }
    OVXCLOSEBOXW();
    OVXFORMFEEDW();
    OVXWRITESTRINGW(std::string_view("Max. vector length (Å)"), 15, 0);
    OVXEDITREALW(max_length, 7);
    OVXFORMFEEDW();
    OVXCHECKBOXW("Print inter-vector angles", print_angles);
    // Closing with mode 1 gives the panel its standard OK and Cancel buttons.
    int result = 0;
    int state = 0;
    OVXCLOSEDIALOGBOXW(1, result, state);
    if (result != 1) return false;
    request.cell = cell;
    request.print_angles = print_angles != 0;
    if (cell[0] + cell[1] + cell[2] + cell[3] + cell[4] + cell[5] <= 0) continue;
    request.max_length = max_length;
    return true;
  }
}

void REDUX_MAIN() { run_redux_job(GETREDUXCELL); }

}  // namespace orvex
