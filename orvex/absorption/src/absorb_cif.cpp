/*
 * Builds the text that describes an absorption correction in CIF form, either from values handed
 * in by the caller or by scanning the listing platon.lst. The scan brings each listing line to one
 * fixed width, looks for known phrases in a lower-cased copy and cuts the numbers out of fixed
 * columns, so items come out in the order of the listing. The first phrase that matches decides
 * how a line is treated, and some phrases make the scan read on through the lines that follow.
 * Text is assembled completely in memory before the atomic write.
 */
#include "orvex/absorption/absorb_cif.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <string>

#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "fortio/record.hpp"
#include "orvex/core/paths.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"

namespace orvex {

namespace {

// Listing lines are padded or cut to this width, so that fixed-column reads and substr calls
// further down stay inside the string even for short lines.
constexpr std::size_t listing_width = 132;

std::string padded(std::string_view text, std::size_t width) { return cif_field(text, width); }

// Only ASCII letters change, one character for one, so column positions found in the lower-cased
// copy hold for the original line too.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

void common_lines(std::string& out, std::string_view structure_name) {
  out += "\n";
  out += "data_" + padded(structure_name, 80) + "\n";
}

// "name" in a field of `width` followed by the value in Fw.d.
void value_line(std::string& out, std::string_view name, std::size_t width, double value, int decimals) {
  // The name gets no separator of its own: where it fills the width, the gap comes from the
  // right-justified number. For example 0.1234 in F8.4 is written with two leading blanks.
  std::string line = padded(name, width);
  fortio::Record(line) << fortio::F(8, decimals) << value;
  out += line + "\n";
}

void text_item(std::string& out, std::string_view text) {
  // CIF delimits a multi-line text by semicolons in the first column, hence the line breaks around
  // them; the text itself must not contain a line starting with a semicolon.
  out += "_exptl_absorpt_process_details\n;\n";
  out += std::string(text) + "\n;\n";
}

// A number from columns first..last (1-based) as a Fortran F read takes it; false when it does not read.
bool column_number(const std::string& line, int first, int last, double& value) {
  // Columns 23 to 31 give "(22X,F9.0)"; a field starting in column 1 gets no X item. The ".0"
  // matters only for digits without a decimal point, which are then taken as a whole number.
  const std::string format = "(" + (first > 1 ? std::to_string(first - 1) + "X," : std::string()) + "F" +
                             std::to_string(last - first + 1) + ".0)";
  try {
    fortio::read(line, fortio::Format(format), value);
  } catch (const fortio::Error&) {
    return false;
  }
  // A Fortran F field may also spell NaN or infinity, which must not reach the CIF as a value. On
  // false the caller has to ignore what is in value.
  return std::isfinite(value);
}

}  // namespace

std::string cif_field(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, std::min(text.size(), width)));
  out.resize(width, ' ');
  return out;
}

// The number is formatted right-justified, stripped of its leading blanks and put left-aligned
// into the 80-character field, so that values start in column 38 whatever their length.
std::string refdelf_value_line(std::string_view name, double value, int decimals) {
  std::string number;
  fortio::Record(number) << fortio::F(11, decimals) << value;
  const std::size_t first = number.find_first_not_of(' ');
  // An entirely blank field is handled apart because substr with npos would throw.
  number = first == std::string::npos ? std::string() : number.substr(first);
  return cif_field(name, 32) + "     " + cif_field(number, 80) + "\n";
}

