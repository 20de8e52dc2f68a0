// The LAZY PULVERIX front end: the powder pattern of the current model, simulated by the outside
// programs lazy (input and preparation), pulverix (the pattern) and plotlp (its drawing).
#pragma once

#include <functional>
#include <string>

#include "orvex/model/structure_model.hpp"

namespace orvex {

enum class LazyCamera { debye_scherrer, guinier_de_wolff, guinier_haegg, neutron };

// The panel's settings; nothing is remembered between runs.
struct LazyPulverixSettings {
  double wavelength = 0.71073;  // Å
  double theta_min = 1.0;       // degrees
  double theta_max = 20.0;      // degrees
  LazyCamera camera = LazyCamera::debye_scherrer;
  int lorentz_polarisation = 1;
  int anomalous_dispersion = 1;
};

// The two-character camera code (" 1" when the Lorentz-polarisation correction is off, whatever the
// camera) and the one-character anomalous-dispersion code ("N" when that correction is off).
std::string lazy_camera_code(const LazyPulverixSettings& settings);
std::string lazy_anomalous_code(const LazyPulverixSettings& settings);

// B = 8 pi^2 U of an atom as lazyp.ins takes it (the mean of the diagonal for an anisotropic atom; a
// riding or negative Uiso 0.08; a coded value through the free variables).
double lazy_b_value(const StructureModel& model, int atom);
// A fractional coordinate brought into -1 ... 1.
double lazy_coordinate(double x);

// lazyp.ins of the model with the settings.
std::string lazyp_ins_text(const StructureModel& model, const LazyPulverixSettings& settings);

// The panel "LazyPulverix Control Panel": true for OK.
using LazyPulverixPanel = std::function<bool(LazyPulverixSettings& settings)>;
LazyPulverixPanel& lazy_pulverix_panel();

// Loads the best model, checks it, shows the panel and writes lazyp.ins; false when nothing was written.
bool WRITELAZYPFILE();
// Data > LAZY PULVERIX: lazyp.ins, then lazy and pulverix waited for in turn, then plotlp beside orvex32.
void RUN_LAZY_PULVERIX();

}  // namespace orvex
