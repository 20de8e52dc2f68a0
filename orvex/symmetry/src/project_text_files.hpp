// Text files of the project as the symmetry jobs read and rewrite them.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvex {

// The lines of a text file without their line ends (a CR before the line end dropped); ok false and no
// lines when it is not a readable file.
std::vector<std::string> read_text_lines(const std::filesystem::path& path, bool& ok);

// The file kept as a numbered backup (stem001.ext ...), then replaced whole by `text` (temporary file and
// rename). What happened, in words, goes to `notes`; on failure the file is as it was. `kept`, when given,
// learns the backup before the file is replaced; when it throws, the file is left as it was.
void rewrite_with_backup(const std::filesystem::path& file, const std::string& text, std::vector<std::string>& notes,
                         const std::function<void(const std::filesystem::path& backup)>& kept = {});

}  // namespace orvex
