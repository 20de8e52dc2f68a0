// The model loads on the project's own files, named by FILE_NAME_TABLE.
#include "orvex/model/shelx_reader.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/file_units.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/model/structure_model.hpp"
#include "syskit/resolve.hpp"

namespace orvex {
namespace {

ShelxFiles project_files() {
  ShelxFiles f;
  f.ins = FILE_NAME_TABLE[file_slot::ins];
  f.res = FILE_NAME_TABLE[file_slot::res];
  // The SHELXL listing: "shelxl.lst" of the structure folder, else the project's own .lst.
  const std::string shelxl = FULLPATH("shelxl.lst");
  if (!shelxl.empty() && syskit::resolve_case(shelxl))
    f.listing = shelxl;
  else
    f.listing = FILE_NAME_TABLE[file_slot::lst];
  return f;
}

}  // namespace

void SXMDLIN(int& mode) {
  const ShelxFiles files = project_files();
  if (mode > 2) mode = 1;
  const std::filesystem::path path = mode == 1 ? files.ins : mode == 2 ? files.res : std::filesystem::path();
  if (!path.empty()) {
    const auto found = syskit::resolve_case(path);
    if (found && unit_of_file(*found) != 0) {
      SXMDLINIT();
      OVXINFOMESSAGE("SHELX file is already open !!");
      return;
    }
  }
  load_shelx_model(mode, files);
}

int newest_model_mode() {
  const ShelxFiles files = project_files();
  const auto res = files.res.empty() ? std::nullopt : syskit::resolve_case(files.res);
  const auto ins = files.ins.empty() ? std::nullopt : syskit::resolve_case(files.ins);
  if (!res) return 1;
  if (!ins) return 2;
  std::error_code res_ec, ins_ec;
  const auto res_time = std::filesystem::last_write_time(*res, res_ec);
  const auto ins_time = std::filesystem::last_write_time(*ins, ins_ec);
  return !res_ec && !ins_ec && res_time >= ins_time ? 2 : 1;
}

int load_newest_model() {
  const int quiet = STRUCTURE_MODEL.quiet;
  STRUCTURE_MODEL.quiet = 1;
  int mode = newest_model_mode();
  SXMDLIN(mode);
  // A result file that cannot be read, or holds no atoms, gives way to the instruction file.
  if (mode == 2 && (STRUCTURE_MODEL.reader_error != 0 || STRUCTURE_MODEL.atom_count == 0)) {
    mode = 1;
    SXMDLIN(mode);
  }
  STRUCTURE_MODEL.quiet = quiet;
  return STRUCTURE_MODEL.reader_error == 0 ? mode : 0;
}

void SXMDLIN1(int unit) {
  // The reader keeps its file on a stream of its own; the caller's unit holds nothing afterwards.
  CHECK_OPEN(unit);
  load_best_shelx_model(project_files());
}

}  // namespace orvex
