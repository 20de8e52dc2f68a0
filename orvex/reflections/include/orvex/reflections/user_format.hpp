// Reflections in free format or in a column layout the user describes, converted to a SHELX reflection
// file: the item list, the record format with its integer fields read as reals, and the conversion
// with its listing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

enum class UserItem : std::uint8_t { hkl, f, fsq, sigma, bn, dum };

// Values a record must give: hkl three, every other item one; a formatted read fills at most 20.
inline constexpr int user_format_value_slots = 20;

struct UserItems {
  std::vector<UserItem> items;
  std::string error;  // "" when the list is usable; else the message ("Unrecognised item " + word ...)
  int values() const noexcept;
  bool amplitudes() const noexcept;  // no fsq item: F is read and squared
};

// Words separated by blanks or commas, case ignored. At least two words, values within the 20 slots.
UserItems parse_user_items(std::string_view text);

// Every lower-case i descriptor of the format made an f descriptor with ".0" after its width. False,
// with the format left as it was, when the result would pass 80 characters.
bool STANDARDISESPEC(std::string& format);

// The record format as the conversion takes it: lower case, left-justified; "free" anywhere in it
// means free format; otherwise enclosed in parentheses.
struct UserRecordFormat {
  bool free = true;
  std::string text;   // with its parentheses, integer descriptors made real
  std::string error;  // "" when usable
};
UserRecordFormat normalise_user_format(std::string_view text);

struct UserImport {
  long records = 0;      // records read: those that read and those misread
  long reflections = 0;  // records written
  // Lines among the records that do not read. Lines that do not read before the first record (a heading: the
  // file's item list and format, say) or after the last are no records; the listing names them once as such.
  // In a file where no line reads, every line is misread.
  long misread = 0;
  long sigma_set = 0;      // sigmas not given (or not above 0) set to 0.125 |F^2|
  long beyond_limits = 0;  // indices or batch too wide for the SHELX fields: left out, listed
  long not_written = 0;    // I or sigma too large for the record
  bool abandoned = false;  // more than 99 misread records: nothing written
  std::string error;       // the input or output could not be opened: nothing written
};

// Converts `input` to `output` (written whole, or not at all), each listing line to `listing`.
UserImport import_user_format(const std::filesystem::path& input, const std::filesystem::path& output,
                              const UserItems& items, const UserRecordFormat& format, double scale,
                              const std::function<void(const std::string&)>& listing);

}  // namespace orvex
