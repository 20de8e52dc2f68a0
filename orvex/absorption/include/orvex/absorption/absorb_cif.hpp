// absorb.cif: the project's CIF fragment that records the absorption correction last applied through
// PLATON or through the spherical and cylindrical corrections. Every writer replaces the whole file.
//
// Both forms start with an empty line and "data_" followed by the structure name as its whole
// 80-character field; items follow one per line in fixed-width name fields.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvex {

// The text in a field of |width|: cut or blank-padded.
std::string cif_field(std::string_view text, std::size_t width);
// A value line of the refined-DelF fragments (difabs.cif, xabs2.cif): the item name in 32 columns, 5
// blanks, the value written F11.decimals, left-justified in 80 columns.
std::string refdelf_value_line(std::string_view name, double value, int decimals);

// What the spherical and cylindrical correction records (the shape form).
struct ShapeCifValues {
  std::string method;  // "sphere" or "cylinder"
  double t_min = 0, t_max = 0, t_ave = 0;
  double mu = 0;      // mm-1
  double radius = 0;  // mm
};

// The shape form's text, and its file written in place (atomically). Throws syskit::SystemError
// when the file cannot be written; an old file then stays as it was.
std::string shape_absorb_cif_text(std::string_view structure_name, const ShapeCifValues& values);
void write_shape_absorb_cif(const std::filesystem::path& file, std::string_view structure_name,
                            const ShapeCifValues& values);

// The PLATON form made from PLATON's listing: the method, process details, transmission range,
// absorption coefficient and crystal faces in the order the listing gives them. Empty when the
// listing cannot be read.
std::string platon_absorb_cif_text(const std::filesystem::path& listing, std::string_view structure_name);

// platon.lst of |folder| into absorb.cif of |folder|. A missing listing, or a file that cannot be
// written, leaves an existing absorb.cif as it was and shows nothing.
void write_platon_absorb_cif(const std::filesystem::path& folder, std::string_view structure_name);
// WRITEABSORBCIFFILE: the same in the structure folder.
void WRITEABSORBCIFFILE(std::string_view structure_name);

}  // namespace orvex
