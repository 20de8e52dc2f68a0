// unimerge.dat, the positional input of the merging program UNIMERGE, written from the record each
// time UNIMERGE is to run and read back so the panel shows what was last sent; with its companions
// wavelength.unimerge and rejections.unimerge.
#pragma once

#include <filesystem>
#include <string>

#include "ccdpanel/settings.hpp"

namespace ccdpanel {

// The file's text for the record as it stands (no file touched). Sets the run input and may clear
// the theta-dependent correction, as writing does.
std::string unimerge_dat_text(CcdPanelSettings& s);

enum class WriteResult { written, no_cell, failed };

// Takes a start file in first, then writes unimerge.dat in `folder` (nothing without a cell a).
// Ticked lines of the Results page extend the exclusion list; when the list is not empty the
// exclusions are appended to rejections.unimerge and the wavelength goes to wavelength.unimerge.
WriteResult write_unimerge_dat(const std::filesystem::path& folder, CcdPanelSettings& s);

enum class ReadResult { read, missing, ended_early, unreadable };

// Restores the record from unimerge.dat of `folder` after refreshing the result lists and taking a
// start file in. A file that ends early keeps what was read; a record that does not read as its
// layout says stops there (`unreadable`), and `refusal` then receives the words the caller shows: "Unexpected
// end in UNIMERGE file" with the file, the line and the field at fault.
ReadResult read_unimerge_dat(const std::filesystem::path& folder, CcdPanelSettings& s, std::string* refusal = nullptr);

// The six integer codes that the radio groups give.
int even_order_code(const CcdPanelSettings& s);
int odd_order_code(const CcdPanelSettings& s);
int azimuth_code(AzimuthPlots a);
int weights_code(Weights w);
int down_weighting_code(DownWeighting d);
int listing_code(ReflectionListing l);

// fwpost.dat for the Bayesian post-processing: false when nothing was written (no cell a).
bool write_fwpost_dat(const std::filesystem::path& folder, CcdPanelSettings& s);
std::string fwpost_dat_text(const CcdPanelSettings& s);

}  // namespace ccdpanel
