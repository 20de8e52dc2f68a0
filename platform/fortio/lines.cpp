// Line sources: block reads and memchr for the line ends, so that reflection files of
// hundreds of thousands of lines read at memory speed.
#include "fortio/lines.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <istream>
#include <ostream>

#include "fortio/error.hpp"
#include "syskit/text_file.hpp"

namespace fortio {

namespace {

// Drops one CR at most, so the bytes "x\r\r" before a '\n' come back as "x\r": a CR that belongs
// to the line survives. The view points into the memory passed in.
std::string_view without_cr(const char* p, std::size_t n) {
  if (n > 0 && p[n - 1] == '\r') --n;
  return std::string_view(p, n);
}

// Line 1 without the byte-order mark that an editor may have put before it.
std::string_view first_line(std::string_view line, long number) {
  // TextLines and LineList come through here. LineReader passes over the mark in fill() instead,
  // on the bytes of the buffer.
  return number == 1 ? syskit::without_byte_order_mark(line) : line;
}

}  // namespace

// Block reading built on next(), one copied line at a time. A false result means fewer lines than
// asked for, not an empty block, so the lines in the block have to be used before the result ends
// a loop.
bool LineSource::next_lines(LineBlock& block, std::size_t lines) {
  block.restart(line_ + 1);
  std::string_view line;
  while (block.ends_.size() < lines && next(line)) {
    block.text_.append(line);
    block.ends_.push_back(block.text_.size());
    block.text_.push_back('\n');
  }
  return block.ends_.size() == lines;
}

LineReader::LineReader(const std::string& path)
    : LineSource(path),
      file_(std::make_unique<std::ifstream>(path, std::ios::binary)),
      in_(file_.get()),
      buf_(std::make_unique_for_overwrite<char[]>(std::size_t{1} << 16)),
      size_(std::size_t{1} << 16) {
  if (!*file_) throw Error("cannot open \"" + path + "\": " + std::strerror(errno));
}

// A block size of 0 becomes 1, because fill() grows the buffer by doubling and 0 would stay 0.
LineReader::LineReader(std::istream& in, std::string name, std::size_t block)
    : LineSource(std::move(name)),
      in_(&in),
      buf_(std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(block, 1))),
      size_(std::max<std::size_t>(block, 1)) {}

// Moves the unread bytes to the front, doubles the buffer if they fill it, then reads more behind
// them. Views handed out by next() point into this buffer, so they do not outlast a call.
void LineReader::fill() {
  if (begin_ > 0) {
    std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == size_) {
    // A line longer than the buffer.
    auto longer = std::make_unique_for_overwrite<char[]>(2 * size_);
    std::memcpy(longer.get(), buf_.get(), end_);
    buf_ = std::move(longer);
    size_ *= 2;
  }
  in_->read(buf_.get() + end_, static_cast<std::streamsize>(size_ - end_));
  const auto got = static_cast<std::size_t>(in_->gcount());
  // Thrown before end_ moves, so bytes from the failed read do not count as input. A short read at
  // the end of the input sets other bits than bad() and passes.
  if (in_->bad()) throw Error("cannot read " + (name_.empty() ? std::string("the input") : "\"" + name_ + "\""));
  // Only a read of zero bytes marks the end; a short one is followed by another call.
  if (got == 0) eof_ = true;
  end_ += got;
  // The first read (which fills the block, or takes the whole input) holds the mark if there is one: it is
  // passed over here, once, and no line pays for the look. A block smaller than the mark looks again.
  if (!mark_checked_) {
    constexpr std::string_view mark = syskit::byte_order_mark;
    const std::string_view head(buf_.get(), end_);
    // Undecided only while the bytes so far are a proper beginning of the mark. With a one-byte
    // block the first byte alone can be that, and the next fill looks again.
    if (head.size() >= mark.size() || eof_ || !mark.starts_with(head)) {
      mark_checked_ = true;
      if (head.starts_with(mark)) begin_ = mark.size();
    }
  }
}

