// Card fields: splitting a text line into free-format fields and decoding one field as text, a
// real or an integer, plus the CAD4 cell line and the SHELX lattice number of centring vectors.
//
// Two families. The newer one (PARSE_, AFORMT_, FFORMT_, IFORMT_) serves most readers and returns
// an error code. The older one (PARSE, AFORMT, FFORMT, IFORMT) serves the model-file readers: it
// works on the 148-column card buffer of those readers (column 1 is never part of a field) and
// reports a failure through the model reader's error flag and status code, which the caller
// passes in (the reader's STRUCTURE_MODEL words; the model library wraps these calls).
//
// Columns are 1-based, as in the files: start[i] is the column of field i + 1.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "xtalmath/continued_cards.hpp"

namespace orvex {

inline constexpr int MAX_CARD_FIELDS = 20;
using FieldColumns = std::array<int, MAX_CARD_FIELDS>;

// Splits the whole line into at most 20 fields: blanks, tabs or commas separate them; a comma met where
// a field would start is an empty field (width 0). 1,,2 gives three fields (the middle one empty),
// "1, 2" two, "1 ,2" three. Clears the arrays first; widths are capped at 99.
void PARSE_(std::string_view line, int& n, FieldColumns& start, FieldColumns& width);

// Decoders of one field: the result is cleared first (blank, 0); an empty field (width 0) gives it
// with ierr 0. A field that cannot be read, or a width of 100 or more, gives ierr 1 and, when
// quiet is 0, an error box showing the line with a "_" marker under the field.
void AFORMT_(std::string_view line, int start, int width, std::string& text, int& ierr, int quiet);
void FFORMT_(std::string_view line, int start, int width, double& value, int& ierr, int quiet);
void IFORMT_(std::string_view line, int start, int width, int& value, int& ierr, int quiet);

// The older splitter: columns 2 to 145 only, the arrays are not cleared (entries beyond n keep what
// they held), widths capped at 40.
void PARSE(std::string_view line, int& n, FieldColumns& start, FieldColumns& width);

// PARSE for card readers that need more than 20 fields (a UNIT card of a model with many element
// types, a card with its continuation lines): the same rules, over the whole line from column 2, with as many
// fields as the arrays hold.
void split_card_fields(std::string_view line, int& n, std::span<int> start, std::span<int> width);

// Continued cards (a card goes on over the lines after it while each ends in a "=" field): the one rule of
// the suite, kept with the maths library's text helpers so that libraries without orvex/core read them alike.
using xtalmath::continues_card;
using xtalmath::ends_continued;
using xtalmath::joined_card;
using xtalmath::last_card_line;
using xtalmath::without_continuation;

// Who tells the user of a field the older decoders cannot read: their own box, or the caller, which
// names the file and the line that the decoders do not know.
enum class FieldErrorBox { shown, told_by_caller };

// The older decoders. On entry error_flag = 0. Width 0 leaves the result untouched. A field that
// cannot be read shows an error box (unless the caller tells it) and sets error_flag 1 and status_code
// 21 (AFORMT), 22 (FFORMT) or 23 (IFORMT); AFORMT then blanks the text, FFORMT and IFORMT keep the old
// value. Text fields are limited to 80 characters and numeric fields to 20, as the buffers of the card
// readers were; a wider field is a read failure.
void AFORMT(std::string_view line, int start, int width, std::string& text, int& error_flag, int& status_code,
            FieldErrorBox box = FieldErrorBox::shown);
void FFORMT(std::string_view line, int start, int width, double& value, int& error_flag, int& status_code,
            FieldErrorBox box = FieldErrorBox::shown);
void IFORMT(std::string_view line, int start, int width, int& value, int& error_flag, int& status_code,
            FieldErrorBox box = FieldErrorBox::shown);

// One cell line of a CAD4 Express file, read as (3X,F9.4,2X,F8.4,9X,F9.3,2X,F8.3): an edge, its
// su, an angle and its su. An angle within 6 su of 90 (bounds included) becomes exactly 90 with su
// 0, else one within 6 su of 120 becomes 120 with su 0. Returns false for a line that does not
// follow the layout; the four values are then 0.
bool DECODE_LINE(std::string_view line, double& length, double& length_su, double& angle, double& angle_su);

// The SHELX lattice number of `count` centring vectors, the first being the origin: 1 P, 3 R
// (three), 4 F (more than three); with two, 5 A when the second has x = 0, else 6 B for y = 0,
// else 7 C for z = 0, else 2 I. Zero means exactly zero.
int SXLAT(std::span<const std::array<double, 3>> vectors, int count);

}  // namespace orvex
