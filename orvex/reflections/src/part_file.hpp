// An output file written beside its target and renamed into place only when complete, so that a run that
// fails leaves the earlier file as it was.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace orvex {

// Lines are gathered in text() and go to the file a megabyte at a time; commit() renames the file into place,
// and a file not committed is removed.
class PartFile {
 public:
  explicit PartFile(std::filesystem::path target) : target_(std::move(target)), part_(target_) {
    part_ += ".part";
    out_.open(part_, std::ios::binary | std::ios::trunc);
    // Most files are small: the text grows to its megabyte only when a file needs it.
    text_.reserve(1 << 16);
  }
  ~PartFile() {
    if (committed_) return;
    out_.close();
    std::error_code ignored;
    std::filesystem::remove(part_, ignored);
  }
  bool is_open() const { return out_.is_open(); }
  std::string& text() { return text_; }
  void line_done() {
    text_ += '\n';
    if (text_.size() > (1 << 20) - 256) flush();
  }
  void flush() {
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
  }
  bool commit() {
    flush();
    out_.close();
    if (out_.fail()) return false;
    std::error_code ec;
    std::filesystem::rename(part_, target_, ec);
    committed_ = !ec;
    return committed_;
  }
  const std::filesystem::path& target() const { return target_; }

 private:
  std::filesystem::path target_, part_;
  std::ofstream out_;
  std::string text_;
  bool committed_ = false;
};

}  // namespace orvex
