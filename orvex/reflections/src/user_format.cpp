#include "orvex/reflections/user_format.hpp"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <span>

#include "free_fields.hpp"
#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "fortio/lines.hpp"
#include "fortio/whole_number.hpp"
#include "orvex/reflections/hkl_filters.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "syskit/atomic_file.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

using detail::split_free_fields;

bool decode(const std::string& field, float& value) {
  double v = 0;
  if (!detail::decode_free_real(field, v)) return false;
  value = static_cast<float>(v);
  return true;
}

int values_of(UserItem item) { return item == UserItem::hkl ? 3 : 1; }

// The SHELX record holds an index or a batch number in four columns.
bool fits_i4(long v) { return v >= -999 && v <= 9999; }

std::string i6(long v) {
  char text[32];
  std::snprintf(text, sizeof text, "%6ld", v);
  return text;
}

}  // namespace

int UserItems::values() const noexcept {
  int n = 0;
  for (UserItem item : items) n += values_of(item);
  return n;
}

bool UserItems::amplitudes() const noexcept {
  for (UserItem item : items)
    if (item == UserItem::fsq) return false;
  return true;
}

UserItems parse_user_items(std::string_view text) {
  static constexpr std::array<std::pair<const char*, UserItem>, 6> names{{{"hkl", UserItem::hkl},
                                                                          {"f", UserItem::f},
                                                                          {"fsq", UserItem::fsq},
                                                                          {"sigma", UserItem::sigma},
                                                                          {"bn", UserItem::bn},
                                                                          {"dum", UserItem::dum}}};
  UserItems result;
  for (const std::string& word : split_free_fields(lower(text))) {
    bool known = false;
    for (const auto& [name, item] : names)
      if (word == name) {
        result.items.push_back(item);
        known = true;
      }
    if (!known) {
      result.error = "Unrecognised item " + word;
      return result;
    }
  }
  if (result.items.size() < 2)
    result.error = "The item list needs at least two items, such as hkl fsq";
  else if (result.values() > user_format_value_slots)
    result.error = "The items take " + std::to_string(result.values()) + " values; a record may give at most " +
                   std::to_string(user_format_value_slots);
  return result;
}

bool STANDARDISESPEC(std::string& format) {
  if (format.find('i') == std::string::npos) return true;
  const std::size_t first = format.find_first_not_of(' ');
  const std::size_t last = format.find_last_not_of(' ');
  std::string rewritten;
  for (std::size_t n = first; n <= last; ++n) {
    if (format[n] != 'i') {
      rewritten += format[n];
      continue;
    }
    rewritten += 'f';
    while (n + 1 <= last && std::isdigit(static_cast<unsigned char>(format[n + 1]))) rewritten += format[++n];
    rewritten += ".0";
  }
  if (rewritten.size() > 80) return false;
  format = rewritten;
  return true;
}

UserRecordFormat normalise_user_format(std::string_view text) {
  UserRecordFormat result;
  std::string format = lower(text);
  format.erase(0, format.find_first_not_of(' '));
  format.erase(format.find_last_not_of(' ') + 1);
  if (format.find("free") != std::string::npos) {
    result.text = "free";
    return result;
  }
  result.free = false;
  if (format.find('(') == std::string::npos) format.insert(0, "(");
  if (format.empty() || format.back() != ')') format += ')';
  if (!STANDARDISESPEC(format)) {
    result.error = "The format is too long once its integer fields are read as reals: " + format;
    return result;
  }
  try {
    fortio::Format parsed(format);
  } catch (const fortio::Error& e) {
    result.error = "The format " + format + " cannot be used: " + e.what();
    return result;
  }
  result.text = format;
  return result;
}

