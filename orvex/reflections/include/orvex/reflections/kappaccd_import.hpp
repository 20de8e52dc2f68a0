// The KappaCCD import: the CIF that the KappaCCD software (Collect) leaves after integration turned into the
// project's SHELX reflection file, a UNIMERGE file, a data-reduction CIF, faces.def and ccdpanel.ins, with
// the wavelength, cell, formula and space group of the model set from it.
//
// The run here computes and writes; what it shows goes through KappaccdReport, so that the menu run (a job
// with a progress window), the run for ccdpanel (log lines to the chain's log window) and the tests share it.
// Every output is written beside its target and renamed into place only when it is complete: a damaged
// import file leaves the project's earlier files as they were, and the message names the file and line.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "xtalmath/api.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

// The two order flags of the CIF's text: 0 when the line after "_diffrn_orient_matrix_ub_11" names
// "_diffrn_orient_matrix_ub_21" (ub), and when the line after "_refln_nonius_incident_cos_astar" names
// "_refln_nonius_diffracted_cos_astar" (cosines); 1 otherwise and for a file that cannot be read.
struct KappaccdOrderFlags {
  int ub = 1;
  int cosines = 1;
};
KappaccdOrderFlags scan_kappaccd_order(const std::filesystem::path& cif);
KappaccdOrderFlags scan_kappaccd_order_text(std::string_view cif_text);

// Reflections between progress reports, by the CIF's size in bytes: 500, 1000 above 1,000,000, 10000
// above 10,000,000.
int kappaccd_progress_step(std::int64_t bytes);

// The consistency of one reflection's direction cosines (reversed incident beam and diffracted beam, with
// a*, b*, c*) with its indices: the difference of the two beams' projections on the reciprocal vector H of
// h k l (0 in a reflecting position), and the largest difference in degrees between the Bragg angles of the
// angle between the beams and of each beam's angle with H. rcell is the reciprocal cell in cosine form (its
// a*, b*, c* used), g and gs the metric and reciprocal metric of the cell. Both deviations are non-negative.
void CHECKDIRCOS(const xtalmath::Vec3& incident, const xtalmath::Vec3& diffracted, const std::array<int, 3>& hkl,
                 const xtalmath::Cell& rcell, const xtalmath::Mat3& g, const xtalmath::Mat3& gs,
                 double& scattering_deviation, double& theta_deviation);

struct KappaccdFiles {
  std::filesystem::path cif;         // the KappaCCD/Collect CIF
  std::filesystem::path unimerge;    // UNIMERGE reflection file
  std::filesystem::path shelx;       // SHELX reflection file
  std::filesystem::path output_cif;  // data-reduction CIF
  std::filesystem::path folder;      // where faces.def and ccdpanel.ins go
};

// What a run shows. Any of them may be empty.
struct KappaccdReport {
  int mode = 1;                                              // 1 menu run, 0 run for ccdpanel
  std::function<void(int line, const std::string&)> status;  // status line 1-6 of the progress window
  std::function<void(int index, const std::string&)> cell;   // cell text 0-5 (a b c alpha beta gamma)
  std::function<void(const std::string&)> log;               // a line of the chain's log window (mode 0)
  std::function<void(const std::string&)> message;           // an information box
  std::function<void()> yield;                               // let the windows work (at progress steps)
};

enum class KappaccdOutcome {
  finished,
  not_opened,          // "Failure opening IMPORT.CIF"
  toolbox_error,       // the CIF toolbox's fatal error (syntax, a truncated file)
  no_block,            // "No (more) data_ statement(s) found"
  not_kappaccd,        // "This does not look like a KappaCCD/Collect CIF"
  output_not_opened,   // "Cannot open DREDUC.CIF"
  no_reflections,      // "CIF file contains no reflection data !"
  reflections_failed,  // a reflection that cannot be read, or an output file that cannot be written
  impossible_cell,     // a cell or a wavelength that no CELL card may carry: nothing is written
};

struct KappaccdResult {
  KappaccdOutcome outcome = KappaccdOutcome::finished;
  std::string error;     // what went wrong, naming the file and the line
  long reflections = 0;  // counted and written
  long bad_cosines = 0;
  bool cosines = false;  // the last reflection read had direction cosines
  int largest_frame = 0;
  double largest_vector_deviation = 0, largest_theta_deviation = 0;
  xtalmath::UnitCell cell_from_ub;  // of the orientation matrix, to compare with the refined cell
  bool ccdpanel_written = false;
  bool struct_cif_updated = false;    // STRUCT.CIF holds the cell, wavelength, crystal data and faces read
  std::array<std::string, 6> status;  // the status lines at the end
};

// The run from opening the CIF to ccdpanel.ins (the file choice, the job and the windows are the caller's).
// Sets the wavelength, cell and cell s.u. of STRUCTURE_MODEL and the formula and space group of
// CRYSTAL_INFO, and after a finished run carries them, with the cell-measurement items and the crystal
// faces, into the project's STRUCT.CIF (block `structure_name`, which also heads the output CIF).
KappaccdResult import_kappaccd(const KappaccdFiles& files, std::string_view structure_name,
                               const KappaccdReport& report);

}  // namespace orvex
