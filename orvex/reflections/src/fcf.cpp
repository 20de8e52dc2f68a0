#include "orvex/reflections/fcf.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/file_units.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/messages.hpp"

#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/lines.hpp"
#include "fortio/read.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "syskit/file_info.hpp"
#include "syskit/resolve.hpp"
#include "xtalmath/text.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace orvex {

namespace {

constexpr std::string_view list_code_item = "_shelx_refln_list_code";

// The file a name means (as given, else in another letter case) when it is a regular file.
std::optional<std::filesystem::path> existing_file(std::string_view name) {
  const std::string path(xtalmath::trim_right(name));
  if (path.empty()) return std::nullopt;
  auto found = syskit::resolve_case(path);
  if (!found || !syskit::is_file(*found)) return std::nullopt;
  return found;
}

// The LIST 4 record of a structure-factor file: h, k, l, Fc², Fo², sigma(Fo²) and a flag.
constexpr std::string_view list4_records = "LIST 4 records (3I4,2F12.2,F10.2,1X,A1)";
const fortio::Format& list4_layout() {
  static const fortio::Format f("(3I4,2F12.2,F10.2,1X,A1)");
  return f;
}

// The one-digit code after the item name on a code line: the digit, 0 for a blank, -1 for anything else.
// Takes the line as its first 50 characters, left-justified within them; nullopt when the item name does
// not begin it (in exactly that case).
std::optional<int> code_on_line(std::string_view raw) {
  std::string line(raw.substr(0, 50));
  xtalmath::TRIM(line);
  if (line.compare(0, list_code_item.size(), list_code_item) != 0) return std::nullopt;
  std::string rest = line.size() > list_code_item.size() ? line.substr(list_code_item.size()) : std::string();
  xtalmath::TRIM(rest);
  if (rest.empty() || rest[0] == ' ') return 0;
  if (rest[0] >= '0' && rest[0] <= '9') return rest[0] - '0';
  return -1;
}

}  // namespace

bool read_list4(std::string_view line, List4Record& r) {
  try {
    fortio::read(line, list4_layout(), r.h, r.k, r.l, r.fc2, r.fo2, r.sigma, r.flag);
  } catch (const fortio::Error&) {
    return false;
  }
  return true;
}

namespace {

// Why a line is no LIST 4 record.
fortio::ReadError list4_error(std::string_view line, const std::string& file, long number) {
  List4Record r;
  try {
    fortio::read(line, list4_layout(), r.h, r.k, r.l, r.fc2, r.fo2, r.sigma, r.flag);
  } catch (const fortio::ReadError& e) {
    return fortio::ReadError(e.message() + " (" + std::string(list4_records) + ")", file, number, e.column(),
                             e.field());
  } catch (const fortio::Error& e) {
    return fortio::ReadError(e.what(), file, number, 0, line);
  }
  return fortio::ReadError("the record cannot be used", file, number, 0, line);
}

// The CIF head of an .fcf: from a first line that opens a CIF ("data_" or a comment) to the last name of
// the reflection loop (_refln_...), or to the first record of a head without the loop's names. An .ncf has
// none.
class CifHead {
 public:
  // True for a line of the head, which is passed over; `record` when the line reads as a record.
  bool passes_over(std::string_view line, bool record) {
    if (state_ == State::none) return false;
    const std::string_view word = xtalmath::trim_left(line);
    if (state_ == State::unknown) {
      state_ = word.starts_with('#') || xtalmath::starts_with_nocase(word, "data_") ? State::head : State::none;
      return state_ == State::head;
    }
    const bool refln_name = xtalmath::starts_with_nocase(word, "_refln_");
    if ((state_ == State::loop_names && !refln_name) || (state_ == State::head && record)) {
      state_ = State::none;
      return false;
    }
    if (refln_name) state_ = State::loop_names;
    return true;
  }

 private:
  enum class State : std::uint8_t { unknown, head, loop_names, none };
  State state_ = State::unknown;
};

}  // namespace

HklReading read_list4_records(fortio::LineSource& lines, const std::function<bool(const List4Record&)>& take) {
  HklReadOptions options;
  options.columns = false;  // columns of their own: no SHELX layout or batch to show
  options.records_text = list4_records;
  options.note_blank_lines = false;  // no refinement program reads an .fcf
  const std::string name = xtalmath::SHORTNAME(lines.name());
  HklReading reading(name, options);
  CifHead head;
  List4Record r;
  for (std::string_view line; lines.next(line);) {
    const long number = lines.line_number();
    if (is_blank_hkl_line(line)) {
      reading.blank(number);
      continue;
    }
    const bool record = read_list4(line, r);
    if (head.passes_over(line, record)) continue;
    if (!record) {
      reading.unreadable(line, list4_error(line, name, number));
      continue;
    }
    reading.record(line, number, r.h == 0 && r.k == 0 && r.l == 0);
    if (!take(r)) break;
  }
  reading.finish(true);
  return reading;
}

