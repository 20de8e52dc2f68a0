// The twin groups of an HKLF 5 reflection file: what is said where they cannot be told.
#include "orvex/reflections/twin_groups.hpp"

#include <algorithm>

namespace orvex {

namespace {

// The words carry their own spaces and brackets; 0 takes the plural form.
std::string count_of(long n, const char* one, const char* more) { return std::to_string(n) + (n == 1 ? one : more); }

}  // namespace

// Throws on both paths. Unreadable lines ahead of the first record are named before any refused
// record, because they put the very first group in doubt.
void TwinGroups::refuse_unreadable(const HklReading& reading) {
  // The reader's reason without the place it starts with ("t.hkl line 5: cannot read ...").
  const auto reason_of = [](const std::string& named) {
    // No reason gives no brackets at all; a reason without ": " is quoted whole.
    if (named.empty()) return std::string();
    const std::size_t colon = named.find(": ");
    return " (" + named.substr(colon == std::string::npos ? 0 : colon + 2) + ")";
  };
  // A line number of 0 means that no unreadable line stands before the first record.
  if (const long first = reading.first_line_before_records(); first != 0) {
    // A header of text and a damaged component look alike: the first group may have lost a record, and a
    // group of one written in its place would pass for a whole one.
    const long last = reading.last_line_before_records();
    const std::string where = first == last ? " line " + std::to_string(first) + ", before the first record,"
                                            : " lines " + std::to_string(first) + " to " + std::to_string(last) +
                                                  ", before the first record,";
    throw TwinGroupError(reading.file() + where + " cannot be read" +
                             reason_of(reading.why_first_line_before_records()) +
                             ", and the file holds twin groups (HKLF 5), the first component at line " +
                             std::to_string(reading.first_twin_component()) +
                             (first == last ? ": that line may be a component of the first group"
                                            : ": those lines may be components of the first group") +
                             ", so the groups cannot all be judged and the file is refused",
                         reading.file(), first, 0, "");
  }
  const HklRefusedRecords& refused = reading.refused();
  const std::string line = std::to_string(refused.first_line());
  // The list of named refusals may be empty although a line was refused, so front() is taken only
  // after the check.
  const std::string reason = refused.named().empty() ? std::string() : reason_of(refused.named().front());
  throw TwinGroupError(reading.file() + " line " + line + " cannot be read" + reason +
                           ", and the file holds twin groups (HKLF 5), the first component at line " +
                           std::to_string(reading.first_twin_component()) +
                           ": the group that line belongs to cannot be told, so the groups cannot be judged",
                       reading.file(), refused.first_line(), 0, "");
}

// To be called once the records have been read. Unreadable lines are judged first, since a lost
// record could itself have ended or opened a group, and the count of open records would then
// mislead. A file without twin components is not refused here for its unreadable lines.
void TwinGroups::finish(const HklRecordReader& in) {
  const HklReading& reading = in.reading();
  if (reading.twin_components() != 0 && !readable_throughout(reading)) refuse_unreadable(reading);
  // Components with a negative batch number wait for a record with 0 or more to end their group:
  // -2, 1 is a whole group, while a -2 with nothing after it stays open and is refused below.
  if (open_records_ == 0) return;
  // The message says what cut the group off, as an end record may stand well before the end of the
  // file.
  const std::string end = in.end_record_seen() ? "the end record at line " + std::to_string(in.line_number())
                                               : std::string("the end of the file");
  const std::string what =
      open_records_ == 1
          ? " line " + std::to_string(first_open_line_) + " is a twin component (a negative batch number)"
          : " lines " + std::to_string(first_open_line_) + " to " + std::to_string(last_open_line_) +
                " are twin components (negative batch numbers)";
  // The error carries the first open line, where the unfinished group begins, even when the text
  // names a range.
  throw TwinGroupError(reading.file() + what +
                           " whose group no record ends (one with a batch number of 0 or more) before " + end +
                           ": the group cannot be judged",
                       reading.file(), first_open_line_, 29, "");
}

// Empty for a file that is not twinned, so a caller can test the text itself. Counts of 2 groups
// with 5 records kept and 1 group with 2 records left out end as "2 groups (5 records) kept, 1
// group (2 records) left out".
std::string TwinGroups::summary(std::string_view file, std::string_view how) const {
  if (!twinned()) return {};
  return std::string(file) + " holds twin groups (HKLF 5), each kept or left out whole " + std::string(how) + ": " +
         count_of(counts_.kept, " group (", " groups (") +
         count_of(counts_.records_kept, " record) kept, ", " records) kept, ") +
         count_of(counts_.left_out, " group (", " groups (") +
         count_of(counts_.records_left_out, " record) left out", " records) left out");
}

std::string twin_refusal_text(const HklReading& reading, std::string_view why) {
  return reading.file() + " holds twin components (HKLF 5), the first at line " +
         std::to_string(reading.first_twin_component()) + ": " + std::string(why);
}

// Works on a copy, so the reader keeps its full list. The twin note is known by its opening words
// alone: a note that begins otherwise stays in, and rewording that opening elsewhere means
// changing it here too.
std::vector<std::string> notes_without_twin_note(const HklRecordReader& in) {
  std::vector<std::string> notes = in.notes();
  if (in.reading().twin_components() == 0) return notes;
  const std::string twin_note = in.reading().file() + " holds twin components (HKLF 5)";
  std::erase_if(notes, [&](const std::string& note) { return note.starts_with(twin_note); });
  return notes;
}

}  // namespace orvex
