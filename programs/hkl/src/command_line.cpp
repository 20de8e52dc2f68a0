#include <cctype>
#include <fstream>

#include "fortio/error.hpp"
#include "fortio/list_read.hpp"
#include "hkl/analysis.hpp"

namespace hkl {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::optional<CommandLine> parse_command_line(const std::vector<std::string>& args) {
  std::vector<std::string> given;
  for (const std::string& a : args) {
    const std::string t = trimmed(a);
    if (t.empty()) break;
    given.push_back(t);
  }
  if (given.empty()) return std::nullopt;
  CommandLine c;
  c.reflections = given[0];
  if (given.size() > 1) {
    c.instructions = given[1];
  } else if (const auto at = lower(c.reflections).find(".hkl"); at != std::string::npos) {
    c.instructions = c.reflections.substr(0, at) + ".ins";
  }
  c.delete_instructions = lower(c.instructions) == "hkltool.ins";
  for (std::size_t i = 2; i < given.size(); ++i) {
    const std::string o = lower(given[i]);
    if (o == "-auto")
      c.steps.automatic = true;
    else if (o == "-s")
      c.steps.statistics = true;
    else if (o == "-l")
      c.steps.lattice = true;
    else if (o == "-r")
      c.steps.rmerge = true;
    else if (o == "-g")
      c.steps.groups = true;
  }
  return c;
}

int menu_window_height(const std::filesystem::path& ini) {
  int height = 140;
  std::ifstream in(ini);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find("MenuWindowHeight=") == std::string::npos) continue;
    int value = 0;
    try {
      if (line.size() > 17 && fortio::read_list(std::string_view(line).substr(17), value) == 1) height = value;
    } catch (const fortio::Error&) {
      // A value that does not read leaves the one before it.
    }
  }
  return height;
}

}  // namespace hkl
