#include "orvex/refine/geometry_tools_windows.hpp"

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "gui/app.hpp"
#include "orvex/core/dialogs.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/notices.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/refine/drawxtl_cacao.hpp"
#include "orvex/refine/platon.hpp"
#include "orvex/refine/volcal.hpp"
#include "orvex/refine/watched_programs.hpp"
#include "orvex/refine/xtal.hpp"
#include "orvex/reflections/direction_cosines_dialog.hpp"
#include "orvex/core/help_pages.hpp"
#include "orvex/core/window_services.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

#include <QCoreApplication>
#include <QTimer>

#include <array>
#include <span>
#include <string>

namespace orvex {

namespace {

using namespace dlgkit;

// A static label of the panels' fixed width, then its edit field.
void labelled_real(std::string_view label, double& value, int label_width = 18) {
  OVXWRITESTRINGW(label, label_width, 0);
  OVXEDITREALW(value, 6);
}
void labelled_integer(std::string_view label, int& value, int label_width = 18) {
  OVXWRITESTRINGW(label, label_width, 0);
  OVXEDITINTEGERW(value, 6);
}

bool confirmed() {
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  return result == 1;
}

// Collects the ends of the watched programs while any runs; stops itself when none does.
void poll_while_running() {
  static QTimer* timer = nullptr;
  gui::ensure_application();
  if (!timer) {
    timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(250);
    QObject::connect(timer, &QTimer::timeout, [] {
      if (poll_watched_programs() == 0) timer->stop();
    });
  }
  if (!timer->isActive()) timer->start();
}

}  // namespace

bool DISPLAYFFTBOX(FftSettings& s) {
  std::array<int, 4> coefficients{};  // panel order: Fo-Fc, Fsq-Patterson, Fobs, Fcalc
  constexpr std::array<FftCoefficients, 4> by_button = {FftCoefficients::difference, FftCoefficients::patterson,
                                                        FftCoefficients::fobs, FftCoefficients::fcalc};
  for (std::size_t i = 0; i < 4; ++i) coefficients[i] = by_button[i] == s.coefficients ? 1 : 0;
  std::array<int, 4> map{};  // 3-D, X, Y, Z
  map[static_cast<std::size_t>(s.map)] = 1;

  OVXOPENDIALOGBOXW("FFT Control Panel");
  OVXOPENBOXW("named_l,scored", "Fast Fourier Transform");
  OVXOPENBOXW("named_l,scored", "Fourier coefficients");
  OVXRADIOBUTTONW("Fo-Fc difference", coefficients[0]);
  OVXRADIOBUTTONW("Fobs", coefficients[2]);
  OVXNEWLINEW();
  OVXRADIOBUTTONW("Fsq-Patterson", coefficients[1]);
  OVXRADIOBUTTONW("Fcalc", coefficients[3]);
  OVXGANGCONTROLW(4, std::span<int>(coefficients));
  OVXCLOSEBOXW();
  OVXOPENBOXW("named_l,scored", "Map dimensions");
  OVXRADIOBUTTONW("3-D Fourier", map[0]);
  OVXRADIOBUTTONW("Y-projection", map[2]);
  OVXNEWLINEW();
  OVXRADIOBUTTONW("X-projection", map[1]);
  OVXRADIOBUTTONW("Z-projection", map[3]);
  OVXGANGCONTROLW(4, std::span<int>(map));
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  labelled_real("Grid spacing (Å)", s.grid);
  labelled_real("Min I/sig(I)", s.min_i_sigma);
  OVXNEWLINEW();
  labelled_real("F(000)", s.f000);
  labelled_real("Sin(theta)/lambda min", s.stl_min);
  OVXNEWLINEW();
  labelled_real("Scale factor", s.scale);
  labelled_real("Sin(theta)/lambda max", s.stl_max);
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view(""), 18, 0);
  OVXWRITESTRINGW(std::string_view(""), 6, 0);
  labelled_real("Minimum abs(Fc/Fo)", s.min_fc_fo);
  OVXCLOSEBOXW();

  OVXFORMFEEDW();
  OVXOPENBOXW("named_l,scored", "Peak Search/Interpretation");
  labelled_integer("No. of peaks to find", s.peaks, 26);
  labelled_integer("No. of heavy atoms present", s.heavy_atoms, 26);
  OVXNEWLINEW();
  labelled_integer("No. of holes to find", s.holes, 26);
  OVXNEWLINEW();
  labelled_real("Max, interpeak distance (Å)", s.interpeak, 26);
  OVXNEWLINEW();
  labelled_real("Minimum bond length (Å)", s.bond_min, 26);
  OVXCHECKBOXW("Add atoms to peak list", s.add_atoms);
  OVXNEWLINEW();
  labelled_real("Maximum bond length (Å)", s.bond_max, 26);
  OVXCHECKBOXW("Interpret peak list", s.interpret);
  OVXNEWLINEW();
  labelled_real("Minimum bond angle (deg)", s.angle_min, 26);
  OVXCHECKBOXW("Include holes in peak interpretation", s.include_holes);
  OVXNEWLINEW();
  labelled_real("Maximum bond angle (deg)", s.angle_max, 26);
  OVXCHECKBOXW("Use defaults for Patterson", s.patterson_defaults);
  OVXCLOSEBOXW();
  if (!confirmed()) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (coefficients[i] != 0) s.coefficients = by_button[i];
  for (std::size_t i = 0; i < 4; ++i)
    if (map[i] != 0) s.map = static_cast<FftMap>(i);
  return true;
}

