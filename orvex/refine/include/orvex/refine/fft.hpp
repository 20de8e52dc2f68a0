// The FFT front end: the control files of the outside fast-Fourier map program and of its peak search,
// the model file they read, and the chain map -> peak search -> listing (or, for a projection, the map
// viewer), each step run when the program before it has ended.
#pragma once

#include <functional>
#include <string>

namespace orvex {

enum class FftCoefficients { difference = 1, fobs = 2, fcalc = 3, patterson = 4 };
enum class FftMap { three_d, x_projection, y_projection, z_projection };

// The panel's settings, at their defaults.
struct FftSettings {
  FftCoefficients coefficients = FftCoefficients::difference;
  FftMap map = FftMap::three_d;
  double grid = 0.3;  // Å, clamped to 0.1 ... 10 when written
  double f000 = 0;    // "F(000)": the FSCALE card when not 0
  double scale = 0;   // "Scale factor": the FZERO card when not 0
  double min_i_sigma = 3.0;
  double stl_min = 0;
  double stl_max = 1.5;
  double min_fc_fo = 0.5;
  int peaks = 20;
  int holes = 20;
  double interpeak = 2.4;  // Å
  double bond_min = 1.1;   // Å
  double bond_max = 1.95;  // Å
  double angle_min = 85;   // degrees
  double angle_max = 145;  // degrees
  int heavy_atoms = 0;
  int add_atoms = 1;           // "Add atoms to peak list"
  int interpret = 1;           // "Interpret peak list"
  int include_holes = 0;       // "Include holes in peak interpretation"
  int patterson_defaults = 1;  // "Use defaults for Patterson"

  bool projection() const { return map != FftMap::three_d; }
};

// The five-character map-type word of the FMAP card.
std::string fft_map_word(FftCoefficients coefficients);
// fft.ins and search.ins as the settings give them; search.ins is "" for a projection (none is left).
std::string fft_ins_text(const FftSettings& settings);
std::string search_ins_text(const FftSettings& settings);

// The panel: true for OK, with the settings as the user left them.
using FftPanel = std::function<bool(FftSettings& settings)>;
FftPanel& fft_panel();

// Shows the panel and writes fft.ins and search.ins. 0 when nothing is to run (cancelled, the .fcf not
// of LIST 3 for coefficients 1 to 3, no reflection file for the Patterson, fft.ins not written); else the
// coefficient index 1 to 4, with projection 1 for a projection map, else 0.
int WRITEFFTFILE(int& projection);

// Maps > FFT: the control files, the model as fft.ma and fft started on the .fcf (or, for the Patterson,
// the current reflection file) without waiting. True when fft was started.
bool RUN_FFT();

// The steps after each program, for the run of that folder and that map: the peak search (and the map
// viewer on the map named in fftmap.dat, for a projection), then the listing and the removal of the
// control and scratch files.
void fft_map_finished(bool projection, const std::string& folder);
void fft_search_finished(bool projection, const std::string& folder);

// The messages "FFT FINISHED" and "SEARCH FINISHED": the step of the run that ended, unless its exit
// has already run it.
void fft_finished_message();
void search_finished_message();

}  // namespace orvex
