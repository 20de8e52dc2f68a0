// xtalmath text helpers: case, justification, length, closing up, file names, one-number
// reads and the brackets of atom labels (C12 and C(12)).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "xtalmath/api.hpp"

namespace xtalmath {

// Texts. The calling programs grew up with fixed-length, blank-padded character buffers; here
// such a buffer is a std::string whose size is its declared length. A routine that changes a
// text in place keeps its size, so a caller holding a padded buffer gets the fixed-length
// behaviour and a trimmed string behaves as a buffer of exactly its own length. A blank is the
// space character; trailing blanks carry no meaning.
//
// Routines that return a text take an optional result length: by default the natural result
// without trailing blanks, otherwise the result blank-padded or cut to that length.
inline constexpr std::size_t natural_length = std::string_view::npos;

// a-z become A-Z; every other character stays.
XTALMATH_API void UPCASE(std::string& text);
// A-Z become a-z; every other character stays.
XTALMATH_API void LOCASE(std::string& text);
// Left-justifies: leading blanks removed, the end filled with blanks.
XTALMATH_API void TRIM(std::string& text);
// Right-justifies: trailing blanks moved to the front.
XTALMATH_API void TRIMR(std::string& text);
// Position (from 1) of the last non-blank character; 0 for an empty or all-blank text.
XTALMATH_API int LENG(std::string_view text);

// The non-blank characters of the first 1000 characters of text, closed up.
XTALMATH_API std::string CONTRACTSTRING(std::string_view text, std::size_t length = natural_length);

// The file name at the end of a path: what follows the last "\" or "/" of its non-blank part,
// or the whole path when it has neither.
XTALMATH_API std::string SHORTNAME(std::string_view path, std::size_t length = natural_length);

// Read one number from the first blank-delimited field of the first 80 characters of text,
// as a Fortran Iw resp. Fw.0 edit descriptor of the field's width reads it: an optional sign
// and digits; a real may carry a point and an exponent (1.5E2, 1.5D2, 1.5e+2, 1.5+2) and a
// whole number 12 reads as 12.0. On any failure value is 0 and ierr 1, else ierr is 0.
// A value out of range (integer beyond 32 bits, real beyond double) is a failure.
XTALMATH_API void READIBUF(std::string_view text, int& value, int& ierr);
XTALMATH_API void READRBUF(std::string_view text, double& value, int& ierr);

// Width of an atom label in the structure model.
inline constexpr std::size_t atom_label_length = 8;

// Puts brackets into an atom label after its element symbol: C12 -> C(12), CL1A -> CL(1A).
// The symbol has two characters when the second one is a letter. The label stays as it is when
// it is blank, already holds "(", is a bare symbol, or leaves no room for "(" within `declared`
// characters; ")" is added only when it still fits. The result is blank-padded to at least the
// label's former size, so "C12     " -> "C(12)   " and PTBRK("C12 ", 4) gives "C(12".
XTALMATH_API void PTBRK(std::string& label, std::size_t declared = atom_label_length);

// Takes the brackets out again: C(12) -> C12, keeping the label's size. A label without "("
// stays as it is.
XTALMATH_API void RMBRK(std::string& label);

}  // namespace xtalmath