int DISPLAYLAZYPBOX(LazyPulverixSettings& s) {
  LazyPulverixSettings v = s;
  std::array<int, 4> camera{};
  camera[static_cast<std::size_t>(v.camera)] = 1;
  OVXOPENDIALOGBOXW("LazyPulverix Control Panel");
  OVXOPENBOXW("named_l,scored", "Parameters");
  labelled_real("Wavelength  (Å) :", v.wavelength);
  OVXNEWLINEW();
  labelled_real("Theta min. (deg) :", v.theta_min);
  labelled_real("max. :", v.theta_max, 6);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXOPENBOXW("named_l,scored", "Experimental conditions");
  OVXRADIOBUTTONW("Debye-Scherrer/powder diffractometer", camera[0]);
  OVXFORMFEEDW();
  OVXRADIOBUTTONW("Guinier-De Wolff camera", camera[1]);
  OVXFORMFEEDW();
  OVXRADIOBUTTONW("Guinier-Haegg camera", camera[2]);
  OVXFORMFEEDW();
  OVXRADIOBUTTONW("Neutron diffraction", camera[3]);
  OVXGANGCONTROLW(4, std::span<int>(camera));
  OVXFORMFEEDW();
  OVXCHECKBOXW("Apply Lorentz-polarisation correction", v.lorentz_polarisation);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Apply anomalous dispersion correction", v.anomalous_dispersion);
  OVXCLOSEBOXW();
  if (!confirmed()) return 2;
  for (std::size_t i = 0; i < 4; ++i)
    if (camera[i] != 0) v.camera = static_cast<LazyCamera>(i);
  s = v;
  return 1;
}

bool DISPLAYROTAXBOX(RotaxSettings& s) {
  std::array<int, 2> axes = {1, 0}, kind = {1, 0};
  int general = 0, always = 1;
  OVXOPENDIALOGBOXW("ROTAX Control Panel");
  OVXTEXTW("ROTAX - twin laws from the structure factors of a refinement");
  OVXFORMFEEDW();
  OVXTEXTW("S. Parsons, R. O. Gould, R. I. Cooper and D. J. Watkin");
  OVXFORMFEEDW();
  OVXTEXTW("Cooper, Gould, Parsons and Watkin, J. Appl. Cryst. (2002) 35, 168-174");
  OVXFORMFEEDW();
  OVXFORMFEEDW();
  OVXTEXTW("A program to test for possible twin laws in merohedral and");
  OVXFORMFEEDW();
  OVXTEXTW("non-merohedral twins indexed on a single orientation matrix.");
  OVXFORMFEEDW();
  OVXTEXTW("A FOM less than 1 is a promising candidate for a twin law");
  OVXFORMFEEDW();
  OVXOPENBOXW("named_l,scored", "Settings");
  const auto grey_angle = [&general, &axes] {
    general = axes[1];
    winkit::WINDOWUPDATEINT(general);
    return 2;
  };
  OVXRADIOBUTTONEXW("Test for 2-fold axes only", axes[0], 1, 0, always, grey_angle);
  OVXFORMFEEDW();
  OVXRADIOBUTTONEXW("Test for general symmetry axes", axes[1], 1, 0, always, grey_angle);
  OVXGANGCONTROLW(2, std::span<int>(axes));
  OVXFORMFEEDW();
  OVXRADIOBUTTONW("Proper rotation axis", kind[0]);
  OVXRADIOBUTTONW("Improper rotation axis", kind[1]);
  OVXGANGCONTROLW(2, std::span<int>(kind));
  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string_view("Rotation angle :"), 22, 0);
  OVXEDITREALGW(s.angle, 8, general);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string_view("Maximum FOM printed :"), 22, 0);
  OVXEDITREALW(s.max_fom, 8);
  OVXCLOSEBOXW();
  if (!confirmed()) return false;
  s.two_fold_only = axes[0];
  s.proper = kind[0];
  return true;
}

