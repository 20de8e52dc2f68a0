/*
 * Imports a Scalepack reflection file from within an open window. RUN_IMPORTSCA clears the shared
 * text lines, binds them to the window and sets F_IMPSCA1 as its starting callback, which asks for
 * the file, has it converted and fills the lines with cell, deviations and count.
 */
#include "orvex/reflections/scalepack_job.hpp"

#include <array>
#include <string>

#include "dlgkit/dlgkit.hpp"
#include "fortio/fortio.hpp"
#include "orvex/core/dialogs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/reflections/scalepack_import.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

std::array<std::string, 5> lines;  // bound to the window while it is open

void show(std::size_t n, std::string text) {
  // The window is bound to this string, so its content is replaced in place and then redrawn. The
  // index is not checked and must be below 5.
  lines[n] = std::move(text);
  winkit::WINDOWUPDATECHAR(lines[n]);
}

}  // namespace

int F_IMPSCA1() {
  OVXSLEEP(0.5);
  std::string file = "SCA";
  GET_INPUTFILE(file);
  if (file.empty()) return 0;
  const ScalepackImport result = import_scalepack(file, PROJECT_STATE.structure_folder);
  if (!result.written) {
    OVXINFOMESSAGE(result.error);
    return 0;
  }
  std::string cell;
  const xtalmath::UnitCell& c = result.cell;
  // Six fields of 9 characters make 54, well within the 76 of a line.
  fortio::Record(cell) << fortio::F(9, 4) << c.a() << c.b() << c.c() << fortio::F(9, 3) << c.alpha() << c.beta()
                       << c.gamma();
  show(0, cell);
  show(1, "");
  if (result.kind == 2) {
    std::string a, b;
    fortio::Record(a) << fortio::A() << "Maximum deviation of scattering vector = " << fortio::F(10, 4)
                      << result.largest_vector_deviation;
    fortio::Record(b) << fortio::A() << "Maximum deviation of predicted theta   = " << fortio::F(10, 4)
                      << result.largest_theta_deviation;
    show(2, a);
    show(3, b);
  } else {
    show(2, "No direction cosines in file");
  }
  std::string end;
  fortio::Record(end) << fortio::I(6) << result.count << fortio::A() << " reflns written to file "
                      << result.file.filename().string() << ".   Import Scalepack finished";
  show(4, end);
  // A written file can still come with an error text; it is shown last, and the import counts as
  // done.
  if (!result.error.empty()) OVXINFOMESSAGE(result.error);
  return 2;
}

void RUN_IMPORTSCA() {
  for (auto& l : lines) l.clear();
  dlgkit::OVXOPENDIALOGBOXW("Import Scalepack File");
  dlgkit::OVXWRITESTRINGW(std::string_view("Cell from file :-"), 17, 0);
  // The reference matters: the window must be bound to the shared strings, not to copies.
  for (auto& l : lines) {
    dlgkit::OVXFORMFEEDW();
    dlgkit::OVXWRITESTRINGW(l, 76, 0);
  }
  dlgkit::OVXSTARTINGCALLBACKW(F_IMPSCA1);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
}

}  // namespace orvex
