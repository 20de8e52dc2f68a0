// Data > "HKL STATS": the data type asked when the instruction file does not give it, then the job.
#include "orvex/reflections/hkl_stats_job.hpp"

#include <array>
#include <span>
#include <string>

#include "dlgkit/buttons.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/reflection_file.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/hkl_stats.hpp"
#include "syskit/file_info.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

int GETHKLDATATYPE() {
  if (const int data_type = hkl_data_type_of(FILE_NAME_TABLE[file_slot::ins])) return data_type;
  using namespace dlgkit;
  std::array<int, 3> choice{1, 0, 0};
  OVXOPENDIALOGBOXW("Select HKL DataType");
  OVXCENTERW();
  OVXRADIOBUTTONW("HKL data as F-squared", choice[0]);
  OVXNEWLINEW();
  OVXRADIOBUTTONW("HKL data as F", choice[1]);
  OVXNEWLINEW();
  OVXRADIOBUTTONW("Unknown HKL data type", choice[2]);
  OVXGANGCONTROLW(3, std::span<int>(choice));
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  if (result != 1) return 0;
  if (choice[0] != 0) return 4;
  if (choice[1] != 0) return 3;
  return 0;
}

void HKLSTATS() {
  const std::string file = reflection_file_to_check();
  int ierr = 0;
  OVXFILECHECK(file, ierr, "");
  if (ierr != 0) return;
  // The theta of every shell comes from the project's cell: an instruction file that gives none is named, and
  // no listing is written from another cell.
  const std::string& ins = FILE_NAME_TABLE[file_slot::ins];
  if (!xtalmath::is_blank(ins) && syskit::is_file(ins)) {
    xtalmath::UnitCell cell = STRUCTURE_MODEL.cell;
    std::array<double, 6> su{};
    if (const CellReading read = read_ins_cell(ins, cell, su); !read.found()) {
      OVXINFOMESSAGE(literal_text(read.problem) + ": HKL STATS needs the cell, and nothing is written.");
      return;
    }
  }
  const int data_type = GETHKLDATATYPE();
  if (data_type == 0) return;
  hkl_stats_job(file, data_type);
}

}  // namespace orvex
