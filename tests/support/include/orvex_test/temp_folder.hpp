// A fresh folder for one test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvex_test {

// Made with mkdtemp below GoogleTest's temporary folder (TEST_TMPDIR, else TMPDIR, else /tmp), so that
// tests running in parallel, or two test programs at once, never share one. The path is canonical: a
// program that reports the folder it works in reports this same text.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "orvex");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  // The same path as text, for calls that take a file name as text.
  std::string file(std::string_view name) const { return (path_ / name).string(); }

  // Writes the bytes as they are (no line-end conversion) and returns the file's path.
  std::filesystem::path write(std::string_view name, std::string_view content) const;
  // The whole file; "" when it cannot be read.
  std::string read(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// The whole file, bytes as they are; "" when it cannot be read.
std::string read_file(const std::filesystem::path& file);

}  // namespace orvex_test
