#include "orvex/autostart/model_draw.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/environment.hpp"
#include "syskit/file_info.hpp"
#include "xtalmath/matrix.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

std::string slot_file(int slot) { return std::string(xtalmath::trim(FILE_NAME_TABLE[slot])); }

// The project's model for the viewer and the converter: its .res (the latest result), else its .ins.
std::string model_source() {
  for (int slot : {file_slot::res, file_slot::ins})
    if (const std::string file = slot_file(slot); !file.empty() && syskit::is_file(file)) return file;
  return {};
}

// Loads the model of a SHELX file quietly; false when it has no atoms to show.
bool load_model(const std::string& file) {
  ShelxFiles files;
  int mode = 1;
  if (file == slot_file(file_slot::res)) {
    files.res = file;
    mode = 2;
  } else {
    files.ins = file;
  }
  const int quiet = STRUCTURE_MODEL.quiet;
  STRUCTURE_MODEL.quiet = 1;
  load_shelx_model(mode, files);
  STRUCTURE_MODEL.quiet = quiet;
  return STRUCTURE_MODEL.reader_error == 0 && STRUCTURE_MODEL.atom_count > 0;
}

// The model without the peaks of its map, when it has atoms: the viewers bond every two sites that lie close
// enough, and the peaks left after the atoms of a solution lie 0.6 to 1 A from them, so that they would be
// drawn bonded into a tangle. A model of nothing but peaks is drawn as it is. `left_out` counts the peaks.
std::unique_ptr<StructureModel> atoms_to_draw(const StructureModel& m, int& left_out) {
  auto out = std::make_unique<StructureModel>(m);
  left_out = 0;
  int kept = 0;
  for (int i = 0; i < m.atom_count; ++i) {
    if (m.is_peak(i)) {
      ++left_out;
      continue;
    }
    const auto from = static_cast<std::size_t>(i), to = static_cast<std::size_t>(kept++);
    out->atom_type[to] = m.atom_type[from];
    out->xyz[to] = m.xyz[from];
    out->gx_connectivity[to] = m.gx_connectivity[from];
    out->occupancy[to] = m.occupancy[from];
    out->u[to] = m.u[from];
    out->xyz_su[to] = m.xyz_su[from];
    out->occupancy_su[to] = m.occupancy_su[from];
    out->u_su[to] = m.u_su[from];
    out->residue[to] = m.residue[from];
    out->labels[to] = m.labels[from];
  }
  if (kept == 0) {
    left_out = 0;
    return out;
  }
  out->atom_count = kept;
  return out;
}

}  // namespace

std::string write_model_file() {
  const std::string source = model_source();
  if (source.empty() || !load_model(source)) {
    OVXINFOMESSAGE("No atoms to draw in the project's .res or .ins file");
    return {};
  }
  const std::string model_file = FULLPATH(std::string(xtalmath::trim(PROJECT_STATE.structure_name)) + ".pdb");
  int peaks = 0;
  const std::unique_ptr<StructureModel> drawn = atoms_to_draw(STRUCTURE_MODEL, peaks);
  try {
    syskit::AtomicWriter out(model_file);
    out << pdb_model_text(*drawn, CRYSTAL_INFO.space_group);
    out.commit();
  } catch (const std::exception& e) {
    OVXINFOMESSAGE("Cannot write the model file for the viewer:%nl" + std::string(e.what()));
    return {};
  }
  if (peaks > 0)
    write_to_job_window(" The model file for the viewer holds the " + std::to_string(drawn->atom_count) +
                        " atoms; the " + std::to_string(peaks) + " peaks of the map are left out");
  return model_file;
}

bool viewer_display_available() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const auto value = syskit::env_value(name); value && !value->empty()) return true;
  return false;
}

void RUN_MODELDRAW() {
  const std::string model_file = write_model_file();
  if (model_file.empty()) return;
  const std::string viewer = installed_program(EXTERNAL_PROGRAM_TABLE[program_slot::RasMol]);
  if (viewer.empty()) {
    OVXINFOMESSAGE("Cannot find MODELDRAW executable");
    return;
  }
  if (!viewer_display_available()) {
    // No screen to draw on: the model file waits for a viewer started by hand.
    write_to_job_window(" Model file for the viewer: " + model_file);
    return;
  }
  OVXSYSCALL1(viewer, std::vector<std::string>{model_file}, start_detached);
  OVXRESETDIRECTORY();
}

void RUN_BABEL() {
  const std::string converter = find_outside_program("obabel");
  if (converter.empty()) {
    OVXINFOMESSAGE("Cannot find the Open Babel converter obabel%nlInstall the Debian package openbabel.");
    return;
  }
  // Open Babel reads the model file of the viewer: its own SHELX reader takes no solution's peaks.
  const std::string model_file = write_model_file();
  if (model_file.empty()) return;
  const std::string target = fs::path(model_file).replace_extension(".mol2").string();
  // obabel writes as it converts: into a scratch name, which becomes the target only when complete.
  const std::string scratch = target + ".part";
  std::error_code ec;
  fs::remove(scratch, ec);
  const int code =
      OVXSYSCALL1(converter, std::vector<std::string>{"-ipdb", model_file, "-omol2", "-O", scratch}, start_and_wait);
  OVXRESETDIRECTORY();
  const auto size = fs::file_size(scratch, ec);
  if (code != 0 || ec || size == 0) {
    fs::remove(scratch, ec);
    if (code >= 0) OVXINFOMESSAGE("Open Babel could not convert " + fs::path(model_file).filename().string());
    return;
  }
  fs::rename(scratch, target, ec);
  if (ec) {
    fs::remove(scratch, ec);
    OVXINFOMESSAGE("Cannot write " + target);
    return;
  }
  OVXINFOMESSAGE("Open Babel wrote " + fs::path(target).filename().string());
}

}  // namespace orvex
