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

#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"

namespace orvex::detail {

// The program of the programs folder, or "" after the notice that names it: a front end asks before it
// writes anything, so that a missing program leaves the project as it was.
inline std::string program_or_notice(std::string_view name, std::string_view shown) {
  return program_or_advice(name, shown);
}

}  // namespace orvex::detail
