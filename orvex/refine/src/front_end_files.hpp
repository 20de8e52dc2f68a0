// The file steps every front end takes in the structure folder: an input file written whole or not at
// all, and a file removed when it is there (a failure said in a box, a missing file passed over).
#pragma once

#include <filesystem>
#include <string>

#include "orvex/core/file_utils.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"

namespace orvex::detail {

inline bool write_text(const std::filesystem::path& file, const std::string& text) {
  try {
    syskit::write_file_atomic(file, text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

inline void erase_if_present(const std::filesystem::path& file) {
  if (syskit::is_file(file)) ERASE_FILE(file.string());
}

}  // namespace orvex::detail
