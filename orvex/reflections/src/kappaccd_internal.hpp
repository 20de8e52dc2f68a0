// The state of one KappaCCD import run, shared by its crystal-data and reflection stages.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "cif_loop_rows.hpp"
#include "orvex/reflections/import_struct_cif.hpp"
#include "orvex/reflections/kappaccd_import.hpp"
#include "xtalmath/api.hpp"

namespace orvex::kappaccd {

struct Run {
  Run(const KappaccdFiles& f, const KappaccdReport& r) : files(f), report(r) {}
  const KappaccdFiles& files;
  const KappaccdReport& report;
  KappaccdOrderFlags flags;
  int step = 500;
  xtalmath::Mat3 ub{};
  xtalmath::Cell rcell{};
  xtalmath::Mat3 g{}, gs{};
  KappaccdResult result;
  StructCifUpdate crystal;  // what the CIF told of the crystal, for STRUCT.CIF
  CifLoopRows rows;         // the reflection loop, read past the toolbox
  bool rows_found = false;
  std::string rows_error;
  // faces.def as the CIF's faces give it: written once the import has come through, so that a failed
  // import leaves the earlier faces.def (or none) in place.
  std::string faces;

  // A failure text: a box in the menu run, a log line in the run for ccdpanel.
  void say(const std::string& text) const;
  void status(int line, const std::string& text);
  void log(const std::string& text) const;
};

// Finds the reflection loop of the CIF; `rest` is then the text the toolbox is to read, the file without
// the loop, its lines kept as empty lines so that the toolbox's line numbers are the file's, and
// `loop_head` the loop's names.
bool find_reflection_loop(Run& run, std::string& rest, std::string& loop_head);

// The reflection loop into the SHELX and UNIMERGE files and the last item of the output CIF, which it
// closes. False with result.outcome and result.error set when the run cannot go on.
bool convert_reflections(Run& run);

// The text written beside the target and renamed into place.
bool write_whole_file(const std::filesystem::path& target, std::string_view text);

// faces.def from run.faces, when the CIF had faces.
void commit_faces(Run& run);

}  // namespace orvex::kappaccd
