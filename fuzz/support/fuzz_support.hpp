// What the fuzz targets share: a scratch folder of the process for the readers that take a file, and
// an Orvex without windows whose boxes and job lines go nowhere.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvex_fuzz {

// The process's own scratch folder (made on first use, removed at exit); it is the current folder
// from then on, as the structure folder is for the program.
const std::filesystem::path& scratch();

// Removes everything in the scratch folder, for the targets whose readers leave files (numbered backups,
// numbered outputs) that would pile up over a run.
void clear_scratch();

// The input as a file of the scratch folder; returns its path.
std::filesystem::path write_input(std::string_view name, const std::uint8_t* data, std::size_t size);
std::filesystem::path write_input(std::string_view name, std::string_view text);

// The input as text.
inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// An input whose first byte chooses what the target does with the rest: the byte (0 for an empty input)
// and the rest as text.
struct Chosen {
  unsigned choice = 0;
  std::string_view text;
};
inline Chosen first_byte_and_text(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  return {data[0], text_of(data + 1, size - 1)};
}

// Calls `line` with each line of the text (without its line end).
template <class F>
void for_each_line(std::string_view text, F&& line) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    line(text.substr(at, end - at));
    at = end + 1;
  }
}

// The name of the first data block of a CIF ("data_name" at the start of a line), or "fuzz" when it has
// none: the project of a CIF named as its block, as the project's own CIFs are.
std::string first_cif_block(std::string_view text);

// Splits the input at its first line that is exactly `mark` (without the line); the second part is
// empty when there is no such line.
struct Parts {
  std::string_view first, second;
};
Parts split_at_line(std::string_view text, std::string_view mark);

}  // namespace orvex_fuzz
