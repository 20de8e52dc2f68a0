// The MERAK reduction suite's side of the main program: its binary reflection files (sequential
// unformatted records, one per reflection, each framed by its byte count before and after as the suite's
// programs and SCANRED read and write them), the conversion of a CAD4 data file with scan profiles into
// data_raw.merak and cad4.omx, the conversion of a reduced file back into a SHELX reflection file, and the
// instruction file MERAK.MASTER with the reflection conditions of hklcond.dat.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "xtalmath/unit_cell.hpp"

namespace orvex::merak {

inline constexpr int profile_steps = 96;

// One reflection of data_raw.merak: 112 four-byte items. The angles are theta, phi, omega, kappa for a
// CAD4 source; scan_width is negative for a reflection measured with the attenuator.
struct RawRecord {
  std::int32_t number = 0;  // negative for an intensity-control standard
  std::int32_t h = 0, k = 0, l = 0;
  std::array<float, 4> angles{};
  float scan_width = 0, scan_speed = 0;  // degrees, degrees per minute
  float bl = 0, p = 0, br = 0;
  float intensity = 0, sigma = 0;
  float time = 0;  // hours of X-ray exposure
  std::array<std::int32_t, profile_steps> counts{};
};

// The leading ten items of a reduced record; the suite's programs may write more, which are not read.
struct ReducedRecord {
  std::int32_t number = 0;
  std::int32_t h = 0, k = 0, l = 0;
  std::array<float, 4> angles{};
  float intensity = 0, sigma = 0;
};

// A binary file that does not hold the records it should; what() names the record.
class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string raw_record_bytes(const RawRecord& r);
std::string reduced_record_bytes(const ReducedRecord& r);
// Throw RecordError for a record cut short, a count word that does not match its partner or a record
// of another size than the layout needs (reduced records: at least ten items).
std::vector<RawRecord> read_raw_records(std::string_view bytes);
std::vector<ReducedRecord> read_reduced_records(std::string_view bytes);

// ---- CAD4 data file to data_raw.merak ----

// The three lines of the conversion's progress box.
using BoxLines = std::array<std::string, 3>;

struct Cad4Conversion {
  bool opened = false;         // false: the input could not be opened, nothing was done
  std::size_t converted = 0;   // reflections written
  std::size_t overflowed = 0;  // of those, reflections with "****" steps filled from the total count
  std::size_t skipped = 0;     // reflections left out: NPI 0 or a profile step that is not a number
  bool orientation_written = false;
  // Why the orientation file was not written: orientation records that cannot be read as they stand, or a
  // wavelength no reader takes.
  std::string wavelength_fault;
  BoxLines lines;
};

// Reads the CAD4 file and writes `output` (replaced only when at least one reflection was converted)
// and, at the first orientation record pair, `omx`. `progress` receives the box lines as they change.
Cad4Conversion convert_cad4(const std::filesystem::path& input, const std::filesystem::path& output,
                            const std::filesystem::path& omx,
                            const std::function<void(const BoxLines&)>& progress = {});

// ---- Siemens P4 data file to data_raw.merak ----

struct P4Conversion {
  bool opened = false;
  std::size_t converted = 0;
  std::size_t skipped = 0;  // reflections whose profile text does not hold 96 numbers
  bool stopped = false;     // a reflection record that cannot be read ended the conversion
};
// Writes `output` only when at least one reflection was converted.
P4Conversion convert_p4(const std::filesystem::path& input, const std::filesystem::path& output);

// cad4.omx: the mean K-alpha wavelength (2 lambda1 + lambda2) / 3 and the orientation matrix by rows.
std::string omx_text(double lambda1, double lambda2, const xtalmath::Mat3& ub);

// ---- reduced file to merak.hkl ----

// The reduced files that the suite's programs write, in the order the chooser lists them.
inline constexpr std::array<std::string_view, 3> reduced_file_names{"data_hkl.merak", "driftfit_hkl.merak",
                                                                    "mucorr_hkl.merak"};
// Those of them present in the folder, in that order.
std::vector<std::string> reduced_files_present(const std::filesystem::path& folder);

// The SHELX reflection file of a reduced file's records: h, k, l, intensity, sigma and batch 1 on every
// line, ended by the zero line.
std::string shelx_text(std::span<const ReducedRecord> records);

// ---- MERAK.MASTER ----

// A set-up that cannot be written; what() is the message the user sees.
class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the sections are made of: the project's instruction file and the orientation file.
struct MasterSetup {
  std::string title;
  double wavelength = 0;
  xtalmath::UnitCell cell{0, 0, 0, 0, 0, 0};  // zeros until a CELL card gives its numbers
  double z = 0;
  std::array<std::string, 10> symbols{};  // two characters each, blank-filled
  std::array<double, 10> units{};
  xtalmath::Mat3 ub{};
  bool cell_read = false;  // a CELL card with a wavelength and six numbers was met
  // Why that card gives no cell or no wavelength, in the words of every reader of a CELL card; empty when
  // it gives both.
  std::string cell_fault;
};

// The TITL, CELL, ZERR, SFAC and UNIT cards of the instruction file's lines; `file` names it in cell_fault.
MasterSetup read_instruction_cards(const std::vector<std::string>& lines,
                                   std::string_view file = "the instruction file");

// The wavelength (line 1) and the three rows (lines 2 to 4) of an orientation file; nullopt when the
// file cannot be read or ends before them.
struct Orientation {
  double wavelength = 0;
  xtalmath::Mat3 ub{};
};
std::optional<Orientation> read_orientation_file(const std::filesystem::path& path);

// The structure model's values that the sections need.
struct CrystalFacts {
  double mu = 0;                                       // linear absorption coefficient, mm-1
  std::string space_group;                             // Hermann-Mauguin symbol
  std::string point_group;                             // point-group symbol
  double mean_radius = 0, min_size = 0, max_size = 0;  // mm
};

// One face of faces.def and its absorption coefficient (0 when the file gives none).
struct Faces {
  double mu = 0;
  std::vector<std::array<double, 4>> faces;  // h, k, l, distance; at most 50
};
inline constexpr std::size_t max_faces = 50;
Faces read_faces(const std::vector<std::string>& lines);

// The radiation name for the wavelength ("MO", "CU", "AG"); throws SetupError("Non-standard wavelength").
std::string radiation(double wavelength);

std::string peakscan_section(const MasterSetup& s);
std::string driftfit_section(const MasterSetup& s);
// Throws SetupError("Problem with faces") when the faces file holds no face.
std::string mucorr_section(const MasterSetup& s, const CrystalFacts& c, const Faces& faces, std::string_view time,
                           std::string_view date);
std::string unimerge_section(const MasterSetup& s, const CrystalFacts& c, const std::vector<std::string>& conditions);
std::string fwpost_section(const MasterSetup& s, const CrystalFacts& c);

// The whole file; the MUCORR section only when faces are given. Throws SetupError at the first section
// that cannot be written.
std::string master_text(const MasterSetup& s, const CrystalFacts& c, const std::optional<Faces>& faces,
                        const std::vector<std::string>& conditions, std::string_view time, std::string_view date);

// hklcond.dat of the chosen entries of the 38 reflection conditions (flags 1), in table order.
std::string condition_file_text(std::span<const int> flags);
// The conditions of hklcond.dat, upper case, 20 characters each; at most 38 are taken.
std::vector<std::string> read_condition_lines(const std::vector<std::string>& lines);

}  // namespace orvex::merak
