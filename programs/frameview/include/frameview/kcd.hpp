// Reading KappaCCD frames and the detector's calibration files into the viewer, and the names of a
// frame's neighbours, dark frame and Denzo file.
#pragma once

#include "frameview/state.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace frameview {

// Outcome of reading a frame; anything but Ok leaves the picture as it was. BadHeader: the header's numbers
// (detector distance, theta) with the beam position put the beam beyond any detector. BadSize: the header
// claims more columns or rows than the detector has, or none.
enum class ReadStatus { Ok, CannotOpen, ShortHeader, ShortPixels, BadHeader, BadSize };

// The frame named by paths.frame: header lines, both exposures, their combination, dark subtraction,
// sensitivity correction and the statistics; then the default levels. The distance and beam position
// of viewer.beam must be current (the Denzo reader sets them). Anything but Ok leaves in viewer.refusal
// why the frame is not shown, without the file's name ("its header claims 0 x 576 pixels ...").
ReadStatus read_kcd(Viewer& viewer);

// The status line for a frame that was not shown: the file's name (without its folder) and the refusal.
std::string refusal_status(std::string_view frame_path, const std::string& refusal);

// Brings the dark image in line with the "Subtract Dark Image" switch and the dark path.
void read_dark_kcd(Viewer& viewer);

// The frame's dark frame: the scan prefix with "drk.kcd" (s01f0001.kcd gives s01fdrk.kcd). A path
// without ".kcd" has no dark frame: the result is blank.
std::string dark_name(std::string_view frame_path);
// The Denzo integration file beside the frame: the text from ".kcd" on replaced by ".x".
std::string denzo_name(std::string_view frame_path);

// The neighbouring frame (step +1 or -1) or the first frame of the neighbouring scan set; blank when
// there is none.
std::string increment_file_name(std::string_view path, int step);
std::string increment_scan_set(std::string_view path, int step);

enum class SensitivityStatus { Read, NotOpened, ShortHeader, ShortPixels };
// The calibration files in their folder: "sensical.kcd", "badpixel" and "detalign.vic".
SensitivityStatus read_sensitivity_file(Viewer& viewer, const std::filesystem::path& folder);
void read_bad_pixel_file(Viewer& viewer, const std::filesystem::path& folder);
void read_alignment_file(Viewer& viewer, const std::filesystem::path& folder);

// The start-up beam position in millimetres from the alignment.
void set_default_beam(Viewer& viewer);

// The statistics as lines 45 to 52 of the header text (counts right-aligned in 10 columns).
void write_statistics_lines(Viewer& viewer);

// Lower case, as paths and keywords are compared.
std::string lower(std::string_view s);

}  // namespace frameview
