// An output file written beside its target and renamed into place only when complete, so that a run that
// fails leaves the earlier file as it was.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "syskit/atomic_file.hpp"

namespace orvex {

// Lines are gathered in text() and go to the file a megabyte at a time; commit() renames the file into place
// (a file replaced keeps its permissions), and a file not committed is removed. What went wrong is in
// error(), with the system's reason.
class PartFile {
 public:
  explicit PartFile(std::filesystem::path target) : target_(std::move(target)) {
    try {
      out_.emplace(target_);
    } catch (const std::exception& e) {
      error_ = e.what();
    }
    // Most files are small: the text grows to its megabyte only when a file needs it.
    text_.reserve(1 << 16);
  }
  bool is_open() const { return out_.has_value(); }
  std::string& text() { return text_; }
  void line_done() {
    text_ += '\n';
    if (text_.size() > (1 << 20) - 256) flush();
  }
  void flush() {
    if (out_) out_->write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
  }
  bool commit() {
    if (!out_) return false;
    flush();
    try {
      out_->commit();
    } catch (const std::exception& e) {
      error_ = e.what();
      out_.reset();
      return false;
    }
    return true;
  }
  const std::filesystem::path& target() const { return target_; }
  // Why the file could not be made or written ("cannot create a temporary file to write '...': Read-only
  // file system"); empty while nothing went wrong.
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path target_;
  std::optional<syskit::AtomicWriter> out_;
  std::string text_;
  std::string error_;
};

}  // namespace orvex
