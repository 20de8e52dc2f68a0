// Paths of the test data, fixed when the build was configured.
#include "orvex_test/test_data.hpp"

#include <string>

namespace orvex_test {

std::filesystem::path testdata_dir() { return ORVEX_TESTDATA_DIR; }
std::filesystem::path testdata(std::string_view relative) { return testdata_dir() / relative; }

std::filesystem::path structure_file(std::string_view structure, std::string_view extension) {
  return testdata_dir() / structure / (std::string(structure) + "." + std::string(extension));
}

std::filesystem::path data_dir() { return ORVEX_SOURCE_DATA_DIR; }
std::filesystem::path data_file(std::string_view name) { return data_dir() / name; }

}  // namespace orvex_test
