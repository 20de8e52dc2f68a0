// The first step of the CIF builder: the chosen CIFs checked and copied one after the other into the
// scratch CIF temp.cif, one data block per source named after the source file. Text fields are copied
// as they stand (their blank lines, "#" lines and long lines included); outside them blank lines and
// comment lines are left out. Values of a SHELXL-97 refinement CIF that the data-reduction CIF
// unimerge.cif gives better can be replaced by "?", so that the assembly takes the later block's value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orvex/cif/space_group_names.hpp"

namespace orvex::cif_build {

// The sources by full path, the primary CIF first; project_cif is the project's own CIF (structure name
// + ".cif") by full path. On success `temp` holds the merged text and the result is true. False after
// the message box of the first fault: a source with syntax errors, one that cannot be opened, or one whose
// first significant line is not a data_ line.
bool merge_sources(const std::vector<std::string>& sources, std::string_view project_cif, std::string& temp);

// The merged text of one source (its name part given lower-cased), without the checks and questions of
// merge_sources: the line rules alone. False (text unspecified) when the first significant line is not
// a data_ line.
struct LineRules {
  bool refinement_cif = false;   // the source is the project's CIF
  bool first_source = false;     // the primary CIF
  bool merging_program = false;  // unimerge.cif is among the sources
};
struct MergeAnswers {
  int use_merging_r = 0;        // the R(int) question answered Yes
  int ignore_transmission = 0;  // the transmission question answered Yes
  bool transmission_asked = false;
  bool shelxl97 = false;  // the source's _audit_creation_method names SHELXL-97
};
bool merge_source_text(std::string_view source_text, std::string_view name_part, const LineRules& rules,
                       MergeAnswers& answers, std::string& out);

// The line the absolute-configuration choice adds: "_chemical_absolute_configuration" and the code
// ("rm", "ad", "rmad", "syn", "unk") starting in column 38.
std::string absolute_configuration_line(std::string_view code);

// Puts the chosen code into the merged text so that exactly one _chemical_absolute_configuration results,
// and it is the user's: the item of the primary block (the first) is replaced where it stands, or added
// after its data_ line when it has none; the item is taken out of every later block, whose value ("?",
// "ad" or any other) would otherwise stand beside the choice. Its value may follow on the next line or
// as a text field; text fields elsewhere are left alone.
void set_absolute_configuration(std::string& temp, std::string_view code);

// Where no block of the merged text names the space group by its Hermann-Mauguin symbol (a published CIF
// used as STRUCT.CIF may give the Hall symbol alone), the model's symbol is added after the primary block's
// data_ line, under the new name (_space_group_name_H-M_alt) or the old one as `new_names` chooses, or in
// place of a first such item that holds "?": a CIF that names its group by one symbol only fails validation.
// A blank or "unknown" symbol adds nothing.
void add_space_group_name(std::string& temp, std::string_view symbol, bool new_names);

// The same with the names of the model's group in the setting of its cell: the extended H-M symbol (none where
// no tabulated setting is the cell's) and, where no block gives one, the Hall symbol under the new name
// (_space_group_name_Hall) or the old one, which says the setting whatever it is.
void add_space_group_names(std::string& temp, const SpaceGroupNames& names, bool new_names);

}  // namespace orvex::cif_build
