// Edit descriptors as values (fortio::I(4), F(8,3), E(12,4), G(12,4), A(8), X(2) ...) and the
// functions that append one edited field to a caller's buffer exactly as Fortran output writes it.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace fortio {

// Rounding of output: `nearest` is gfortran's default (the exact binary value rounded, ties to
// even, like its RN); `compatible` rounds ties away from zero (RC); `zero`, `up`, `down` are RZ,
// RU, RD.
enum class Round : std::uint8_t { nearest, compatible, zero, up, down };

enum class EditKind : std::uint8_t { none, I, F, E, G, A };

inline constexpr int max_width = 1000;  // of w, d, m and e
inline constexpr int max_scale = 100;   // of |k| in kP

namespace detail {
[[noreturn]] void bad_edit(const char* what, int value);
}

// The parameters of one data edit descriptor.
struct Edit {
  EditKind kind = EditKind::none;
  char letter = 'E';         // exponent letter of E output ('D' for D)
  bool plus = false;         // SP: '+' before non-negative numbers
  bool fixed_scale = false;  // ES: one digit before the point, whatever kP says
  Round round = Round::nearest;
  std::int16_t k = 0;   // scale factor kP
  std::int32_t w = 0;   // width; 0 asks for the minimal width (I0, F0.d); -1 is A without w
  std::int32_t d = -1;  // decimals of F, E, G; minimum digits m of Iw.m (-1: none)
  std::int32_t e = 0;   // exponent digits of Ew.dEe (0: two, or three without the letter)
};

// Descriptor text such as "F8.2" or "I4.3", for messages.
std::string to_string(const Edit& edit);

template <class Self>
struct NumericEdit : Edit {
  // As kP before the descriptor.
  constexpr Self scale(int k) const {
    if (k < -max_scale || k > max_scale) detail::bad_edit("scale factor out of range", k);
    Self s = static_cast<const Self&>(*this);
    s.k = static_cast<std::int16_t>(k);
    return s;
  }
  // As SP before the descriptor.
  constexpr Self sign_plus() const {
    Self s = static_cast<const Self&>(*this);
    s.plus = true;
    return s;
  }
  constexpr Self rounding(Round r) const {
    Self s = static_cast<const Self&>(*this);
    s.round = r;
    return s;
  }
};

namespace detail {
constexpr std::int32_t checked(int v, int lo, const char* what) {
  if (v < lo || v > max_width) bad_edit(what, v);
  return v;
}
}  // namespace detail

struct I : NumericEdit<I> {
  constexpr explicit I(int w, int m = -1) {
    kind = EditKind::I;
    this->w = detail::checked(w, 0, "I width out of range");
    d = m < 0 ? -1 : detail::checked(m, 0, "I minimum digits out of range");
    if (w > 0 && m > w) detail::bad_edit("I minimum digits exceed the width", m);
  }
};

struct F : NumericEdit<F> {
  constexpr F(int w, int d) {
    kind = EditKind::F;
    this->w = detail::checked(w, 0, "F width out of range");
    this->d = detail::checked(d, 0, "F decimals out of range");
  }
};

struct E : NumericEdit<E> {
  constexpr E(int w, int d, int e = 0) {
    kind = EditKind::E;
    this->w = detail::checked(w, 1, "E width out of range");
    this->d = detail::checked(d, 0, "E decimals out of range");
    this->e = detail::checked(e, 0, "E exponent digits out of range");
  }
};

// Dw.d: Ew.d with the letter D.
constexpr E D(int w, int d) {
  E x(w, d);
  x.letter = 'D';
  return x;
}

// ESw.d[Ee]: scientific form, one non-zero digit before the point.
constexpr E ES(int w, int d, int e = 0) {
  E x(w, d, e);
  x.fixed_scale = true;
  return x;
}

struct G : NumericEdit<G> {
  constexpr G(int w, int d, int e = 0) {
    kind = EditKind::G;
    this->w = detail::checked(w, 1, "G width out of range");
    this->d = detail::checked(d, 0, "G decimals out of range");
    this->e = detail::checked(e, 0, "G exponent digits out of range");
  }
};

struct A : Edit {
  constexpr A() {
    kind = EditKind::A;
    w = -1;
  }
  constexpr explicit A(int w) {
    kind = EditKind::A;
    this->w = detail::checked(w, 1, "A width out of range");
  }
};

// Position and record controls.
struct X {
  int n;
  constexpr explicit X(int n = 1) : n(detail::checked(n, 0, "X count out of range")) {}
};
struct T {
  int column;  // 1-based
  constexpr explicit T(int c) : column(detail::checked(c, 1, "T column out of range")) {}
};
struct TL {
  int n;
  constexpr explicit TL(int n) : n(detail::checked(n, 0, "TL count out of range")) {}
};
struct TR {
  int n;
  constexpr explicit TR(int n) : n(detail::checked(n, 0, "TR count out of range")) {}
};
struct Lit {
  std::string_view text;
};
// Text written as it stands, like a quoted string in a format.
constexpr Lit lit(std::string_view text) { return Lit{text}; }
// Ends the record, like "/" in a format.
struct Slash {};
inline constexpr Slash slash{};

namespace detail {
void put_int(std::string& out, const Edit& edit, bool negative, unsigned long long magnitude);
void put_real(std::string& out, const Edit& edit, double value);
void put_text(std::string& out, const Edit& edit, std::string_view text);

template <std::integral V>
constexpr unsigned long long magnitude(V v) noexcept {
  if constexpr (std::is_signed_v<V>)
    return v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  else
    return v;
}
template <class V>
concept Integer = std::integral<V> && !std::same_as<V, bool> && !std::same_as<V, char>;
}  // namespace detail

// Appending one field. X appends its blanks here, as no later field can follow it in this form.
template <detail::Integer V>
void append(std::string& out, const I& d, V v) {
  detail::put_int(out, d, v < 0, detail::magnitude(v));
}
template <detail::Integer V>
void append(std::string& out, const G& d, V v) {
  detail::put_int(out, d, v < 0, detail::magnitude(v));
}
inline void append(std::string& out, const F& d, double v) { detail::put_real(out, d, v); }
inline void append(std::string& out, const E& d, double v) { detail::put_real(out, d, v); }
inline void append(std::string& out, const G& d, double v) { detail::put_real(out, d, v); }
inline void append(std::string& out, const G& d, std::string_view v) { detail::put_text(out, d, v); }
inline void append(std::string& out, const A& d, std::string_view v) { detail::put_text(out, d, v); }
inline void append(std::string& out, X x) { out.append(static_cast<std::size_t>(x.n), ' '); }
inline void append(std::string& out, Lit l) { out.append(l.text); }

// A count in its field Iw when it fits, else in as many characters as its digits take (I0): a count that
// outgrows the field of a listing line widens the line rather than show asterisks.
template <detail::Integer V>
std::string widened(const I& d, V v) {
  std::string out;
  append(out, d, v);
  if (out.find('*') == std::string::npos) return out;
  out.clear();
  append(out, I(0), v);
  return out;
}

}  // namespace fortio
