// Frames kept compressed on disk (".kcd.Z" from compress, ".kcd.gz" from gzip). They are unpacked by
// the gzip program into a private file that lives as long as the viewer reads it; the compressed file
// itself is only ever read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace frameview {

// True for a frame path ending in ".kcd.Z" or ".kcd.gz" (the suffix compared without regard to case,
// as the viewer lower-cases paths given on the command line).
bool is_compressed_frame(std::string_view path);
// The frame's name without the compression suffix ("s01f0001.kcd.gz" gives "s01f0001.kcd"), from which
// the dark frame and the Denzo file are named as for a plain frame; other paths come back unchanged.
std::string uncompressed_name(std::string_view path);
// The compression suffix of a frame path (".Z", ".gz" as written) or blank; the neighbouring frames of a
// compressed frame are named with it.
std::string compression_suffix(std::string_view path);

struct Unpacking;

// A frame unpacked into a folder of its own under the temporary folder; both go when it is destroyed.
class UnpackedFrame {
 public:
  UnpackedFrame(UnpackedFrame&& other) noexcept;
  UnpackedFrame& operator=(UnpackedFrame&& other) noexcept;
  UnpackedFrame(const UnpackedFrame&) = delete;
  UnpackedFrame& operator=(const UnpackedFrame&) = delete;
  ~UnpackedFrame();
  const std::filesystem::path& path() const noexcept { return file_; }

 private:
  friend Unpacking unpack_frame(const std::string& path, const std::string& gzip);
  UnpackedFrame(std::filesystem::path folder, std::filesystem::path file)
      : folder_(std::move(folder)), file_(std::move(file)) {}
  std::filesystem::path folder_, file_;
};

struct Unpacking {
  std::optional<UnpackedFrame> frame;  // set when gzip unpacked the file
  std::string problem;                 // otherwise why not, for the status line
};

// Unpacks `path` with the program `gzip` (a bare name is looked up on PATH), started with an argument
// vector, never through a shell.
Unpacking unpack_frame(const std::string& path, const std::string& gzip = "gzip");

// Whether the unpacking program can be found (the open dialog offers the compressed kinds only then).
bool unpacker_present(const std::string& gzip = "gzip");

}  // namespace frameview
