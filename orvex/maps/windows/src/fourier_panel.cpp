// Maps > "FOURIER MAP": the control panel and the job.
#include "orvex/maps/fourier_panel.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>
#include <span>
#include <string>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/maps/atom_names.hpp"
#include "orvex/maps/status_box.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/fcf.hpp"
#include "fortio/edit.hpp"
#include "winkit/events.hpp"
#include "winkit/state.hpp"
#include "winkit/system.hpp"

namespace orvex {

namespace {

using maps::CoefficientKind;

// The coefficient buttons in panel order.
constexpr std::array<std::pair<const char*, CoefficientKind>, 7> coefficient_buttons{{
    {"Fo - Fc", CoefficientKind::difference},
    {"Fobs", CoefficientKind::observed},
    {"Fcalc", CoefficientKind::calculated},
    {"Fsq (Patterson)", CoefficientKind::patterson_calculated},
    {"2Fo - Fc", CoefficientKind::two_fo_fc},
    {"E (normalised)", CoefficientKind::normalised},
    {"Fo squared (Patterson)", CoefficientKind::patterson},
}};

}  // namespace

std::vector<std::string> atom_labels(const std::string& text, std::size_t capacity) {
  std::vector<std::string> labels;
  std::string field;
  auto flush = [&] {
    if (!field.empty() && labels.size() < capacity) {
      std::string label = field.substr(0, 8);
      for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
      labels.push_back(label);
    }
    field.clear();
  };
  for (char c : text) {
    if (c == ' ' || c == ',' || c == '\t')
      flush();
    else
      field.push_back(c);
  }
  flush();
  return labels;
}

namespace {

// What the panel edits, kept while it is shown again after a message.
struct PanelValues {
  std::array<int, 2> map_kind{1, 0};  // slant plane, three-dimensional
  int include_f000 = 1;
  int marching_cubes = 0;
  std::array<int, coefficient_buttons.size()> coefficients{1};
  std::array<int, 3> axis{0, 0, 1};
  std::array<double, 3> minimum{-3, -3, 0}, maximum{3, 3, 0}, resolution{0.1, 0.1, 0.1};
  double fo_sigma = 0, sin_min = 0, sin_max = 1.0, fc_fo = 0;
  std::string units = "Angstroms";
  int plane_enabled = 1, axes_enabled = 0;  // the grey controls: 1 enables
  int peaks = 20;
};

// Peaks enough for every atom of the model and ten beyond: an Fo map's first peaks are the atoms
// themselves, and what a difference map shows beyond them is what the user looks for.
int default_peak_count(const StructureModel& model) {
  int atoms = 0;
  for (int i = 0; i < model.atom_count; ++i)
    if (!model.is_peak(i)) ++atoms;
  return std::clamp(atoms + 10, 20, static_cast<int>(maps::max_q_peaks));
}

// The defaults of a map kind (the radio buttons' callbacks), redrawn at once.
int load_kind_defaults(PanelValues& v, bool slant) {
  v.units = slant ? "Angstroms" : "cell fraction";
  v.minimum = slant ? std::array<double, 3>{-3, -3, 0} : std::array<double, 3>{0, 0, 0};
  v.maximum = slant ? std::array<double, 3>{3, 3, 0} : std::array<double, 3>{0.5, 0.5, 0.5};
  v.resolution.fill(slant ? 0.1 : 0.33);
  v.plane_enabled = slant ? 1 : 0;
  v.axes_enabled = slant ? 0 : 1;
  winkit::WINDOWUPDATEINT(v.plane_enabled);
  winkit::WINDOWUPDATEINT(v.axes_enabled);
  winkit::WINDOWUPDATECHAR(v.units);
  for (std::size_t k = 0; k < 3; ++k) {
    winkit::WINDOWUPDATEREAL(v.minimum[k]);
    winkit::WINDOWUPDATEREAL(v.maximum[k]);
    winkit::WINDOWUPDATEREAL(v.resolution[k]);
  }
  return 1;
}

}  // namespace

int DISPLAYFOURIERMAPMENU(maps::FourierRequest& request) {
  using namespace dlgkit;
  PanelValues v;
  v.peaks = default_peak_count(STRUCTURE_MODEL);
  int no_grey = 0;
  // The plane atoms are typed into the shared atom list's entry, which the model picker also fills.
  AtomLabelList& atoms = ATOM_LABEL_LIST;
  atoms.clear();
  atoms.capacity = AtomLabelList::max_capacity;
  atoms.entry.resize(AtomLabelList::entry_length, ' ');
  while (true) {
    OVXOPENDIALOGBOXW("FOURIER MAP Control Panel");
    OVXOPENBOXW("named_l,scored", "Options");
    OVXRADIOBUTTONEXW("Slant-plane Fourier", v.map_kind[0], 1, 0, no_grey,
                      [&v] { return load_kind_defaults(v, true); });
    OVXRADIOBUTTONEXW("3D Fourier (Beevers-Lipson)", v.map_kind[1], 1, 0, no_grey,
                      [&v] { return load_kind_defaults(v, false); });
    OVXGANGEXW(2, {v.map_kind[0], v.map_kind[1]});
    OVXFORMFEEDW();
    OVXCHECKBOXW("Include F(000)", v.include_f000);
    OVXCHECKBOXW("Write MarchingCubes File", v.marching_cubes);
    OVXFORMFEEDW();
    OVXWRITESTRINGW(std::string_view("Peaks to list :"), 15, 0);
    OVXEDITINTEGEREXW(v.peaks, 5, 1, 1, static_cast<int>(maps::max_q_peaks));
    OVXFORMFEEDW();
    OVXTEXTW("Atoms to define slant plane:");
    OVXFORMFEEDW();
    OVXEDITSTRINGEXW(gui::TextRef(atoms.entry), 35, 0, 1, v.plane_enabled, nullptr);
    OVXBUTTONEXW("&Browse...", 8, 0, 1, 1, v.plane_enabled, CB_ATLAB2);
    OVXFORMFEEDW();
    OVXTEXTW("Fourier coefficients:");
    for (std::size_t i = 0; i < coefficient_buttons.size(); ++i) {
      OVXFORMFEEDW();
      OVXRADIOBUTTONW(coefficient_buttons[i].first, v.coefficients[i]);
    }
    OVXGANGCONTROLW(static_cast<int>(v.coefficients.size()), std::span<int>(v.coefficients));
    OVXCLOSEBOXW();

    OVXOPENBOXW("named_l,scored", "Projection");
    OVXRADIOBUTTONEXW("X axis", v.axis[0], 0, 1, v.axes_enabled, nullptr);
    OVXRADIOBUTTONEXW("Y axis", v.axis[1], 0, 1, v.axes_enabled, nullptr);
    OVXRADIOBUTTONEXW("Z axis", v.axis[2], 0, 1, v.axes_enabled, nullptr);
    OVXGANGCONTROLW(3, std::span<int>(v.axis));
    OVXCLOSEBOXW();

    OVXFORMFEEDW();
    OVXOPENBOXW("named_l,scored", "Summation limits");
    OVXTEXTW("Resolution in Å: summation limits in");
    OVXWRITESTRINGW(v.units, 12, 0);
    static constexpr const char* min_labels[3] = {"X min :", "Y min :", "Z min :"};
    static constexpr const char* max_labels[3] = {"X max :", "Y max :", "Z max :"};
    OVXFORMFEEDW();
    for (std::size_t k = 0; k < 3; ++k) {
      OVXWRITESTRINGW(std::string_view(min_labels[k]), 8, 0);
      OVXEDITREALEXW(v.minimum[k], 6, 0.05, 0, 0);
    }
    OVXFORMFEEDW();
    for (std::size_t k = 0; k < 3; ++k) {
      OVXWRITESTRINGW(std::string_view(max_labels[k]), 8, 0);
      OVXEDITREALEXW(v.maximum[k], 6, 0.05, 0, 0);
    }
    OVXFORMFEEDW();
    for (std::size_t k = 0; k < 3; ++k) {
      OVXWRITESTRINGW(std::string_view("resolution :"), 8, 0);
      OVXEDITREALEXW(v.resolution[k], 6, 0.05, 0.1, 10);
    }
    OVXCLOSEBOXW();

    OVXFORMFEEDW();
    OVXOPENBOXW("named_l,scored", "Rejection criteria");
    OVXWRITESTRINGW(std::string_view("Fo/Sig(Fo) :"), 11, 0);
    OVXEDITREALEXW(v.fo_sigma, 6, 0.05, 0, 100);
    OVXWRITESTRINGW(std::string_view("Sin(theta)/lambda minimum :"), 22, 0);
    OVXEDITREALEXW(v.sin_min, 6, 0.05, 0, 1.5);
    OVXFORMFEEDW();
    OVXWRITESTRINGW(std::string_view("Phase Fc/Fo :"), 11, 0);
    OVXEDITREALEXW(v.fc_fo, 6, 0.05, 0, 10);
    OVXWRITESTRINGW(std::string_view("Sin(theta)/lambda maximum :"), 22, 0);
    OVXEDITREALEXW(v.sin_max, 6, 0.05, 0, 1.5);
    OVXCLOSEBOXW();

    int result = 0, control = 0;
    OVXCLOSEDIALOGBOXW(1, result, control);
    // Push buttons close with their number: "&Browse..." is the first, the standard OK the second.
    constexpr int ok_button = 2;
    if (result != ok_button) return 2;

    request = maps::FourierRequest{};
    const bool slant = v.map_kind[0] != 0;
    if (slant) {
      atoms.labels.clear();
      CB_ATLAB1();
      request.plane_atoms = atoms.labels;
      if (request.plane_atoms.empty()) {
        OVXINFOMESSAGE("Please enter atom names to define plane");
        continue;
      }
      const auto end = STRUCTURE_MODEL.labels.begin() + STRUCTURE_MODEL.atom_count;
      const auto missing =
          std::find_if(request.plane_atoms.begin(), request.plane_atoms.end(),
                       [&](const std::string& l) { return std::find(STRUCTURE_MODEL.labels.begin(), end, l) == end; });
      if (missing != request.plane_atoms.end()) {
        OVXINFOMESSAGE("Selected atom " + *missing + " not found in the .INS file.");
        atoms.clear();
        atoms.entry.resize(AtomLabelList::entry_length, ' ');
        continue;
      }
      v.axis = {0, 0, 1};
    }
    request.map_kind = slant ? maps::MapKind::slant_plane : maps::MapKind::three_dimensional;
    request.rejection.use_fo_sigma = std::abs(v.fo_sigma) > 1.0e-20;
    request.rejection.fo_sigma_min = v.fo_sigma;
    request.rejection.sin_theta_min = v.sin_min;
    request.rejection.use_sin_theta_max = std::abs(v.sin_max - 1.0) > 1.0e-20;
    request.rejection.sin_theta_max = v.sin_max;
    request.rejection.fc_fo_min = v.fc_fo;
    for (std::size_t k = 0; k < 3; ++k) {
      const double lo = std::min(v.minimum[k], v.maximum[k]), hi = std::max(v.minimum[k], v.maximum[k]);
      request.box.minimum[k] = request.slant.minimum[k] = lo;
      request.box.maximum[k] = request.slant.maximum[k] = hi;
      request.resolution[k] = request.slant.step[k] = v.resolution[k];
    }
    for (std::size_t i = 0; i < coefficient_buttons.size(); ++i)
      if (v.coefficients[i] != 0) request.kind = coefficient_buttons[i].second;
    request.box.section_axis = v.axis[0] != 0 ? 0 : v.axis[1] != 0 ? 1 : 2;
    request.include_f000 = v.include_f000 != 0 && request.kind != CoefficientKind::difference;
    request.marching_cubes = v.marching_cubes != 0;
    request.peaks = std::clamp(v.peaks, 1, static_cast<int>(maps::max_q_peaks));
    return 0;
  }
}

void RUN_FOURIER() {
  FOURIER_STATUS.run_flag = 1;
  OVXSTARTJOB("FOURIER MAP - 3D and Slant Plane Fourier Synthesis", 0);
  auto end_job = [](int flag) {
    FOURIER_STATUS.run_flag = 0;
    winkit::WINDOWUPDATEINT(FOURIER_STATUS.run_flag);  // the box's Halt button greys with it
    OVXENDJOB(flag);
  };
  int ierr = 0;
  OVXFILECHECK(FILE_NAME_TABLE[file_slot::ins], ierr, "");
  if (ierr != 0) {
    end_job(1);
    return;
  }
  maps::FourierSources sources;
  sources.folder = PROJECT_STATE.structure_folder;
  sources.hkl = FILE_NAME_TABLE[file_slot::hkl];
  sources.fou = FILE_NAME_TABLE[file_slot::fou];
  sources.res = FILE_NAME_TABLE[file_slot::res];
  std::error_code ec;
  const std::string& fcf = FILE_NAME_TABLE[file_slot::fcf];
  const bool have_fcf = !fcf.empty() && std::filesystem::exists(fcf, ec);
  const bool list3 = have_fcf && FCF_FORMAT() == 3;
  const bool have_hkl = std::filesystem::exists(sources.hkl, ec);
  if (!list3 && !have_hkl) {
    OVXINFOMESSAGE("This program requires a .FCF file written%nlusing a LIST 3 instruction in SHELXL.");
    end_job(1);
    return;
  }
  // SHELXL's structure factors need the model only for its cell and symmetry (the instruction file).
  // A map phased from the reflections by the model is a map of the newest model: after a structure
  // solution (or a refinement) that is the result file, while the instruction file holds only the
  // crystal data the solution started from.
  int mode = list3 ? 1 : newest_model_mode();
  if (list3) {
    sources.fcf = fcf;
  } else {
    // Without a LIST 3 .fcf the map is still possible from the reflections and the model: the user is
    // told what it is made of, and why the .fcf is not used.
    const std::string model_file = mode == 2 ? sources.res.string() : FILE_NAME_TABLE[file_slot::ins];
    const std::string made = "The map is computed from " + literal_text(sources.hkl.filename().string()) +
                             " with the phases of the model in " +
                             literal_text(std::filesystem::path(model_file).filename().string()) + ".";
    if (have_fcf)
      OVXINFOMESSAGE(literal_text(std::filesystem::path(fcf).filename().string()) +
                     " was not written with a LIST 3 instruction in SHELXL%nl(its LIST code is " +
                     std::to_string(FCF_FORMAT()) + "), so it is not used.%nl" + made);
    else
      OVXINFOMESSAGE("There is no .fcf file of a SHELXL refinement (LIST 3).%nl" + made);
  }
  sources.model_file = mode == 2 ? sources.res : std::filesystem::path(FILE_NAME_TABLE[file_slot::ins]);
  SXMDLIN(mode);
  if (STRUCTURE_MODEL.reader_error != 0) {
    end_job(1);
    return;
  }
  maps::FourierRequest request;
  if (DISPLAYFOURIERMAPMENU(request) != 0) {
    end_job(1);
    return;
  }
  OPENSTATUSMESSAGE("FOURIER MAP Status");
  const double started = winkit::CLOCK();
  // The box's Halt button acts while the run lets the window system work between its stages.
  const maps::FourierProgress progress = [](const std::string& line1, const std::string& line2, double fraction) {
    FOURIER_STATUS.line1 = line1;
    FOURIER_STATUS.line2 = line2;
    UPDATESTATUSMESSAGE();
    UPDATESTATUSBAR(fraction);
    winkit::TEMP_YIELD();
    return FOURIER_STATUS.run_flag != 0;
  };
  maps::FourierResult result;
  std::string error;
  const bool written = maps::run_fourier_map(STRUCTURE_MODEL, request, sources, result, error, progress);
  std::string seconds;
  fortio::append(seconds, fortio::F(7, 2), winkit::CLOCK() - started);
  if (!written && !result.halted) {
    OVXINFOMESSAGE(error);
    // The message has named the fault; the box says the map was not made, and why.
    FOURIER_STATUS.line1 = " FOURIER MAP stopped without a map.";
    FOURIER_STATUS.line2 = error;
    UPDATESTATUSMESSAGE();
    end_job(1);
    return;
  }
  if (result.halted) {
    FOURIER_STATUS.line1 = "FOURIER MAP terminated by user. CPU time =" + seconds + " sec.";
    FOURIER_STATUS.line2.clear();
  } else {
    PROJECT_STATE.current_map_file = result.map_file.string();
    UPDATESTATUSBAR(1.0);
    FOURIER_STATUS.line1 = "Normal finish for FOURIER MAP. CPU time =" + seconds + " sec.";
    FOURIER_STATUS.line2 = "Use CONTOUR/RHOSCOPE to view the map.";
  }
  UPDATESTATUSMESSAGE();
  if (written && !result.limits_note.empty()) OVXINFOMESSAGE(literal_text(result.limits_note));
  if (!result.fou_error.empty()) OVXINFOMESSAGE(result.fou_error);
  if (!result.res_error.empty())
    OVXINFOMESSAGE(result.res_error);
  else if (!result.input_note.empty())
    OVXINFOMESSAGE(result.input_note);
  end_job(0);
}

}  // namespace orvex
