/*
 * Builds a .res text from an .ins text by slipping the low-energy holes in as hydrogen atom lines,
 * and puts it on disk. The text is composed in full before the old .res is copied aside and the
 * new one written, so a failed read leaves the existing file untouched.
 */
#include "orvex/hydex/res_writer.hpp"

#include <cerrno>
#include <sstream>

#include "fortio/format.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/text.hpp"

namespace orvex::hydex {

namespace fs = std::filesystem;

// The number is 1-based, and the last "H" wins if the name occurs twice. Without one the result is
// one past the list: three names give 4.
int hydrogen_type(std::span<const std::string> sfac_names) {
  for (std::size_t i = sfac_names.size(); i > 0; --i)
    if (xtalmath::trim(sfac_names[i - 1]) == "H") return static_cast<int>(i);
  return static_cast<int>(sfac_names.size()) + 1;
}

std::string res_with_hydrogens(std::string_view ins_text, const std::vector<Hole>& holes, double cutoff,
                               int hydrogen_type, int& written) {
  std::string hydrogens;
  written = 0;
  const fortio::Format atom_line("(A4,3X,I2,5F10.5)");
  for (const Hole& hole : holes) {
    // Labels count the holes that pass, not their place in the list: if hole 1 is above the
    // cutoff, hole 2 becomes H1.
    if (hole.energy > cutoff) continue;
    ++written;
    std::string label = "H" + std::to_string(written);
    label.resize(4, ' ');
    hydrogens +=
        fortio::formatted(atom_line, label, hydrogen_type, hole.xyz[0], hole.xyz[1], hole.xyz[2], 11.0, 0.05) + "\n";
  }
  auto is_end = [](const std::string& l) { return l.rfind("END", 0) == 0 && (l.size() == 3 || l[3] == ' '); };
  std::string out;
  std::istringstream in{std::string(ins_text)};
  std::string line;
  bool placed = false, ended = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = std::string(xtalmath::trim_right(line));
    if (xtalmath::trim(line).empty()) continue;
    // Upper-casing comes before both keyword tests, so "hklf" and "end" match too; atom labels
    // change with them.
    for (std::size_t i = 0; i < std::min<std::size_t>(4, line.size()); ++i) line[i] = xtalmath::to_upper(line[i]);
    const std::string_view word = std::string_view(line).substr(0, std::min<std::size_t>(4, line.size()));
    // The atom list ends at HKLF (or at END in a file without one): the H atoms join it there.
    if (!placed && (word == "HKLF" || is_end(line))) {
      out += hydrogens;
      placed = true;
    }
    out += line + "\n";
    // Whatever follows END is dropped.
    if (is_end(line)) {
      ended = true;
      break;
    }
  }
  if (!placed) out += hydrogens;
  if (!ended) out += "END\n";
  return out;
}

fs::path write_res_with_hydrogens(const fs::path& ins, const fs::path& res, const std::vector<Hole>& holes,
                                  double cutoff, int hydrogen_type, int& written) {
  std::error_code ec;
  if (!fs::exists(ins, ec)) throw syskit::SystemError(ENOENT, "read", ins);
  const std::string text = res_with_hydrogens(syskit::read_text_file(ins), holes, cutoff, hydrogen_type, written);
  // Stays empty when there was no earlier .res to keep.
  fs::path backup;
  if (fs::exists(res, ec))
    backup = syskit::copy_to_numbered_file(res, res.parent_path(), res.stem().string() + "-hydex", ".res");
  syskit::write_file_atomic(res, text);
  return backup;
}

}  // namespace orvex::hydex
