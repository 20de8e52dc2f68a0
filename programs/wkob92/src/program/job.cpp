/*
 * Reads the command file job by job and runs the commands. KOB92 is the outer loop: SPOOLR reads
 * one job into the queue, with commands and directives in separate lists, and KOBCOM calls the
 * registered driver of each command in turn. Drivers fetch their lines through next_directive,
 * which depends on the queue position and a cursor shared by the whole job. A negative status ends
 * a job, and reading resumes after its closing command if that was %continue.
 */
#include "wkob92/job.hpp"

#include <algorithm>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>

#include "fields.hpp"
#include "syskit/text_file.hpp"
#include "wkob92/cards.hpp"
#include "wkob92/shell.hpp"
#include "xtalmath/text.hpp"

namespace wkob92 {

namespace {

// The code of a command is its place here counted from 1, so the order must not change; blank
// entries hold unused codes.
constexpr std::array<std::string_view, command_count> words = {
    "normal        ", "seminvariants ", "invariants    ", "phase         ", "fourier       ",
    "export        ", "end           ", "continue      ", "job           ", "              ",
    "              ", "initialize    ", "restart       ", "history       ", "%             ",
    "patterson     ", "quartets      ", "kobref        ", "              ", "              ",
    "              ", "structure     ", "data          ", "nowindow      ", "window        "};

std::string pad80(std::string_view text) {
  std::string s(text.substr(0, std::min<std::size_t>(text.size(), 80)));
  s.resize(80, ' ');
  return s;
}

std::string i5(int v) { return iw(v, 5); }

std::string trimmed(std::string_view s) { return std::string(xtalmath::trim_right(s)); }

}  // namespace

std::string_view command_word(int code) {
  if (code < 1 || code > command_count) return "              ";
  return words[static_cast<std::size_t>(code - 1)];
}

// Compares four letters without regard to case and returns 0 when nothing matches. The scan does
// not stop at a match, so the last one wins: a blank key matches the unused entries and gives 21,
// a code KOBCOM refuses.
int command_code(std::string_view four_letters) {
  std::string key = pad80(four_letters).substr(0, 4);
  LCASE(key);
  int found = 0;
  for (int c = 1; c <= command_count; ++c)
    if (words[static_cast<std::size_t>(c - 1)].substr(0, 4) == key) found = c;
  return found;
}

// The 1 in the first column before the plus signs is Fortran carriage control for a new page.
std::string routine_banner(std::string_view routine, const std::string& title) {
  std::string name = " KOB92 : " + std::string(routine);
  if (name.size() < 39) name.resize(39, ' ');
  return "\n\n\n1" + std::string(120, '+') + "\n\n" + name + std::string(68, ' ') + "Release  93.02\n\n" +
         std::string(20, ' ') + title + "\n " + std::string(120, '+') + "\n\n";
}

std::string default_title() {
  std::string t;
  for (int i = 0; i < 10; ++i) t += " kob 92 ";
  return t;
}

std::string WRHEAD(const std::string& structure_file_name) {
  return " " + KOBDATE() + " KOB92 runs on:   " + structure_file_name.substr(0, structure_file_name.find('.'));
}

Run::Run(std::istream& input, std::ostream& listing, std::filesystem::path folder)
    : input_(input), listing_(listing), folder_(std::move(folder)), title_(default_title()) {
  // The table covers 0 to 449 degrees, so entry d + 90 gives the cosine for d up to 359.
  for (int d = 0; d < 450; ++d)
    sines_[static_cast<std::size_t>(d)] = static_cast<float>(std::sin(d * 3.14159265358979 / 180.0));
}

std::filesystem::path Run::in_folder(const std::string& name) const {
  const std::filesystem::path p(name);
  return p.is_absolute() ? p : folder_ / p;
}

// position counts the commands already started, so the running one is at position - 1; 0 means
// none has started.
int Run::directive_count() const {
  if (queue_.position == 0 || queue_.position > queue_.commands.size()) return 0;
  return queue_.commands[queue_.position - 1].directives;
}

// Hands out the next line whichever command owns it, and remembers its place in the input for
// directive_place.
std::optional<std::string> Run::next_shared_directive() {
  if (queue_.cursor >= queue_.directives.size()) return std::nullopt;
  if (queue_.cursor < queue_.directive_lines.size()) directive_line_ = queue_.directive_lines[queue_.cursor];
  return queue_.directives[queue_.cursor++];
}

std::string Run::directive_file() const { return input_name_.empty() ? std::string("the command file") : input_name_; }

std::string Run::directive_place() const { return directive_file() + ", line " + std::to_string(directive_line_); }

std::optional<std::string> Run::next_directive() {
  // The running command owns as many lines as followed its command line; the cursor is shared, so a
  // command that leaves lines unread hands them to the next one.
  std::size_t owned_end = 0;
  // With 2 lines for the first command and 3 for the second, the second may read until the cursor
  // reaches 5.
  for (std::size_t i = 0; i < queue_.position && i < queue_.commands.size(); ++i)
    owned_end += static_cast<std::size_t>(queue_.commands[i].directives);
  if (queue_.cursor >= owned_end) return std::nullopt;
  return next_shared_directive();
}

// position already points behind the running command, so inserting there makes the new command the
// next to run. It owns no directives, which leaves the sums in next_directive correct.
void Run::insert_next(int code) {
  queue_.commands.insert(queue_.commands.begin() + static_cast<std::ptrdiff_t>(queue_.position),
                         QueuedCommand{code, 0});
}

// A line that was handed back comes out before the stream is read again. Both ways count the line,
// as fault messages quote input_lines_.
bool Run::read_input(std::string& line) {
  if (handed_back_) {
    line = std::move(*handed_back_);
    handed_back_.reset();
    ++input_lines_;
    return true;
  }
  if (!std::getline(input_, line)) return false;
  ++input_lines_;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (input_lines_ == 1 && line.starts_with(syskit::byte_order_mark)) line.erase(0, syskit::byte_order_mark.size());
  // The directives' words are parted by blanks; an editor may put tabs there, which part them as well.
  std::replace(line.begin(), line.end(), '\t', ' ');
  return true;
}

void Run::structure_fault(const StructureFileError& e) {
  const std::string summary =
      e.reason().empty() ? "The structure file " + files_.structure + ": " + std::string(xtalmath::trim(e.what()))
                         : "The structure file " + files_.structure + " could not be written: " + e.reason() + ".";
  report_fault(std::string(e.what()) + '\n', summary);
}

// Later faults go to the listing alone; the summary keeps the first.
void Run::report_fault(const std::string& listing_text, const std::string& summary) {
  listing_ << listing_text;
  if (first_fault_.empty()) first_fault_ = summary;
}

// Also compares the files themselves, so two spellings of one path count as the same. A path that
// cannot be examined gives no match instead of an exception.
bool Run::has_written(const std::filesystem::path& path) const {
  std::error_code ec;
  for (const std::filesystem::path& p : written_)
    if (p == path || std::filesystem::equivalent(p, path, ec)) return true;
  return false;
}

void Run::fail_reading(const std::string& message, bool at_end) {
  // Where the reading stopped, so that the line can be found and mended.
  const std::string file = input_name_.empty() ? std::string("the command file") : input_name_;
  const std::string where = at_end ? file + " ends after line " + std::to_string(input_lines_)
                                   : file + ", line " + std::to_string(input_lines_);
  listing_ << message << "\n (" << where << ")\n";
  const std::string first_line = message.substr(0, message.find('\n'));
  if (first_fault_.empty()) first_fault_ = where + ": " + std::string(xtalmath::trim(first_line));
}

int Run::closing_code(std::string_view line) const {
  if (!line.starts_with('%') || line.starts_with("%%")) return 0;
  const int code = command_code(line.substr(1));
  return code == cmd_end || code == cmd_continue ? code : 0;
}

// Reads on to the next %end or %continue and returns its code, or 0 when the input runs out.
int Run::skip_to_job_end() {
  std::string raw;
  while (read_input(raw)) {
    if (const int code = closing_code(xtalmath::trim_left(raw))) return code;
  }
  return 0;
}

// state keeps the last code queued, from which %continue works out where to go on.
bool Run::queue_command(int code) {
  if (queue_.commands.size() >= JobQueue::max_commands) {
    fail_reading(" more than " + i5(static_cast<int>(JobQueue::max_commands)) + " commands used \n" +
                 " check input file or submit two jobs ");
    return false;
  }
  queue_.commands.push_back({code, 0});
  queue_.state = code;
  if (code == cmd_export) export_flag_ = true;
  return true;
}

// Reads one job up to %end, %continue or %% and returns 0, or -2 after a reading fault. Queue,
// closing code and export settings start afresh, while title and file names carry over from the
// job before. Some commands take effect during reading, such as job, structure and window; the
// others are queued for KOBCOM.
int Run::SPOOLR() {
  queue_ = JobQueue{};
  closing_code_ = 0;
  export_settings_ = ExportSettings{};
  if (job_flag_ > 0) {
    listing_ << "\n\n Please enter commands and directives ( %% to go, %end to stop )\n";
  }
  int last_code = 0;
  std::string raw;
  while (true) {
    if (!read_input(raw)) {
      fail_reading(" no   %end or %continue   command specified", true);
      return -2;
    }
    std::string line = pad80(raw);
    // Blank lines and lines that begin with > are passed over.
    if (SHIFT(line) < 0 || line[0] == '>') continue;
    if (line.starts_with("%%")) {
      ++job_flag_;
      break;
    }
    if (line[0] == '%') {
      int code = command_code(line.substr(1, 4));
      // Whatever command follows %patterson is taken as %end, even an unknown one, since this
      // comes before the check for code 0.
      if (queue_.state == cmd_patterson) code = cmd_end;
      if (code == 0) {
        fail_reading(" error in command " + printable_text(line));
        return -2;
      }
      last_code = code;
      std::string word;
      switch (code) {
      case cmd_window: {
        std::string rest = line.substr(1);
        CUTST(rest, word);
        const Numbers n = GETNUM(rest);
        // The two numbers are raised to at least 639 and 479; with any other count the size stays
        // as it was.
        if (n.count == 2) window_size_ = {std::max(n.integers[0], 639), std::max(n.integers[1], 479)};
        window_on_ = true;
        break;
      }
      case cmd_nowindow: window_on_ = false; break;
      case cmd_continue: {
        // Queues the standard sequence from the command after the last one queued: after %phase
        // that is fourier, export and end. In a job without commands it starts at normal.
        // Seminvariants is left out in both cases, and after data the sequence starts again at
        // normal.
        int state = queue_.state + 1;
        if (state == 2) state = 3;
        if (state == 24) state = 1;
        for (int k = state; k <= cmd_end; ++k)
          if (k != cmd_seminvariants && !queue_command(k)) return -2;
        break;
      }
      case cmd_job: {
        std::string rest = line.substr(1);
        CUTST(rest, word);
        title_ = pad80(rest);
        break;
      }
      case cmd_structure: {
        std::string rest = line.substr(1);
        if (CUTST(rest, word) < 0) {
          fail_reading(" No structure name specified ");
          return -2;
        }
        // The first call removed the command word; this one takes the name.
        CUTST(rest, word);
        files_.name_after(word);
        break;
      }
      case cmd_initialize: queue_.initialise = true; break;
      default:
        if (!queue_command(code)) return -2;
      }
    } else {
      // Each directive belongs to the command before it, so one without a command has no owner.
      if (queue_.commands.empty()) {
        fail_reading(" no command specified for directive " + printable_text(line));
        return -2;
      }
      if (queue_.directives.size() >= JobQueue::max_directives) {
        fail_reading(" more than 100 directives used \n check for missing  %end or %continue");
        return -2;
      }
      // The three updates belong together: directive_lines runs parallel to directives, and
      // next_directive adds up the counts to find which lines a command owns.
      queue_.directives.push_back(line);
      queue_.directive_lines.push_back(input_lines_);
      ++queue_.commands.back().directives;
      std::string key = line.substr(0, 4);
      LCASE(key);
      std::string rest = line, word;
      // File names are picked up during reading because the opening pages list them before a
      // command has run.
      if (key == "scha" || key == "mold" || key == "gyra") {
        if (CUTST(rest, word) >= 0) files_.plot = trimmed(rest);
      } else if (key == "refl") {
        CUTST(rest, word);
        queue_.reflections_mentioned = true;
        std::string next = rest;
        std::string next_word;
        CUTST(next, next_word);
        LCASE(next_word);
        // A word starting with foll means that the reflections come in the command file itself.
        queue_.reflection_source = next_word.starts_with("foll") ? "card reader" : trimmed(rest);
      } else if (key == "cont") {
        queue_.scattering_needed = true;
      }
    }
    if (last_code == cmd_end || last_code == cmd_continue) {
      closing_code_ = last_code;
      break;
    }
  }
  // With the flag above zero, the job runs on the structure file as it stands, without another
  // set-up.
  if (job_flag_ > 0) return 0;
  ++job_flag_;
  return set_up_job() ? 0 : -2;
}

bool Run::set_up_job() {
  if (history_[0] == 0) std::fill(history_.begin() + 1, history_.end(), 0);
  std::string reason;
  // The file is opened again only when its name has changed or it is not open.
  if (!structure_.is_open() || structure_.path() != in_folder(files_.structure)) {
    if (!structure_.open(in_folder(files_.structure), reason)) {
      report_fault(" error  opening file " + files_.structure + ": " + reason + '\n',
                   "The structure file " + files_.structure + " cannot be opened: " + reason + ".");
      return false;
    }
  }
  // set_up returns false when it has initialised the file, so the result is turned round.
  initialised_ = !structure_.set_up(title_, queue_.initialise);
  const bool first_pages = !opened_once_;
  opened_once_ = true;
  if (first_pages) write_opening_pages();
  listing_.flush();
  return true;
}

void Run::write_opening_pages() {
  std::ostream& out = listing_;
  out << ' ' << std::string(120, '*') << '\n' << std::string(20, ' ') << title_ << "\n\n";
  out << WRHEAD(files_.structure) << "\n\n";
  out << " Used commands & directives:\n\n";
  // Runs through all directives without a reset, as they are stored in the order of their
  // commands.
  std::size_t d = 0;
  for (const QueuedCommand& c : queue_.commands) {
    std::string line(11, ' ');
    line += '%';
    line += command_word(c.code);
    line.resize(27, ' ');
    out << '\n';
    if (c.directives == 0) {
      out << line << (c.code == cmd_end ? "" : "default") << '\n';
    } else {
      for (int i = 0; i < c.directives && d < queue_.directives.size(); ++i, ++d) {
        if (i > 0) line = std::string(27, ' ');
        out << line << trimmed(queue_.directives[d]) << '\n';
      }
    }
  }
  const auto unit = [](int u) { return iw(u, 6); };
  out << "\n\n Files used in kob:\n\n  Channel      Name\n";
  out << unit(1) << "    card reader\n" << unit(2) << "    line printer\n";
  out << unit(30) << "    direct access structure file     " << files_.structure << '\n';
  out << unit(31) << "    direct access scratch file\n" << unit(32) << "    sequential scratch file \n";
  if (queue_.reflections_mentioned)
    out << unit(34) << "    reflection input file            " << queue_.reflection_source << '\n';
  if (queue_.scattering_needed) {
    // Cleared first so that an older error is not reported as the reason this file failed to open.
    errno = 0;
    std::ifstream form(form_dat);
    std::string first;
    if (!form) {
      out << open_error_text(form_dat.string(), errno != 0 ? std::strerror(errno) : "it cannot be read") << '\n';
    } else if (!std::getline(form, first)) {
      out << " error " << i5(-1) << " reading record no. " << i5(1) << " in file " << form_dat.string() << '\n';
    } else {
      first = pad80(first).substr(0, 5);
      out << unit(41) << "    scattering factors file          " << form_dat.string() << '\n'
          << "          ( Release : " << first << " )\n";
      if (first != "92.11") out << "    *** error ***  Release should be 92.11 !!\n";
    }
  }
  if (export_flag_) {
    out << unit(35) << "    fourier peaks file               " << files_.model << '\n';
    out << unit(36) << "    peaks file to be plotted         " << files_.plot << '\n';
    out << unit(33) << "    sequential scratch file \n";
  }
  out << "\n\n";
  if (initialised_) {
    out << "      Direct access structure file has been initialized\n\n\n";
  } else {
    out << "      Direct access structure file actually contains:\n";
    SUMMAR();
  }
}

void Run::SUMMAR() {
  const auto count = [](int n) { return iw(n, 6); };
  // The list heads hold the counts; a relationship list keeps its count in word 8. A head too short for
  // its count is a damaged list.
  const auto head_word = [&](int type, std::size_t word) { return int_of(structure_.SLDL(type, word + 1)[word]); };
  // Sets the order of the summary; lists absent from the file are passed over.
  for (int t : {1, 2, 3, 7, 26, 27, 9, 24, 8, 11, 10, 20, 21, 16, 15}) {
    if (!structure_.SRLIN(t)) continue;
    switch (t) {
    case 1: listing_ << std::string(6, ' ') << " cell parameters \n"; break;
    case 2: listing_ << count(head_word(2, 7)) << " symmetry operators \n"; break;
    case 3: listing_ << count(head_word(3, 5)) << " atomic species\n"; break;
    case 7: {
      const std::vector<Word> head = structure_.SLDL(7, 25);
      if (int_of(head.at(15)) > 0) listing_ << " fragment information\n";
      if (int_of(head.at(24)) > 0) listing_ << " pseudotranslational information\n";
      listing_ << count(int_of(head.at(7)))
               << (real_of(head.at(18)) < 0.0f ? " not normalized reflections \n" : " normalized reflections \n");
      break;
    }
    case 16: listing_ << count(head_word(16, 10)) << " sets of phases\n"; break;
    case 15: {
      const std::vector<Word> head = structure_.SLDL(15, 9);
      const int set = int_of(head.at(8));
      listing_ << count(int_of(head.at(7)));
      if (set > 0)
        listing_ << " coordinates related to set no." << iw(set, 4) << '\n';
      else
        listing_ << " Patterson's peaks\n";
      break;
    }
    // Each remaining type of the loop has an entry in this table; a type added to the loop needs
    // one too, or at() throws.
    default: {
      static const std::map<int, const char*> texts = {{26, " one phase seminvariants"},
                                                       {27, " two phase seminvariants"},
                                                       {9, " psi-zero triplets "},
                                                       {24, " psi-e triplets"},
                                                       {8, " positive triplets"},
                                                       {11, " enantiomorph sensitive triplets"},
                                                       {10, " negative triplets"},
                                                       {20, " negative quartets "},
                                                       {21, " enantiomorph sensitive quartets "}};
      listing_ << count(head_word(t, 8)) << texts.at(t) << '\n';
    }
    }
  }
}

// Lists the earlier commands from the history. KOBCOM has already counted %history itself, so the
// count is lowered first: as the third command it shows two, and the next command takes over its
// slot.
void Run::BEFOR() {
  listing_ << "\n\n\n0" << std::string(120, '+') << "\n\n KOB92 : History of the structure      "
           << std::string(68, ' ') << "Release  93.02\n\n"
           << std::string(20, ' ') << title_ << "\n " << std::string(120, '+') << '\n';
  --executed_;
  if (executed_ <= 0) {
    listing_ << "           The structure has no story\n";
    return;
  }
  listing_ << "           List of commands issued in the past\n";
  for (int i = 1; i <= executed_ && i + 20 <= 99; ++i)
    listing_ << std::string(11, ' ') << '%' << command_word(history_[static_cast<std::size_t>(i + 20)]) << '\n';
}

// Runs the queued commands until one fails, %end is reached or the queue is empty. In the last
// case status stays 0 and KOB92 goes on to read another job.
void Run::KOBCOM(int& status) {
  status = 0;
  queue_.cursor = 0;
  queue_.position = 0;
  while (status >= 0) {
    if (queue_.position >= queue_.commands.size()) return;
    // The step comes before the driver runs, because next_directive and insert_next expect
    // position to lie behind the running command.
    const int code = queue_.commands[queue_.position++].code;
    ++executed_;
    // Commands are kept in words 21 to 99, which gives room for 79; later ones are counted but not
    // stored.
    if (executed_ + 20 <= 99) history_[static_cast<std::size_t>(executed_ + 20)] = code;
    if (display_) display_->command_starts(code);
    // The negative flag tells KOB92 that the whole run is finished, not just this job.
    if (code == cmd_end || code == cmd_percent) {
      job_flag_ = -1;
      return;
    }
    // Accepted and entered in the history, but it runs no driver.
    if (code == cmd_quartets) continue;
    if (code == cmd_history) {
      BEFOR();
      continue;
    }
    // Codes that SPOOLR deals with while reading, together with unused ones, have no driver and
    // end the job.
    const bool job_level = (code >= 8 && code <= 12) || (code >= 19 && code <= 22) || code == 24 || code == 25;
    if (job_level) {
      listing_ << " wrong command code = " << i5(code) << " for " << command_word(code) << " command\n";
      status = -1;
      return;
    }
    const auto driver = drivers_.find(code);
    if (driver == drivers_.end()) {
      listing_ << " the command %" << trimmed(command_word(code)) << " is not part of this program\n";
      status = -1;
      return;
    }
    try {
      driver->second(*this, status);
    } catch (const StructureFileError& e) {
      structure_fault(e);
      status = -1;
    }
    // What a command has done stays in the listing even when the run is killed during the next one.
    listing_.flush();
  }
}

// Runs jobs until %end, the end of the input or a fault without a following %continue. A fault in
// one job does not stop those behind a %continue, but it stays in the status returned.
int Run::KOB92() {
  int final_status = 0;
  while (true) {
    int status = 0;
    try {
      status = SPOOLR();
      if (status >= 0) {
        if (display_) display_->job_read(title_);
        KOBCOM(status);
      }
    } catch (const StructureFileError& e) {
      structure_fault(e);
      status = -1;
    }
    if (status >= 0) {
      if (job_flag_ < 0) break;
      continue;
    }
    // Once -1 has occurred it stays, even if a later job gives -2; so -2 comes out only when no
    // job failed with -1.
    final_status = (final_status == -1 || status == -1) ? -1 : status;
    // A faulty job is passed over up to its closing command; when that was a continue, the jobs after
    // it still run.
    if (closing_code_ == 0) closing_code_ = skip_to_job_end();
    if (closing_code_ != cmd_continue) break;
  }
  const std::string end = final_status < 0 ? " KOB92 ends in error" : " KOB92 ends OK";
  // After a pure reading fault, status -2, no closing line is written.
  if (final_status != -2 && display_) display_->run_ends(end, final_status < 0);
  if (final_status != -2) listing_ << end << '\n';
  listing_.flush();
  structure_.close();
  return final_status;
}

}  // namespace wkob92
