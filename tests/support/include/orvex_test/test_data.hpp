// Where the tests find their data: the published structures of tests/data and the installation data files.
#pragma once

#include <filesystem>
#include <string_view>

namespace orvex_test {

// tests/data, and a file below it ("sucrose/sucrose.cif").
std::filesystem::path testdata_dir();
std::filesystem::path testdata(std::string_view relative);
// One file of a published structure: structure_file("sucrose", "hkl") is tests/data/sucrose/sucrose.hkl.
std::filesystem::path structure_file(std::string_view structure, std::string_view extension);
// The repository's data folder (element.dat, sginfo.dat ...), and a file in it.
std::filesystem::path data_dir();
std::filesystem::path data_file(std::string_view name);

}  // namespace orvex_test
