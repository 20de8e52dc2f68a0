// Line sources: the records of a file, a stream, a text in memory or a list of strings, one
// line at a time, LF or CRLF, the last line with or without its newline, the first without the UTF-8
// byte-order mark that some editors put before it.
#pragma once

#include <cstddef>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fortio {

// A run of lines of a source copied out of it in one piece (LineSource::next_lines), for work on
// many lines at once after the source has moved on. Views into it stay valid until it is filled again.
class LineBlock {
 public:
  // The block's storage comes from `memory`.
  explicit LineBlock(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : text_(memory), ends_(memory) {}
  // Room for `lines` lines of `bytes` bytes in all, line ends included, taken at once.
  void reserve(std::size_t lines, std::size_t bytes) {
    ends_.reserve(lines);
    text_.reserve(bytes);
  }
  std::size_t size() const noexcept { return ends_.size(); }
  bool empty() const noexcept { return ends_.empty(); }
  // Line i (from 0) without its line end.
  std::string_view line(std::size_t i) const noexcept {
    const std::size_t from = i == 0 ? 0 : start_after(ends_[i - 1]);
    return std::string_view(text_.data() + from, ends_[i] - from);
  }
  // The number in its source of the first line: line i is line first_line() + i.
  long first_line() const noexcept { return first_; }

 private:
  friend class LineSource;
  friend class LineReader;
  // A line's text is followed by its line end, LF or CR LF: a CR there is always one of CR LF, since
  // a line keeps any CR but the one before its LF.
  std::size_t start_after(std::size_t end) const noexcept { return end + (text_[end] == '\r' ? 2 : 1); }
  void restart(long first) {
    text_.clear();
    ends_.clear();
    first_ = first;
  }

  std::pmr::string text_;               // the lines with their line ends as read
  std::pmr::vector<std::size_t> ends_;  // where each line's text ends
  long first_ = 1;
};

class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line without its line end (LF, or CR LF); false at the end of the input. The view
  // stays valid until the next call.
  virtual bool next(std::string_view& line) = 0;
  // The next `lines` lines (fewer at the end of the input) in place of those `block` held, as next()
  // gives them; line_number() moves to the last of them. True when the block holds `lines` lines. When
  // reading fails, the block holds the lines before the failure and line_number() the last of them.
  virtual bool next_lines(LineBlock& block, std::size_t lines);
  // 1-based number of the line last returned (0 before the first).
  long line_number() const noexcept { return line_; }
  // The file name for messages (may be empty).
  const std::string& name() const noexcept { return name_; }
  // The line end of the first line: "\r\n" when it ends so, else "\n" (also before the first line, and
  // for a source whose first line has no line end).
  std::string_view first_line_end() const noexcept { return crlf_ ? "\r\n" : "\n"; }

 protected:
  explicit LineSource(std::string name) : name_(std::move(name)) {}
  // Notes the line end of line 1: `text` is its text up to (without) the LF.
  void note_line_end(std::string_view text) noexcept {
    if (line_ == 1) crlf_ = !text.empty() && text.back() == '\r';
  }
  long line_ = 0;
  std::string name_;
  bool crlf_ = false;
};

// Reads a file or a stream in large blocks; lines are views into the block.
class LineReader final : public LineSource {
 public:
  // Throws fortio::Error when the file cannot be opened.
  explicit LineReader(const std::string& path);
  explicit LineReader(std::istream& in, std::string name = {}, std::size_t block = 1 << 16);
  bool next(std::string_view& line) override;
  // The lines' ends found in the read buffer and their text copied from it in one piece.
  bool next_lines(LineBlock& block, std::size_t lines) override;
  // Everything after the last line returned, byte for byte as the source holds it, to `out`. False
  // when reading the source failed.
  bool copy_rest(std::ostream& out);
  // first_line_end(), also before the first line is returned: the source is read ahead as far as the
  // first line end.
  std::string_view line_end();

 private:
  void fill();

  std::unique_ptr<std::ifstream> file_;
  std::istream* in_;
  // Not cleared: a page of it is first touched when read into, and a small file takes few.
  std::unique_ptr<char[]> buf_;
  std::size_t size_;
  std::size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
  bool mark_checked_ = false;  // the first read looked for a byte-order mark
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
