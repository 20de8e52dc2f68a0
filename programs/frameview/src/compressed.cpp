/*
 * Tells compressed frames by their suffix and unpacks one by running gzip with its output sent to
 * a file in a fresh folder. unpack_frame hands that folder to an UnpackedFrame before the program
 * starts, so every later failure return deletes it through the destructor. On success the object
 * moves into the result, and the file lasts as long as its holder.
 */
#include "frameview/compressed.hpp"

#include "syskit/process.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace frameview {

namespace fs = std::filesystem;

namespace {

bool ends_with_nocase(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  s.remove_prefix(s.size() - tail.size());
  // The casts keep bytes above 127 from reaching tolower as negative values, for which its
  // behaviour is undefined.
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(tail[i])))
      return false;
  return true;
}

// A folder only this process can enter, so that no other user can swap the unpacked file under us.
std::optional<fs::path> private_folder() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "frameview.XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) return std::nullopt;
  return fs::path(buffer.data());
}

}  // namespace

bool is_compressed_frame(std::string_view path) {
  return ends_with_nocase(path, ".kcd.z") || ends_with_nocase(path, ".kcd.gz");
}

std::string uncompressed_name(std::string_view path) {
  if (ends_with_nocase(path, ".kcd.z"))
    path.remove_suffix(2);
  else if (ends_with_nocase(path, ".kcd.gz"))
    path.remove_suffix(3);
  return std::string(path);
}

std::string compression_suffix(std::string_view path) {
  // What lies past the stripped name's length: "a.kcd.gz" has 8 characters, "a.kcd" 5, which
  // leaves ".gz"; a plain path leaves nothing.
  return std::string(path.substr(uncompressed_name(path).size()));
}

// Emptying the source's folder_ matters: the destructor takes an empty folder as nothing to
// delete, so one object alone removes it.
UnpackedFrame::UnpackedFrame(UnpackedFrame&& other) noexcept
    : folder_(std::exchange(other.folder_, {})), file_(std::exchange(other.file_, {})) {}

UnpackedFrame& UnpackedFrame::operator=(UnpackedFrame&& other) noexcept {
  if (this != &other) {
    std::error_code ec;
    // The folder held until now goes first, or nothing would remember it.
    if (!folder_.empty()) fs::remove_all(folder_, ec);
    folder_ = std::exchange(other.folder_, {});
    file_ = std::exchange(other.file_, {});
  }
  return *this;
}

UnpackedFrame::~UnpackedFrame() {
  std::error_code ec;
  if (!folder_.empty()) fs::remove_all(folder_, ec);
}

Unpacking unpack_frame(const std::string& path, const std::string& gzip) {
  Unpacking result;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    result.problem = "Cannot open " + path;
    return result;
  }
  const auto folder = private_folder();
  if (!folder) {
    result.problem = std::string("Cannot make a temporary folder: ") + std::strerror(errno);
    return result;
  }
  UnpackedFrame frame(*folder, *folder / "frame.kcd");
  // -d -c: decompress to standard output, which leaves the compressed file exactly as it is.
  syskit::Command command(gzip, {"-d", "-c", "--", path});
  command.output_file = frame.path();
  try {
    const syskit::ExitStatus status = syskit::run_process(command);
    if (!status.success()) {
      result.problem = "gzip could not unpack " + path;
      return result;
    }
  } catch (const syskit::ProcessStartError&) {
    result.problem = "gzip was not found";
    return result;
  } catch (const std::exception& e) {
    result.problem = std::string("gzip could not be run: ") + e.what();
    return result;
  }
  result.frame.emplace(std::move(frame));
  return result;
}

bool unpacker_present(const std::string& gzip) { return syskit::search_path(gzip).has_value(); }

}  // namespace frameview
