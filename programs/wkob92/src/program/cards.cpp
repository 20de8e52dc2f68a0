/*
 * Reads words and numbers from cards of up to 80 columns. The free functions consume a
 * blank-padded string: GETNUM has CUTST cut off one word at a time, and SHIFT closes the gap.
 * CardBuffer leaves the card untouched and moves a one-based position_ along it, with KNE and KEQ
 * finding the next column outside or inside a character set. load sets up the card and must come
 * before the readers, which go on from where the last one stopped.
 */
#include "wkob92/cards.hpp"

#include <algorithm>
#include <cmath>

namespace wkob92 {

// The length of the text stays the same, as blanks are added at the end. Returns the column of the
// last nonblank, or -1 for a blank text, which GETNUM takes as the end of the card.
int SHIFT(std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return -1;
  if (first > 0) {
    text.erase(0, first);
    text.append(first, ' ');
  }
  return static_cast<int>(text.find_last_not_of(' ') + 1);
}

int CUTST(std::string& line, std::string& word) {
  const std::size_t blank = line.find(' ');
  const std::size_t before = blank == std::string::npos ? line.size() : blank;
  // A word longer than 40 characters is split, and its remainder comes out as the next word.
  const std::size_t taken = std::min<std::size_t>(before, 40);
  word = line.substr(0, taken);
  std::fill_n(line.begin(), taken, ' ');
  return SHIFT(line);
}

Numbers GETNUM(std::string_view line, int limit) {
  Numbers out;
  // status stays at limit when reading stops at the limit, at 40 numbers or at an empty word. It
  // becomes 1 when the card is used up and -1 when a word is refused.
  out.status = limit;
  std::string work(line.substr(0, std::min<std::size_t>(line.size(), 80)));
  work.resize(80, ' ');
  std::string word;
  while (true) {
    const int rest = CUTST(work, word);
    if (word.empty()) return out;
    int sign = 1;
    std::size_t first = 0;
    if (word[0] == '-') {
      sign = -1;
      first = 1;
    }
    const std::size_t point = std::min(word.find('.'), word.size());
    // A second point makes no number: "7.67." or "..812" is a typing slip, not 7.67 and 0.812.
    if (point < word.size() && word.find('.', point + 1) != std::string::npos) {
      out.status = -1;
      out.refused = word;
      return out;
    }
    // e is the power of ten of the digit in hand; k stops the integer value at the point.
    int e = static_cast<int>(point) - static_cast<int>(first) - 1;
    // For 12.5 both start at 1: the digits weigh 10, 1 and 0.1, and k is negative by the 5, so
    // whole stays 12.
    int k = e;
    double real = 0.0;
    long long whole = 0;
    for (std::size_t i = first; i < word.size(); ++i) {
      const char c = word[i];
      if (c == '.') continue;
      if (c < '0' || c > '9') {
        out.status = -1;
        out.refused = word;
        return out;
      }
      const int d = c - '0';
      real += d * std::pow(10.0, e);
      // Clamped so that the value fits an int with either sign.
      if (k >= 0) whole = std::min<long long>(whole * 10 + d, 2147483647LL);
      --e;
      --k;
    }
    out.reals[static_cast<std::size_t>(out.count)] = static_cast<float>(sign * real);
    out.integers[static_cast<std::size_t>(out.count)] = static_cast<int>(sign * whole);
    ++out.count;
    if (rest < 0) {
      out.status = 1;
      return out;
    }
    if (out.status == out.count || out.count == 40) return out;
  }
}

void UCASE(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}
void LCASE(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

void CardBuffer::load(std::string_view line) { load(line, 80); }

void CardBuffer::load(std::string_view line, int length) {
  card_.fill(' ');
  std::copy_n(line.begin(), std::min<std::size_t>(line.size(), 80), card_.begin());
  // Searches stop at length_, while the card itself holds 80 columns, padded with blanks.
  length_ = std::clamp(length, 0, 80);
  position_ = 1;
  token_start_ = 0;
}

int CardBuffer::KNE(int position, std::string_view set) const {
  // Lets a failed search's -1 be passed on as a position without reading the card.
  if (position <= 0) return -1;
  for (int c = position; c <= length_; ++c)
    if (set.find(at(c)) == std::string_view::npos) return c;
  return -1;
}

int CardBuffer::KEQ(int position, std::string_view set) const {
  if (position <= 0) return -1;
  for (int c = position; c <= length_; ++c)
    if (set.find(at(c)) != std::string_view::npos) return c;
  return -1;
}

// Finds the next run of characters outside the set and leaves position_ on the separator after it.
// If there is none, word and position_ stay as they were.
bool CardBuffer::JRCX(std::string& word, std::string_view set) {
  const int start = KNE(position_, set);
  if (start < 0) return false;
  int end = KEQ(start, set);
  if (end < 0) end = 81;
  position_ = end;
  token_start_ = start;
  const int last = std::min(end, length_ + 1);
  word.assign(card_.begin() + (start - 1), card_.begin() + (last - 1));
  return true;
}

// Reads an integer and skips any decimals: -12.7 gives -12 with position_ behind the 7. A return
// of 0 can also mean that no number was found.
int CardBuffer::JREDI() {
  int value = 0;
  int sign = 1;
  int c = KNE(position_, integer_prefix);
  if (c < 0) {
    position_ = 81;
    return 0;
  }
  if (at(c) == '+' || at(c) == '-') {
    if (at(c) == '-') sign = -1;
    ++c;
    if (c > length_) {
      position_ = c;
      return 0;
    }
  }
  for (; c <= length_ && at(c) >= '0' && at(c) <= '9'; ++c) value = 10 * value + (at(c) - '0');
  if (c <= length_ && at(c) == '.') {
    ++c;
    while (c <= length_ && at(c) >= '0' && at(c) <= '9') ++c;
  }
  position_ = c;
  return sign * value;
}

// Before the point each digit multiplies v by 10; after it scale shrinks instead, so 2.5 is 2 and
// then 2 + 5 * 0.1. Returns 0 for a number ended by a blank or the card's end, 1 if the first
// character cannot begin one, and -1 if it breaks off later. value is set in each case.
int CardBuffer::KINPT(float& value) {
  double v = 0.0, multiplier = 10.0, scale = 1.0, step = 1.0;
  int sign = 1;
  bool fraction = false;
  bool consumed = false;
  int c = position_;
  const auto to_fraction = [&] {
    fraction = true;
    multiplier = 1.0;
    scale = 0.1;
    step = 0.1;
  };
  if (c <= length_ && (at(c) == '+' || at(c) == '-' || at(c) == '.')) {
    if (at(c) == '-') sign = -1;
    if (at(c) == '.') to_fraction();
    ++c;
    consumed = true;
  }
  int status = 0;
  for (;; ++c) {
    if (c > length_ || at(c) == ' ') break;
    const char ch = at(c);
    if (ch == '.') {
      if (fraction) {
        status = -1;
        break;
      }
      to_fraction();
    } else if (ch >= '0' && ch <= '9') {
      v = multiplier * v + (ch - '0') * scale;
      scale *= step;
    } else {
      status = consumed ? -1 : 1;
      break;
    }
    consumed = true;
  }
  position_ = c;
  value = static_cast<float>(sign * v);
  return status;
}

int CardBuffer::KREDF(std::span<float> values) {
  for (float& v : values) {
    const int c = KNE(position_, separators);
    if (c < 0) return -1;
    position_ = c;
    if (KINPT(v) != 0) {
      // Moves past the rest of the bad word so that the next call can go on behind it.
      const int next = KEQ(position_, separators);
      position_ = next < 0 ? 81 : next;
      return 1;
    }
  }
  return 0;
}

int CardBuffer::JREDF(std::span<float> values) {
  std::fill(values.begin(), values.end(), 0.0f);
  for (float& v : values) {
    // Running out of card returns 1 here and leaves the remaining values at 0; a bad number
    // returns -1, the reverse of KREDF's codes.
    if (KNE(position_, separators) < 0) return 1;
    if (KREDF(std::span<float>(&v, 1)) != 0) return -1;
  }
  return 0;
}

}  // namespace wkob92