bool LineReader::next(std::string_view& line) {
  for (;;) {
    const char* b = buf_.get() + begin_;
    const std::size_t avail = end_ - begin_;
    if (const void* nl = avail ? std::memchr(b, '\n', avail) : nullptr) {
      const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - b);
      line = without_cr(b, n);
      begin_ += n + 1;
      ++line_;
      // Takes the raw line, with its CR if it has one, where `line` has already lost it.
      note_line_end(std::string_view(b, n));
      return true;
    }
    if (eof_) {
      // Nothing after the last '\n' is no line: "a\n" holds one line, not two.
      if (avail == 0) return false;
      line = without_cr(b, avail);
      begin_ = end_;
      ++line_;
      return true;
    }
    fill();
  }
}

// Appends each buffer's run of whole lines to the block in one copy, line ends included, and
// records in `ends` where each line's text stops.
bool LineReader::next_lines(LineBlock& block, std::size_t lines) {
  block.restart(line_ + 1);
  std::pmr::vector<std::size_t>& ends = block.ends_;
  for (;;) {
    // The whole lines in the buffer; the text joins the block before the buffer is refilled.
    const char* b = buf_.get();
    const std::size_t offset = block.text_.size();
    std::size_t pos = begin_;
    while (ends.size() < lines && pos < end_) {
      const void* nl = std::memchr(b + pos, '\n', end_ - pos);
      if (!nl) break;
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nl) - b);
      // For "a\r\nb\r\n" from offset 0 the '\n's stand at 2 and 5 and the ends are 1 and 4. The
      // test at > pos keeps an empty line from looking at the byte before its own start.
      ends.push_back(offset + (at - begin_) - (at > pos && b[at - 1] == '\r' ? 1 : 0));
      ++line_;
      note_line_end(std::string_view(b + pos, at - pos));
      pos = at + 1;
    }
    if (ends.size() < lines && eof_ && pos < end_) {
      // A last line without its line end.
      ends.push_back(offset + (pos - begin_) + without_cr(b + pos, end_ - pos).size());
      pos = end_;
      ++line_;
    }
    // Text, ends and begin_ agree before fill() runs, so a read that throws there leaves the block
    // with the lines found so far.
    block.text_.append(b + begin_, pos - begin_);
    begin_ = pos;
    // Tested before the end of input: a block filled by the very last line returns true, and the
    // call after it returns false with an empty block.
    if (ends.size() == lines) return true;
    if (eof_ && begin_ == end_) return false;
    fill();
  }
}

std::string_view LineReader::line_end() {
  if (line_ > 0) return first_line_end();
  for (;;) {
    const char* b = buf_.get() + begin_;
    const std::size_t avail = end_ - begin_;
    if (const void* nl = avail ? std::memchr(b, '\n', avail) : nullptr) {
      const auto n = static_cast<std::size_t>(static_cast<const char*>(nl) - b);
      return n > 0 && b[n - 1] == '\r' ? "\r\n" : "\n";
    }
    if (eof_) return "\n";
    fill();
  }
}

bool LineReader::copy_rest(std::ostream& out) {
  // The buffered bytes have already left the stream, so they go out first.
  out.write(buf_.get() + begin_, static_cast<std::streamsize>(end_ - begin_));
  begin_ = end_;
  if (eof_) return true;
  std::array<char, 1 << 16> block;
  while (in_->read(block.data(), block.size()) || in_->gcount() > 0) out.write(block.data(), in_->gcount());
  eof_ = true;
  return !in_->bad();
}

bool TextLines::next(std::string_view& line) {
  if (pos_ >= text_.size()) return false;
  const std::size_t nl = text_.find('\n', pos_);
  const std::size_t end = nl == std::string_view::npos ? text_.size() : nl;
  line = without_cr(text_.data() + pos_, end - pos_);
  ++line_;
  line = first_line(line, line_);
  if (nl != std::string_view::npos) note_line_end(text_.substr(pos_, end - pos_));
  pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
  return true;
}

bool LineList::next(std::string_view& line) {
  // line_ counts the lines delivered, which makes it the index of the next string as well.
  if (static_cast<std::size_t>(line_) >= lines_.size()) return false;
  const std::string& s = lines_[static_cast<std::size_t>(line_)];
  line = without_cr(s.data(), s.size());
  ++line_;
  line = first_line(line, line_);
  return true;
}

}  // namespace fortio