bool DISPLAYVOLCALBOX(int& central, std::vector<int>& selected) {
  const StructureModel& m = STRUCTURE_MODEL;
  std::vector<std::string> centres = {"centroid"}, labels;
  for (int i = 0; i < m.atom_count; ++i) {
    centres.push_back(m.labels[static_cast<std::size_t>(i)]);
    labels.push_back(m.labels[static_cast<std::size_t>(i)]);
  }
  int n_centres = static_cast<int>(centres.size()), n_labels = static_cast<int>(labels.size());
  selected.resize(labels.size(), 0);
  OVXOPENDIALOGBOXW("Volcal Control Panel");
  OVXTEXTW("VOLCAL - polyhedral volumes and distortion (L. W. Finger)");
  OVXFORMFEEDW();
  OVXTEXTW("This program calculates the volume of a polyhedron of atoms.");
  OVXFORMFEEDW();
  OVXTEXTW("The central atom may be the centroid of the polyhedron-defining");
  OVXFORMFEEDW();
  OVXTEXTW("set of atoms, or a real central atom.");
  OVXFORMFEEDW();
  OVXTEXTW("Distortion parameters are calculated for 4 or 6 vertex polyhedra.");
  OVXFORMFEEDW();
  OVXFORMFEEDW();
  OVXTEXTW("Central atom :");
  OVXDROPLISTBOXW(7, 5, std::span<std::string>(centres), n_centres, central);
  OVXFORMFEEDW();
  OVXTEXTW("Atoms defining polyhedral vertices :");
  OVXMULTIBOXW(8, 5, std::span<std::string>(labels), n_labels, std::span<int>(selected));
  return confirmed();
}

void RUN_TWINDEX() {
  const std::string program = installed_program(EXEPATH("twindex"));
  if (program.empty()) {
    OVXINFOMESSAGE("Program TWINDEX not available");
    return;
  }
  const int button = OVXINFOPAGE1(general_info_file(), "About TWINDEX-1.0", 0, 0);
  const std::vector<std::string> args = twindex_arguments(button, FILE_NAME_TABLE[file_slot::current_reflection_file]);
  if (args.empty()) return;
  OVXSYSCALL1(program, args, start_detached);
}

void RUN_XTAL_ITEM(std::string_view item) {
  // The check mark of "AutoView ListFile" is the switch itself.
  int& autoview = MENU_STATE.grey[40];
  if (xtalmath::trim(item) == "AutoView ListFile") {
    autoview = autoview != 0 ? 0 : 1;
    winkit::WINDOWUPDATEINT(autoview);
    return;
  }
  RUN_XTAL(item, autoview != 0);
}

void install_geometry_tools() {
  PlatonFrontEnd& platon = platon_front_end();
  platon.program_missing = PLATONMESSAGE;
  platon.input_file = [](std::string_view kind) {
    std::string file(kind);
    GET_INPUTFILE(file);
    return file;
  };
  platon.choose_cif = [] {
    std::string file = "*.CIF";
    int status = 0;
    OVXSELECTFILE(file, "Select CIF File", status);
    return status == 0 ? file : std::string();
  };
  fft_panel() = DISPLAYFFTBOX;
  lazy_pulverix_panel() = [](LazyPulverixSettings& s) { return DISPLAYLAZYPBOX(s) == 1; };
  rotax_panel() = DISPLAYROTAXBOX;
  volcal_panel() = DISPLAYVOLCALBOX;
  set_watch_started(poll_while_running);

  for (const int option : platon_options())
    set_menu_routine("RUN_PLATON (" + std::to_string(option) + ")", [option] { RUN_PLATON(option); });
  set_menu_routine("SETDIRCOSCHECK, RUN_PLATON (13)", [] {
    const int check = SETDIRCOSCHECK();
    if (check != 0) RUN_PLATON(13 * check);
  });
  set_menu_routine("RUN_PLATONDELETE", RUN_PLATONDELETE);
  set_menu_routine("RUN_KILLPLATON", RUN_KILLPLATON);
  set_message_routine("RUN_PLATONUPDATE", [](std::string_view) { RUN_PLATONUPDATE(); });
  set_menu_routine("RUN_FFT", [] { RUN_FFT(); });
  set_message_routine("FFT FINISHED", [](std::string_view) { fft_finished_message(); });
  set_message_routine("SEARCH FINISHED", [](std::string_view) { search_finished_message(); });
  set_menu_routine("RUN_LAZY_PULVERIX", RUN_LAZY_PULVERIX);
  set_menu_routine("RUN_SYMMOL", RUN_SYMMOL);
  set_menu_routine("RUN_ROTAX", RUN_ROTAX);
  set_menu_routine("RUN_TWINDEX", RUN_TWINDEX);
  set_menu_routine("RUN_VOLCAL", RUN_VOLCAL);
  set_menu_routine("WRITECACAOFILE", WRITECACAOFILE);
  set_menu_routine("WRITEDRAWXTLFILE", WRITEDRAWXTLFILE);
  set_menu_routine("RUN_XTAL", [] { RUN_XTAL_ITEM(chosen_menu_item()); });
}

}  // namespace orvex
