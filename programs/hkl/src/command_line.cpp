#include <cctype>
#include <fstream>
#include <string_view>
#include <utility>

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

bool ends_with(const std::string& name, std::string_view ending) { return lower(name).ends_with(ending); }

bool is_switch(const std::string& word) {
  const std::string w = lower(word);
  return w == "-auto" || w == "-s" || w == "-l" || w == "-r" || w == "-g";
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
  // The switches may follow the reflection file at once ("hkl abc.hkl -s"): a switch names no instruction file.
  std::size_t files = 1;
  if (given.size() > 1 && !is_switch(given[1])) files = 2;
  CommandLine c;
  c.reflections = given[0];
  c.one_file_named = files == 1;
  if (files == 2) {
    c.instructions = given[1];
    // The two files the other way round ("hkl abc.ins abc.hkl") are still the reflection file and its
    // instructions.
    if (ends_with(c.reflections, ".ins") && ends_with(c.instructions, ".hkl")) std::swap(c.reflections, c.instructions);
  } else if (const auto at = lower(c.reflections).find(".hkl"); at != std::string::npos) {
    c.instructions = c.reflections.substr(0, at) + ".ins";
  } else if (ends_with(c.reflections, ".ins")) {
    // An instruction file named alone: its reflection file is the one of the same name beside it.
    c.instructions = c.reflections;
    c.reflections = c.instructions.substr(0, c.instructions.size() - 4) + ".hkl";
  }
  c.delete_instructions = lower(c.instructions) == "hkltool.ins";
  for (std::size_t i = files; i < given.size(); ++i) {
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
