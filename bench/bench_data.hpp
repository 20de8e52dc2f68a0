// Where the benchmarks find the published structures of the tests (tests/data).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvex::bench {

// The folder the build was configured with; the environment variable ORVEX_TESTDATA_DIR overrides it, so
// that the same programs time other data.
inline std::filesystem::path testdata_dir() {
  const char* dir = std::getenv("ORVEX_TESTDATA_DIR");
  return dir ? dir : ORVEX_TESTDATA_DIR;
}

// One file of a published structure: structure_file("sucrose", "hkl") is sucrose/sucrose.hkl there.
inline std::filesystem::path structure_file(std::string_view structure, std::string_view extension) {
  return testdata_dir() / structure / (std::string(structure) + "." + std::string(extension));
}

}  // namespace orvex::bench
