// Cursor: walks a compiled Format as Fortran format control does (repeat counts, nested groups,
// ':' and reversion to the last top-level group), shared by writing and reading.
#pragma once

#include <array>

#include "fortio/error.hpp"
#include "fortio/format.hpp"

namespace fortio::detail {

inline constexpr int max_group_depth = 32;

class Cursor {
 public:
  explicit Cursor(const Format& format) noexcept : format_(format), items_(format.items()) {}

  // The next data item. Control items met on the way go to h.control(item), and h.new_record()
  // starts a record when control reverts. With more == false (no value left) control stops at
  // the next data item, ':' or the end of the format, and nullptr is returned.
  template <class Handler>
  const Item* next(Handler& h, bool more) {
    if (data_left_ > 0) {
      if (!more) return nullptr;
      --data_left_;
      return data_;
    }
    for (;;) {
      if (i_ == items_.size()) {
        if (!more) return nullptr;
        if (!data_since_reversion_)
          throw FormatError("no data edit descriptor for the values left", format_.text(),
                            static_cast<int>(format_.text().rfind(')') + 1));
        data_since_reversion_ = false;
        h.new_record();
        i_ = format_.reversion();
        depth_ = 0;
        continue;
      }
      const Item& it = items_[i_];
      switch (it.op) {
      case Item::Op::data:
        if (!more) return nullptr;
        ++i_;
        data_left_ = it.n - 1;
        data_ = &it;
        data_since_reversion_ = true;
        return &it;
      case Item::Op::group:
        frames_[depth_++] = Frame{i_, it.n};
        ++i_;
        break;
      case Item::Op::group_end:
        if (--frames_[depth_ - 1].left > 0) {
          i_ = frames_[depth_ - 1].group + 1;
        } else {
          --depth_;
          ++i_;
        }
        break;
      case Item::Op::colon:
        if (!more) return nullptr;
        ++i_;
        break;
      default:
        h.control(it);
        ++i_;
        break;
      }
    }
  }

 private:
  struct Frame {
    std::size_t group;
    int left;
  };
  const Format& format_;
  const std::vector<Item>& items_;
  std::size_t i_ = 0;
  int data_left_ = 0;
  const Item* data_ = nullptr;
  bool data_since_reversion_ = false;
  int depth_ = 0;
  std::array<Frame, max_group_depth> frames_{};
};

}  // namespace fortio::detail
