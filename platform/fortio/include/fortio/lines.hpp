// Line sources: the records of a file, a stream, a text in memory or a list of strings, one
// line at a time, LF or CRLF, the last line with or without its newline.
#pragma once

#include <cstddef>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fortio {

class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line without its line end (LF, or CR LF); false at the end of the input. The view
  // stays valid until the next call.
  virtual bool next(std::string_view& line) = 0;
  // 1-based number of the line last returned (0 before the first).
  long line_number() const noexcept { return line_; }
  // The file name for messages (may be empty).
  const std::string& name() const noexcept { return name_; }

 protected:
  explicit LineSource(std::string name) : name_(std::move(name)) {}
  long line_ = 0;
  std::string name_;
};

// Reads a file or a stream in large blocks; lines are views into the block.
class LineReader final : public LineSource {
 public:
  // Throws fortio::Error when the file cannot be opened.
  explicit LineReader(const std::string& path);
  explicit LineReader(std::istream& in, std::string name = {}, std::size_t block = 1 << 16);
  bool next(std::string_view& line) override;

 private:
  void fill();

  std::unique_ptr<std::ifstream> file_;
  std::istream* in_;
  std::vector<char> buf_;
  std::size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
};

// Lines of a text held in memory; the text must outlive the reader (a temporary string is refused).
class TextLines final : public LineSource {
 public:
  explicit TextLines(std::string_view text, std::string name = {}) : LineSource(std::move(name)), text_(text) {}
  explicit TextLines(const char* text, std::string name = {}) : TextLines(std::string_view(text), std::move(name)) {}
  explicit TextLines(std::string&& text, std::string name = {}) = delete;
  bool next(std::string_view& line) override;

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Lines given one string each (a trailing CR is dropped as from a file).
class LineList final : public LineSource {
 public:
  explicit LineList(std::span<const std::string> lines, std::string name = {})
      : LineSource(std::move(name)), lines_(lines) {}
  bool next(std::string_view& line) override;

 private:
  std::span<const std::string> lines_;
};

}  // namespace fortio
