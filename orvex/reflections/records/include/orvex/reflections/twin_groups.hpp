// The twin groups of an HKLF 5 reflection file, for every program that keeps, leaves out or merges records.
//
// In an HKLF 5 file a reflection of the twinned crystal is a group of records: a run of twin components
// (a negative batch number in columns 29-32) and the record that ends it (a batch number of 0 or more,
// its domain). A record that no component precedes is a group of its own; a file without components
// (HKLF 4) holds nothing but such groups. A group stands for one measured intensity, so a program that
// selects records keeps or leaves out each group whole, judged by the record that ends it, and one that
// merges equivalents or writes a format without components takes no such file at all.
//
// TwinGroups follows the groups as the reader returns the records, without a second reading:
//
//   TwinGroups groups;
//   for (HklRecord r; in.next(r) == HklLine::record;) {
//     const bool ends = groups.add(in);
//     append_the_record(groups.held(), r);
//     if (ends) out << groups.close(keep(r));
//   }
//   groups.finish(in);
//
// Where a group cannot be told (the data end inside one, or a line among the records of a file of twin
// components cannot be read, so that nobody knows which group it belonged to, or one before its first record
// cannot, which may have been a component of the first group) it throws TwinGroupError naming the file and
// the line, and the program writes nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fortio/error.hpp"
#include "orvex/reflections/hkl_records.hpp"

namespace orvex {

// Why the twin groups of a file cannot be judged, or why a program takes no file of twin components.
// Its message names the file and the line, and is all it says (what() adds no place of its own).
class TwinGroupError : public fortio::ReadError {
 public:
  using fortio::ReadError::ReadError;
  const char* what() const noexcept override { return message().c_str(); }
};

// The groups one program kept and left out, with their records.
struct TwinGroupCounts {
  long kept = 0, left_out = 0;
  long records_kept = 0, records_left_out = 0;
  long components = 0;  // records with a negative batch number among them
  long groups() const noexcept { return kept + left_out; }
};

class TwinGroups {
 public:
  // The record that `in` returned last: true when it ends its group, which the caller then judges with
  // close(); false for a twin component, whose group goes on. Throws TwinGroupError once the file shows
  // twin components and a line among its records, or before the first of them, could not be read.
  bool add(const HklRecordReader& in) {
    if (closed_) {
      held_.clear();
      closed_ = false;
    }
    const HklReading& reading = in.reading();
    if (reading.twin_components() != 0 && !readable_throughout(reading)) [[unlikely]]
      refuse_unreadable(reading);
    ++open_records_;
    // The reading counts the components as it meets them: a count that moved belongs to this record.
    if (reading.twin_components() == components_seen_) return true;
    components_seen_ = reading.twin_components();
    if (open_records_ == 1) first_open_line_ = in.line_number();
    last_open_line_ = in.line_number();
    return false;
  }

  // The text of the records of the group so far, held until the group is judged: the caller appends each
  // record's own.
  std::string& held() noexcept { return held_; }

  // Judges the group that add() ended: its text when it is kept, nothing when it is left out. The text
  // holds until the next add().
  std::string_view close(bool keep) noexcept {
    (keep ? counts_.kept : counts_.left_out) += 1;
    (keep ? counts_.records_kept : counts_.records_left_out) += open_records_;
    counts_.components = components_seen_;
    open_records_ = 0;
    closed_ = true;
    return keep ? std::string_view(held_) : std::string_view();
  }

  // At the end of the data (next() returned the end record or the end of the file). Throws TwinGroupError
  // when the data end inside a group, or a line among the records of a file of components did not read.
  void finish(const HklRecordReader& in);

  // The records of the file were read as twin groups: a component among them.
  bool twinned() const noexcept { return components_seen_ != 0; }
  const TwinGroupCounts& counts() const noexcept { return counts_; }

  // Once, for the program's summary (empty for a file without components): "sucrose.hkl holds twin groups
  // (HKLF 5), each kept or left out whole <how>: 50000 groups (69000 records) kept, 111 groups (165 records)
  // left out", `how` saying what decided ("as its last record ... lies inside or outside the limits").
  std::string summary(std::string_view file, std::string_view how) const;

 private:
  // No line before or among the records failed to read: every group can be told.
  static bool readable_throughout(const HklReading& reading) noexcept {
    return reading.refused().count() == 0 && reading.lines_before_records() == 0;
  }
  [[noreturn]] static void refuse_unreadable(const HklReading& reading);

  std::string held_;
  TwinGroupCounts counts_;
  long components_seen_ = 0;
  long open_records_ = 0;  // records of the group not yet judged
  long first_open_line_ = 0, last_open_line_ = 0;
  bool closed_ = false;
};

// The words of refuse_twin_components: "sucrose.hkl holds twin components (HKLF 5), the first at line 3: " +
// why.
std::string twin_refusal_text(const HklReading& reading, std::string_view why);

// For a program that cannot take twin components: throws TwinGroupError naming the file and its first
// component once the records read so far hold one. `why` says why, and what was not done ("the equivalents
// of twin groups cannot be merged: nothing was sorted or merged").
inline void refuse_twin_components(const HklReading& reading, std::string_view why) {
  if (reading.twin_components() != 0) [[unlikely]]
    throw TwinGroupError(twin_refusal_text(reading, why), reading.file(), reading.first_twin_component(), 29, "");
}
inline void refuse_twin_components(const HklRecordReader& in, std::string_view why) {
  refuse_twin_components(in.reading(), why);
}

// For a program that keeps every record but had to leave `left_out` of them out as it wrote them (a corrected
// intensity too large for the record's columns): in a file of twin groups each of them would break its group,
// so the file is refused (TwinGroupError), the count said.
inline void refuse_records_left_out_of_groups(const HklReading& reading, long left_out) {
  if (left_out == 0 || reading.twin_components() == 0) [[likely]]
    return;
  const std::string why = std::to_string(left_out) +
                          (left_out == 1 ? " corrected record does not fit the columns of a reflection record, and "
                                           "left out it would break its twin group"
                                         : " corrected records do not fit the columns of a reflection record, and "
                                           "left out they would break their twin groups");
  throw TwinGroupError(twin_refusal_text(reading, why), reading.file(), reading.first_twin_component(), 29, "");
}

// What the reading says of a file (HklReading::notes) without its note of twin components, which says that
// each is read as a reflection of its own: for a program that tells of the groups instead.
std::vector<std::string> notes_without_twin_note(const HklRecordReader& in);

}  // namespace orvex