std::string shape_absorb_cif_text(std::string_view structure_name, const ShapeCifValues& values) {
  std::string out;
  common_lines(out, structure_name);
  out += padded("_exptl_absorpt_correction_type", 33) + padded(values.method, 80) + "\n";
  text_item(out,
            "Interpolation using  Int.Tab. Vol. C (1992) p. 523,Tab. 6.3.3.3\n"
            "for values of muR in the range 0-2.5, and Int.Tab. Vol.II (1959)\n"
            "p.302; Table 5.3.6 B for muR in the range 2.6-10.0.\n"
            "The interpolation procedure of C.W.Dwiggins Jr (Acta Cryst.(1975)\n"
            "A31,146-148) was used with some modification.");
  // 31 is the length of the longest names here; the shorter ones are padded to it, so the numbers
  // line up in columns 32 to 39.
  value_line(out, "_exptl_absorpt_correction_T_min", 31, values.t_min, 4);
  value_line(out, "_exptl_absorpt_correction_T_max", 31, values.t_max, 4);
  value_line(out, "_exptl_absorpt_correction_T_ave", 31, values.t_ave, 4);
  value_line(out, "_exptl_absorpt_coefficient_mu", 31, values.mu, 3);
  value_line(out, "_exptl_crystal_size_rad", 31, values.radius, 4);
  return out;
}

void write_shape_absorb_cif(const std::filesystem::path& file, std::string_view structure_name,
                            const ShapeCifValues& values) {
  // An exception from the write passes on to the caller here, whereas write_platon_absorb_cif
  // swallows a SystemError.
  syskit::write_file_atomic(file, shape_absorb_cif_text(structure_name, values));
}

