// Line sources: block reads and memchr for the line ends, so that reflection files of
// hundreds of thousands of lines read at memory speed.
#include "fortio/lines.hpp"

#include <cerrno>
#include <cstring>
#include <istream>

#include "fortio/error.hpp"

namespace fortio {

namespace {

std::string_view without_cr(const char* p, std::size_t n) {
  if (n > 0 && p[n - 1] == '\r') --n;
  return std::string_view(p, n);
}

}  // namespace

LineReader::LineReader(const std::string& path)
    : LineSource(path),
      file_(std::make_unique<std::ifstream>(path, std::ios::binary)),
      in_(file_.get()),
      buf_(1 << 16) {
  if (!*file_) throw Error("cannot open \"" + path + "\": " + std::strerror(errno));
}

LineReader::LineReader(std::istream& in, std::string name, std::size_t block)
    : LineSource(std::move(name)), in_(&in), buf_(block > 0 ? block : 1) {}

void LineReader::fill() {
  if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
  in_->read(buf_.data() + end_, static_cast<std::streamsize>(buf_.size() - end_));
  const auto got = static_cast<std::size_t>(in_->gcount());
  if (in_->bad()) throw Error("cannot read " + (name_.empty() ? std::string("the input") : "\"" + name_ + "\""));
  if (got == 0) eof_ = true;
  end_ += got;
}

bool LineReader::next(std::string_view& line) {
  for (;;) {
    const char* b = buf_.data() + begin_;
    const std::size_t avail = end_ - begin_;
    if (const void* nl = avail ? std::memchr(b, '\n', avail) : nullptr) {
      const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - b);
      line = without_cr(b, n);
      begin_ += n + 1;
      ++line_;
      return true;
    }
    if (eof_) {
      if (avail == 0) return false;
      line = without_cr(b, avail);
      begin_ = end_;
      ++line_;
      return true;
    }
    fill();
  }
}

bool TextLines::next(std::string_view& line) {
  if (pos_ >= text_.size()) return false;
  const std::size_t nl = text_.find('\n', pos_);
  const std::size_t end = nl == std::string_view::npos ? text_.size() : nl;
  line = without_cr(text_.data() + pos_, end - pos_);
  pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
  ++line_;
  return true;
}

bool LineList::next(std::string_view& line) {
  if (static_cast<std::size_t>(line_) >= lines_.size()) return false;
  const std::string& s = lines_[static_cast<std::size_t>(line_)];
  line = without_cr(s.data(), s.size());
  ++line_;
  return true;
}

}  // namespace fortio