UserImport import_user_format(const fs::path& input, const fs::path& output, const UserItems& items,
                              const UserRecordFormat& format, double scale,
                              const std::function<void(const std::string&)>& listing) {
  UserImport result;
  const int needed = items.values();
  std::array<float, user_format_value_slots> values{};
  std::vector<fortio::Target> targets(values.begin(), values.begin() + needed);
  std::optional<fortio::Format> fixed;
  if (!format.free) {
    try {
      fixed.emplace(format.text);
      fortio::read(std::string_view(), *fixed, std::span<const fortio::Target>(targets));
    } catch (const fortio::Error& e) {
      result.error = "The format " + format.text + " cannot read " + std::to_string(needed) +
                     " values from one record: " + e.what();
      return result;
    }
  }
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    result.error = "Cannot open " + input.string();
    return result;
  }
  bool sigma_given = false;
  for (UserItem item : items.items) sigma_given = sigma_given || item == UserItem::sigma;
  if (!sigma_given) listing(" The records carry no sigma: every sigma is set to 0.125 x |F squared|");
  // Read as every reflection file is read: a blank line (in the 80 columns of a card) passed over, a line
  // among the records that does not read named with its reason and counted, lines before the first record and
  // after the last told as such. The layout is the user's: no SHELX columns, and misread records give up by the
  // import's own count.
  HklReadOptions options;
  options.columns = false;
  options.judge_opening = false;
  options.tell = false;              // the listing says it all
  options.note_blank_lines = false;  // the file written has none
  HklReading reading(input.filename().string(), options);
  // Lines that do not read are held until the next record shows what they are: before the first record a
  // heading of the file (its item list and format, say), between records misread records, after the last
  // record text after the records. Only misread records are records: they are listed and counted as such.
  std::vector<std::string> held;
  long held_lines = 0, records_read = 0;
  const auto misread_so_far = [&] { return result.misread + held_lines; };
  try {
    syskit::AtomicWriter out(output);
    RecordTally tally;
    fortio::LineReader lines(in, input.string());
    for (std::string_view view; lines.next(view);) {
      const long number = lines.line_number();
      if (is_blank_hkl_line(view)) {
        reading.blank(number);
        continue;
      }
      const std::string line(view);
      std::optional<fortio::ReadError> why;
      if (fixed) {
        try {
          fortio::read(line, *fixed, std::span<const fortio::Target>(targets));
        } catch (const fortio::ReadError& e) {
          why.emplace(e.message(), reading.file(), number, e.column(), e.field());
        } catch (const fortio::Error& e) {
          why.emplace(e.what(), reading.file(), number, 0, line);
        }
      } else {
        const std::vector<std::string> fields = split_free_fields(line);
        if (static_cast<int>(fields.size()) < needed)
          why.emplace("the record holds " + std::to_string(fields.size()) + " values of the " + std::to_string(needed) +
                          " that the items take",
                      reading.file(), number, 0, line);
        for (std::size_t n = 0, slot = 0; !why && n < items.items.size(); ++n)
          for (int v = 0; !why && v < values_of(items.items[n]); ++v, ++slot)
            if (items.items[n] != UserItem::dum && !decode(fields[slot], values[slot]))
              why.emplace("cannot read \"" + fields[slot] + "\" as a number", reading.file(), number, 0, fields[slot]);
      }
      if (why) {
        reading.unreadable(line, *why);
        if (held.size() < 100) held.push_back(" **** Error reading record :" + line);
        ++held_lines;
        if (misread_so_far() > 99) break;
        continue;
      }
      // A record: the lines held before it are a heading, or misread records among the records.
      if (records_read > 0) {
        for (const std::string& l : held) listing(l);
        result.misread += held_lines;
      }
      held.clear();
      held_lines = 0;
      if (++records_read % 100 == 0) {
        char count[32];
        std::snprintf(count, sizeof count, "%7ld", records_read);
        listing(std::string(" * RECORD") + count + "  " + line);
      }
      float h = 0, k = 0, l = 0, intensity = 0, sigma = 0, batch = 0;
      for (std::size_t n = 0, slot = 0; n < items.items.size(); slot += values_of(items.items[n]), ++n) {
        switch (items.items[n]) {
        case UserItem::hkl: h = values[slot], k = values[slot + 1], l = values[slot + 2]; break;
        case UserItem::f:
        case UserItem::fsq: intensity = values[slot]; break;
        case UserItem::sigma: sigma = values[slot]; break;
        case UserItem::bn: batch = values[slot]; break;
        case UserItem::dum: break;
        }
      }
      // Beyond a long (or no number) an index is too wide for the record as surely as one of five digits.
      const auto whole = [](float v) { return fortio::whole_number<long>(v).value_or(100000); };
      const long ih = whole(h), ik = whole(k), il = whole(l);
      // A record 0 0 0 is passed over: the user's file may close its data so, or hold one among them.
      reading.record(line, number, ih == 0 && ik == 0 && il == 0);
      if (ih == 0 && ik == 0 && il == 0) continue;
      if (items.amplitudes()) {
        sigma = 2.0f * intensity * sigma;
        intensity = intensity * intensity;
      }
      if (sigma <= 0.0f) {
        sigma = 0.125f * std::fabs(intensity);
        ++result.sigma_set;
      }
      intensity = static_cast<float>(intensity * scale);
      sigma = static_cast<float>(sigma * scale);
      long ib = whole(batch);
      if (ib == 0) ib = 1;
      if (!fits_i4(ih) || !fits_i4(ik) || !fits_i4(il) || !fits_i4(ib)) {
        listing(" **** Indices or batch too wide for the SHELX record, left out :" + line);
        ++result.beyond_limits;
        continue;
      }
      if (tally.add(WRSHREF(out, static_cast<int>(ih), static_cast<int>(ik), static_cast<int>(il), intensity, sigma,
                            static_cast<int>(ib))) == RecordStatus::written)
        ++result.reflections;
      else
        listing(" **** Intensity or sigma too large for the SHELX record, left out :" + line);
    }
    result.not_written = tally.not_written();
    // A file in which no line reads has no heading and no text after its records: every line is misread.
    if (records_read == 0 || misread_so_far() > 99) {
      for (const std::string& l : held) listing(l);
      result.misread += held_lines;
      held_lines = 0;
    }
    result.records = records_read + result.misread;
    if (result.misread > 99) {
      result.abandoned = true;
      result.reflections = 0;
      listing("");
      listing(" More than 99 misread records.  Conversion abandoned.");
      return result;
    }
    // A conversion that kept no reflection writes no file: a reflection file of an end record alone would pass
    // for the data.
    if (result.reflections > 0) {
      out << shelx_end_record << '\n';
      out.commit();
    }
  } catch (const std::exception& e) {
    result.error = e.what();
    result.reflections = 0;
    return result;
  }
  listing("");
  listing(" Number of records read       = " + i6(result.records));
  listing(" Number of reflections output = " + i6(result.reflections));
  listing(" Number of misread records    = " + i6(result.misread));
  if (result.sigma_set > 0) listing(" Number of sigmas set to 0.125 x |F squared| = " + i6(result.sigma_set));
  if (result.beyond_limits > 0) listing(" Number left out, indices or batch too wide = " + i6(result.beyond_limits));
  if (result.not_written > 0) listing(" Number left out, intensity or sigma too large = " + i6(result.not_written));
  // The lines before the first record and after the last are said once each as such: a heading and a trailer
  // of the user's file, not damage.
  if (records_read > 0) {
    if (const std::string note = reading.opening_note(); !note.empty()) listing(" " + note);
    if (const std::string note = reading.text_after_note(); !note.empty()) listing(" " + note);
  }
  listing("");
  if (result.reflections == 0) {
    listing(" No reflection could be converted: " + output.filename().string() + " was not written");
    return result;
  }
  listing(" SHELX (HKLF 4) style reflection data written to " + output.filename().string());
  return result;
}

}  // namespace orvex