int fcf_list_code(std::string_view fcf_path) {
  const auto path = existing_file(fcf_path);
  if (!path) return -1;
  try {
    ChannelFile unit(*path, std::ios::in | std::ios::binary);
    fortio::LineReader lines(unit.stream(), path->string());
    std::string_view raw;
    while (lines.next(raw)) {
      std::string line(raw.substr(0, 80));
      std::string lower = line;
      xtalmath::LOCASE(lower);
      if (lower.find(list_code_item) == std::string::npos) continue;
      // The value follows the item name as SHELXL writes it, first on its line.
      xtalmath::TRIM(line);
      if (line.size() <= list_code_item.size()) return 0;
      int value = 0, ierr = 0;
      xtalmath::READIBUF(std::string_view(line).substr(list_code_item.size()), value, ierr);
      return ierr == 0 ? value : 0;
    }
  } catch (const syskit::SystemError&) {
    return -1;
  } catch (const std::exception&) {
    // A read error ends the search as the end of the file does.
  }
  return 0;
}

int FCF_FORMAT() { return fcf_list_code(FILE_NAME_TABLE[file_slot::fcf]); }

std::string unsuitable_fcf_message(int code) {
  const std::string n = std::to_string(code);
  return "The format of the .FCF file is unsuitable. Probably%nlit  was not created by a SHELXL LIST " + n +
         " instruction.%nl%nlPlease run SHELXL again using the instruction LIST " + n + ".";
}

void check_fcf(std::string_view fcf_path, std::string_view ncf_path, int& code,
               const std::function<void()>& before_report) {
  int ierr = 0;
  OVXFILECHECK(fcf_path, ierr, "SHELXL");
  const auto fcf = existing_file(fcf_path);
  if (ierr != 0 || !fcf) {
    code = -1;
    return;
  }
  const std::string ncf(xtalmath::trim_right(ncf_path));
  const int wanted = code;

  auto refuse = [&] {
    if (before_report) before_report();
    OVXINFOMESSAGE(unsuitable_fcf_message(wanted));
    code = 1;
    // A copy left from an earlier run must not pass for one of this file.
    ERASE_FILE(ncf);
  };

  try {
    ChannelFile unit(*fcf, std::ios::in | std::ios::binary);
    bool passed = false;
    {
      fortio::LineReader lines(unit.stream(), fcf->string());
      std::string_view raw;
      while (lines.next(raw)) {
        if (const auto found = code_on_line(raw)) {
          passed = *found == wanted;
          break;
        }
      }
    }
    if (!passed) {
      unit.close();
      refuse();
      return;
    }

    std::fstream& in = unit.stream();
    in.clear();
    in.seekg(0);
    fortio::LineReader lines(in, fcf->string());
    syskit::AtomicWriter out(ncf);
    std::string record;
    std::string last_flag = " ";
    long unwritable = 0;
    // A line that is no record is named and counted to the user by the reading, not dropped unseen.
    read_list4_records(lines, [&](const List4Record& r) {
      if (r.h == 0 && r.k == 0 && r.l == 0) return true;
      record.clear();
      fortio::write(record, list4_layout(), r.h, r.k, r.l, r.fc2, r.fo2, r.sigma, r.flag);
      // A field without its point reads with two implied decimals and may then need one column more.
      if (record.find('*') != std::string::npos) {
        ++unwritable;
        return true;
      }
      out << record << '\n';
      last_flag = r.flag;
      return true;
    });
    record.clear();
    fortio::write(record, list4_layout(), 0, 0, 0, 0.0, 0.0, 0.0, last_flag);
    out << record << '\n';
    out.commit();
    code = 0;
    if (unwritable > 0)
      OVXINFOMESSAGE(std::to_string(unwritable) + " records of " + xtalmath::SHORTNAME(fcf->string()) +
                     " do not fit their columns and were not copied to " + xtalmath::SHORTNAME(ncf));
  } catch (const std::exception& e) {
    // The copy could not be finished (unreadable .fcf, .ncf not writable): nothing half-written is left,
    // and no older copy either.
    if (before_report) before_report();
    OVXINFOMESSAGE(std::string("Cannot copy the .FCF file to ") + xtalmath::SHORTNAME(ncf) + "%nl" + e.what());
    ERASE_FILE(ncf);
    code = 1;
  }
}

}  // namespace orvex
