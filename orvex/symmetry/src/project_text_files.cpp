// Text files of the project as the symmetry jobs read and rewrite them.
#include "project_text_files.hpp"

#include <exception>
#include <fstream>

#include "syskit/atomic_file.hpp"
#include "syskit/file_ops.hpp"

namespace orvex {

// Reads a project file as lines and puts a new text in place of a whole file. A caller takes the
// lines, builds the new text from them and hands it back. Failures while rewriting end as a
// sentence in the notes, so the caller need not catch them.
std::vector<std::string> read_text_lines(const std::filesystem::path& path, bool& ok) {
  std::vector<std::string> lines;
  std::error_code ec;
  ok = false;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return lines;
  std::ifstream in(path);
  // An empty file that opens gives ok true and no lines, so callers must test ok and not the
  // vector.
  ok = static_cast<bool>(in);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

void rewrite_with_backup(const std::filesystem::path& file, const std::string& text, std::vector<std::string>& notes,
                         const std::function<void(const std::filesystem::path& backup)>& kept) {
  try {
    const std::filesystem::path backup =
        syskit::copy_to_numbered_file(file, file.parent_path(), file.stem().string(), file.extension().string());
    if (kept) kept(backup);
    syskit::write_file_atomic(file, text);
    notes.push_back(file.filename().string() + " rewritten; the previous version is kept as " +
                    backup.filename().string());
  } catch (const std::exception& e) {
    notes.push_back(file.filename().string() + " is unchanged: " + e.what());
  }
}

}  // namespace orvex