// Returns "" only when the listing cannot be opened. A listing without any known phrase still
// gives the data_ line and the type "sphere".
std::string platon_absorb_cif_text(const std::filesystem::path& listing, std::string_view structure_name) {
  std::ifstream in(listing);
  if (!in) return {};
  std::string out;
  common_lines(out, structure_name);
  // Doubles as a flag: if it is still "sphere" after the scan, no other method was recognised and
  // the type line is written at the end.
  std::string method = "sphere";
  auto type_line = [&](const char* word) {
    method = word;
    out += padded("_exptl_absorpt_correction_type", 32) + padded(method, 80) + "\n";
  };
  auto next_line = [&](std::string& line) {
    if (!std::getline(in, line)) return false;
    // The carriage return has to go before padding, or it would end up in the middle of the
    // fixed-width line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = padded(line, listing_width);
    return true;
  };
  auto t_line = [&](const char* which, double v) { value_line(out, which, 32, v, 4); };

  std::string raw;
  // Set when a branch that reads ahead meets the end of the listing, which then ends the outer
  // loop as well.
  bool ended = false;
  while (!ended && next_line(raw)) {
    if (raw.find_first_not_of(' ') == std::string::npos) continue;
    const std::string line = lower(raw);
    double a = 0, b = 0;
    if (line.find("crystal face defining data") != std::string::npos) {
      out +=
          "loop_\n_exptl_crystal_face_index_h\n_exptl_crystal_face_index_k\n"
          "_exptl_crystal_face_index_l\n_exptl_crystal_face_perp_dist\n";
      // Consumes the face table up to the line with "points of inter", so these rows are not
      // tested against the phrases below.
      for (;;) {
        std::string face;
        if (!next_line(face)) {
          ended = true;
          break;
        }
        if (face.find_first_not_of(' ') == std::string::npos) continue;
        face = lower(face);
        if (face.find("points of inter") != std::string::npos) {
          out += " \n";
          break;
        }
        int number = 0;
        double h = 0, k = 0, l = 0, distance = 0;
        try {
          // Columns 7-14, 15-22 and 23-30 hold h, k and l, and 39-49 the distance; the leading row
          // number is read only to get past it. Headings and other rows that do not fit are
          // skipped.
          fortio::read(face, fortio::Format("(I5,1X,3F8.0,8X,F11.0)"), number, h, k, l, distance);
        } catch (const fortio::Error&) {
          continue;
        }
        // Face indices are small integers; a row whose numbers are no numbers or beyond the I4 field is
        // not a face.
        const auto index_ok = [](double v) { return std::isfinite(v) && std::abs(v) <= 999.0; };
        if (!index_ok(h) || !index_ok(k) || !index_ok(l) || !std::isfinite(distance)) continue;
        std::string row;
        // Indices are read as reals and rounded, so 0.9999 becomes 1. A face 1 0 -1 at 0.05 gives
        // "   1   0  -1  0.0500".
        fortio::Record(row) << fortio::I(4) << static_cast<long>(std::round(h)) << static_cast<long>(std::round(k))
                            << static_cast<long>(std::round(l)) << fortio::F(8, 4) << distance;
        out += row + "\n";
      }
    } else if (line.find(":: min  transmission") != std::string::npos) {
      if (column_number(line, 23, 31, a)) t_line("_exptl_absorpt_correction_T_min", a);
    } else if (line.find(":: max  transmission") != std::string::npos) {
      if (column_number(line, 23, 31, a)) t_line("_exptl_absorpt_correction_T_max", a);
    } else if (line.find(":: mean transmission") != std::string::npos) {
      if (column_number(line, 23, 31, a)) t_line("_exptl_absorpt_correction_T_ave", a);
    } else if (line.find(":: mu =") != std::string::npos) {
      if (column_number(line, 8, 16, a)) t_line("_exptl_absorpt_coefficient_mu", a);
    } else if (line.find("mu =") != std::string::npos) {
      // The preceding branch must come first: its phrase contains this one, but its number stands
      // in other columns.
      if (column_number(line, 5, 15, a)) t_line("_exptl_absorpt_coefficient_mu", a);
    } else if (line.find("mulabs - empirical correction") != std::string::npos) {
      type_line("multi-scan");
      // Takes columns 58 to 109 of the lower-cased line; the padding guarantees they exist.
      text_item(out, line.substr(57, 52));
    } else if (line.find("with the difabs strategy") != std::string::npos) {
      type_line("refdelf");
      // The literature reference of the method names its first author.
      std::string reference;
      // Lines are passed over until the reference is found, and it is copied in its original case.
      // If the listing ends first, the type line stands without details.
      for (;;) {
        if (!next_line(reference)) {
          ended = true;
          break;
        }
        if (reference.find("Walker") != std::string::npos) {
          text_item(out, reference);
          break;
        }
      }
    } else if (line.find("minimum, maximum virtual transmis") != std::string::npos) {
      // Both numbers must read before either is written, so a damaged line gives no half pair.
      if (column_number(line, 40, 45, a) && column_number(line, 46, 51, b)) {
        t_line("_exptl_absorpt_correction_T_min", a);
        t_line("_exptl_absorpt_correction_T_max", b);
      }
    } else if (line.find("t(min) =") != std::string::npos) {
      if (column_number(line, 9, 15, a) && column_number(line, 26, 32, b)) {
        t_line("_exptl_absorpt_correction_T_min", a);
        t_line("_exptl_absorpt_correction_T_max", b);
      }
    } else if (line.find("analytical absorption") != std::string::npos) {
      type_line("analytical");
      std::string first, second;
      // The line after the heading is dropped and the second one becomes the details text.
      if (!next_line(first) || !next_line(second)) {
        ended = true;
      } else {
        text_item(out, second);
      }
    } else if (line.find(" sampling points") != std::string::npos) {
      type_line("gaussian");
      text_item(out, lower(padded(line.substr(0, 46) + " was used", listing_width)));
    }
  }
  if (method == "sphere") out += padded("_exptl_absorpt_correction_type", 32) + padded(method, 80) + "\n";
  return out;
}

void write_platon_absorb_cif(const std::filesystem::path& folder, std::string_view structure_name) {
  const std::string text = platon_absorb_cif_text(folder / "platon.lst", structure_name);
  // An unreadable listing leaves an existing absorb.cif alone instead of replacing it with an
  // empty one.
  if (text.empty()) return;
  try {
    syskit::write_file_atomic(folder / "absorb.cif", text);
  } catch (const syskit::SystemError&) {
    // The pick-up step shows nothing; an old absorb.cif stays as it was.
  }
}

void WRITEABSORBCIFFILE(std::string_view structure_name) {
  // The folder is taken from the resolved path of platon.lst, so absorb.cif is written beside the
  // listing it was made from.
  write_platon_absorb_cif(std::filesystem::path(FULLPATH("platon.lst")).parent_path(), structure_name);
}

}  // namespace orvex
