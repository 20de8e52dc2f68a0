// Record: builds Fortran records field by field in a caller's buffer, with sticky edit
// descriptors, tabs and record breaks.
#pragma once

#include <string>
#include <string_view>

#include "fortio/edit.hpp"

namespace fortio {

// Appends to `out`; the first record starts at out.size(). A descriptor stays current for the
// values after it, so that
//
//   fortio::Record r(line);
//   r << I(4) << h << k << l << F(8, 2) << fo << sigma << I(4) << batch;
//
// writes one HKLF-4 record. As in Fortran, X, TR and T only move the position: columns skipped
// and not written later stay out of the record, so a record never ends in skipped blanks.
// A value that its descriptor cannot write (a real with I, a text with F ...) throws FormatError.
class Record {
 public:
  explicit Record(std::string& out) noexcept : out_(&out), start_(out.size()), pos_(out.size()) {}

  Record& operator<<(const Edit& descriptor) noexcept {
    current_ = descriptor;
    return *this;
  }
  template <detail::Integer V>
  Record& operator<<(V v) {
    put_int(current_, v < 0, detail::magnitude(v));
    return *this;
  }
  Record& operator<<(double v) {
    put_real(current_, v);
    return *this;
  }
  Record& operator<<(std::string_view text) {
    put_text(current_, text);
    return *this;
  }
  Record& operator<<(const char* text) { return *this << std::string_view(text); }
  Record& operator<<(char c) { return *this << std::string_view(&c, 1); }
  Record& operator<<(bool) = delete;
  Record& operator<<(X x) {
    skip(x.n);
    return *this;
  }
  Record& operator<<(TR x) {
    skip(x.n);
    return *this;
  }
  Record& operator<<(TL x) {
    tab_left(x.n);
    return *this;
  }
  Record& operator<<(T t) {
    tab(t.column);
    return *this;
  }
  Record& operator<<(Lit l) {
    literal(l.text);
    return *this;
  }
  Record& operator<<(Slash) {
    new_record();
    return *this;
  }

  // One value with an explicit descriptor; the current descriptor stays.
  void put_int(const Edit& ed, bool negative, unsigned long long magnitude);
  void put_real(const Edit& ed, double v);
  void put_text(const Edit& ed, std::string_view text);

  void skip(int n) noexcept { pos_ += static_cast<std::size_t>(n > 0 ? n : 0); }
  void tab(int column) noexcept { pos_ = start_ + static_cast<std::size_t>(column > 1 ? column - 1 : 0); }
  void tab_left(int n) noexcept {
    const std::size_t back = static_cast<std::size_t>(n > 0 ? n : 0);
    pos_ = pos_ - start_ > back ? pos_ - back : start_;
  }
  void literal(std::string_view text);
  // Ends the record with '\n'; the next one starts after it.
  void new_record();

  // 0-based position in the current record.
  std::size_t column() const noexcept { return pos_ - start_; }

 private:
  void place(std::string_view field);

  std::string* out_;
  std::size_t start_, pos_;
  Edit current_{};
};

}  // namespace fortio
