// The scratch folder of a fuzz target's process.
#include "fuzz_support.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace orvex_fuzz {

namespace {

std::filesystem::path make_scratch() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvex-fuzz-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a scratch folder from " + pattern);
  std::filesystem::path folder(name.data());
  std::filesystem::current_path(folder);
  return folder;
}

void remove_scratch() {
  std::error_code ec;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
  std::filesystem::remove_all(scratch(), ec);
}

}  // namespace

const std::filesystem::path& scratch() {
  // Never destroyed: the exit handler that removes the folder still needs its name.
  static const std::filesystem::path* const folder = [] {
    const auto* made = new std::filesystem::path(make_scratch());
    std::atexit(remove_scratch);
    return made;
  }();
  return *folder;
}

void clear_scratch() {
  for (const auto& entry : std::filesystem::directory_iterator(scratch())) std::filesystem::remove_all(entry.path());
}

std::filesystem::path write_input(std::string_view name, std::string_view text) {
  const std::filesystem::path path = scratch() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
  return path;
}

std::filesystem::path write_input(std::string_view name, const std::uint8_t* data, std::size_t size) {
  return write_input(name, text_of(data, size));
}

Parts split_at_line(std::string_view text, std::string_view mark) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    if (text.substr(start, stop - start) == mark)
      return {text.substr(0, start), end == std::string_view::npos ? std::string_view{} : text.substr(end + 1)};
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {text, {}};
}

std::string first_cif_block(std::string_view text) {
  for (std::size_t at = text.find("data_"); at != std::string_view::npos; at = text.find("data_", at + 1)) {
    if (at != 0 && text[at - 1] != '\n') continue;
    std::size_t end = at + 5;
    while (end < text.size() && static_cast<unsigned char>(text[end]) > ' ') ++end;
    if (end > at + 5) return std::string(text.substr(at + 5, end - at - 5));
  }
  return "fuzz";
}

}  // namespace orvex_fuzz
