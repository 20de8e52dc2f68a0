// The job loop: the command file is read one job at a time (commands queued, their directive lines kept
// in input order), the structure file is opened for the job and the opening pages are listed; then the
// queued commands run one after another, each taking its own directive lines through one shared cursor.
#pragma once

#include <array>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wkob92/structure_file.hpp"
#include "wkob92/units.hpp"

namespace wkob92 {

enum Command : int {
  cmd_normal = 1,
  cmd_seminvariants = 2,
  cmd_invariants = 3,
  cmd_phase = 4,
  cmd_fourier = 5,
  cmd_export = 6,
  cmd_end = 7,
  cmd_continue = 8,
  cmd_job = 9,
  cmd_initialize = 12,
  cmd_restart = 13,
  cmd_history = 14,
  cmd_percent = 15,
  cmd_patterson = 16,
  cmd_quartets = 17,
  cmd_kobref = 18,
  cmd_structure = 22,
  cmd_data = 23,
  cmd_nowindow = 24,
  cmd_window = 25,
};
inline constexpr int command_count = 25;
// The command words (14 characters, lower case, blank padded), by code from 1.
std::string_view command_word(int code);
// The code a command line's four letters select (any case); 0 when none matches.
int command_code(std::string_view four_letters);

struct QueuedCommand {
  int code = 0;
  int directives = 0;
};

struct JobQueue {
  static constexpr std::size_t max_commands = 200;
  static constexpr std::size_t max_directives = 100;
  std::vector<QueuedCommand> commands;
  std::vector<std::string> directives;  // 80 characters each, the whole job's, in input order
  std::vector<long> directive_lines;    // where each stands in the command file
  std::size_t cursor = 0;               // directive lines taken so far
  std::size_t position = 0;             // commands started so far
  int state = 2;
  bool reflections_mentioned = false;
  bool scattering_needed = false;
  bool initialise = false;
  std::string reflection_source;
};

// What the status window is told; the window shell draws it, a run without a window ignores it.
class StatusDisplay {
 public:
  virtual ~StatusDisplay() = default;
  virtual void job_read(const std::string& /*title*/) {}
  virtual void command_starts(int /*code*/) {}
  // The end of the run: its end text, and whether it ended in error.
  virtual void run_ends(const std::string& /*text*/, bool /*failed*/) {}
  // The phasing after each trial: its number, the number of trials, its combined figure of merit and the
  // largest so far.
  virtual void phase_trial(int /*trial*/, int /*trials*/, float /*cfom*/, float /*cfom_max*/) {}
  // The Fourier recycling after each cycle (R values as fractions).
  struct Cycle {
    int set = 0;    // the phase set the atoms derive from
    int cycle = 0;  // the cycle just finished
    int mode = 1;   // 1 a Fourier cycle, 2 a least-squares cycle
    float r = 0;    // of this cycle
    float r_previous = 0;
    int cycle_limit = 100;  // 100: until convergence
    int restart_marker = 0;
    int stage = 0;       // 0, 1 or 2
    float residual = 0;  // of the current atom set
  };
  virtual void recycling_cycle(const Cycle& /*cycle*/) {}
  // The export command's last look: the atoms of list 15 shown for the user to look at and edit until
  // they leave the display (r_percent: 100 x the residual of the set). False when nothing was shown.
  virtual bool last_look(float /*r_percent*/) { return false; }
};

struct WindowSize {
  int width = 639;
  int height = 479;
};

// The model format of the export command: chosen by its directives, kept through the job that chose it
// and back to CRYSTALS for the next job.
enum class ModelFormat { crystals, shelx, texan, molen };
struct ExportSettings {
  ModelFormat model = ModelFormat::crystals;
};

class Run;
// A command's driver: takes its directive lines from the run, reports in the listing and leaves a
// negative status when the job is to stop.
using CommandDriver = std::function<void(Run&, int& status)>;

class Run {
 public:
  Run(std::istream& input, std::ostream& listing, std::filesystem::path folder);

  // Drivers by command code; the program installs one for every command it carries.
  void install(int code, CommandDriver driver) { drivers_[code] = std::move(driver); }
  void set_display(StatusDisplay* display) { display_ = display; }
  StatusDisplay* display_status() { return display_; }

  // The whole loop: every job of the command file. Returns the final status: 0, or negative when a job
  // failed (the failing job is reported and the jobs after it still run).
  int KOB92();

  // Reads one job (SPOOLR): 0, or -2 after a reported fault. At the end of the file without a closing
  // command, -2 too. A fault leaves the rest of the job's lines unread up to its closing command.
  int SPOOLR();
  // Executes the queue (KOBCOM); status in/out.
  void KOBCOM(int& status);

  // Directive access for the running command.
  int directive_count() const;
  // The next directive line of the running command (80 characters); nullopt when it has no more.
  std::optional<std::string> next_directive();
  // The next line of the shared cursor whatever command it belongs to (the quartets command reads none).
  std::optional<std::string> next_shared_directive();
  // Inserts a command to run next.
  void insert_next(int code);

  // The command file's name for messages (empty when it has none) and the lines read from it so far;
  // a reader that takes lines straight from input() adds its own.
  void set_input_name(std::string name) { input_name_ = std::move(name); }
  const std::string& input_name() const { return input_name_; }
  long input_lines() const { return input_lines_; }
  void count_input_lines(long lines) { input_lines_ += lines; }
  // A line such a reader took from the command file but does not own (the command line after reflections
  // that lack their end record): the job reader reads it next.
  void hand_back(std::string line) { handed_back_ = std::move(line); }
  // A fault the closing message names: written to the listing as given; the first summary is kept.
  void report_fault(const std::string& listing_text, const std::string& summary);
  // "kob92.ins, line 7": where the directive line taken last stands in the command file.
  std::string directive_place() const;
  // The same apart: the command file's name ("the command file" when it has none) and the directive's line.
  std::string directive_file() const;
  long directive_line() const { return directive_line_; }
  const std::string& first_fault() const { return first_fault_; }
  // What the closing message tells besides how the run ended (the records a reading left out ...), in
  // the order said.
  void add_closing_note(std::string note) { closing_notes_.push_back(std::move(note)); }
  const std::vector<std::string>& closing_notes() const { return closing_notes_; }
  // The files the run itself wrote, so that the end of the run can tell its own output from the user's.
  void note_written(const std::filesystem::path& path) { written_.push_back(path); }
  bool has_written(const std::filesystem::path& path) const;
  // The model file the export wrote last (its name as the directive gave it) and its format ("SHELX" ...),
  // which the closing message names.
  struct ExportedModel {
    std::string name;
    std::string format;
  };
  void note_model(std::string name, std::string format) { model_ = ExportedModel{std::move(name), std::move(format)}; }
  const std::optional<ExportedModel>& exported_model() const { return model_; }

  std::istream& input() { return input_; }
  std::ostream& listing() { return listing_; }
  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path in_folder(const std::string& name) const;
  ProjectFiles& files() { return files_; }
  StructureFile& structure() { return structure_; }
  JobQueue& queue() { return queue_; }
  const std::string& title() const { return title_; }
  int job_flag() const { return job_flag_; }
  bool initialised() const { return initialised_; }
  bool export_queued() const { return export_flag_; }
  bool window_on() const { return window_on_; }
  WindowSize window_size() const { return window_size_; }
  void set_window_on(bool on) { window_on_ = on; }
  std::array<int, 100>& history() { return history_; }
  int executed_commands() const { return executed_; }
  float sine_degrees(int d) const { return sines_[static_cast<std::size_t>(d)]; }
  // The scattering-factor file, checked when a directive asks for scattering factors.
  std::filesystem::path form_dat;
  ExportSettings& export_settings() { return export_settings_; }

 private:
  void fail_reading(const std::string& message, bool at_end = false);
  // A fault of the structure file that ends the job: in the listing, and for the closing message.
  void structure_fault(const StructureFileError& e);
  bool read_input(std::string& line);
  int skip_to_job_end();
  bool set_up_job();
  void write_opening_pages();
  void BEFOR();
  void SUMMAR();
  bool queue_command(int code);
  int closing_code(std::string_view left_justified) const;

  std::istream& input_;
  std::ostream& listing_;
  std::filesystem::path folder_;
  ProjectFiles files_;
  StructureFile structure_;
  JobQueue queue_;
  std::map<int, CommandDriver> drivers_;
  StatusDisplay* display_ = nullptr;
  std::string title_;
  int job_flag_ = -1;
  bool initialised_ = false;
  bool export_flag_ = false;
  bool window_on_ = true;
  bool opened_once_ = false;
  int closing_code_ = 0;  // the command that closed the job being read: end, continue, or 0
  WindowSize window_size_;
  ExportSettings export_settings_;
  std::array<int, 100> history_{};
  int executed_ = 0;
  std::array<float, 450> sines_{};
  std::string input_name_;
  long input_lines_ = 0;
  std::optional<std::string> handed_back_;
  std::string first_fault_;
  std::vector<std::string> closing_notes_;
  long directive_line_ = 0;
  std::vector<std::filesystem::path> written_;
  std::optional<ExportedModel> model_;
};

// The default job title: " kob 92 " ten times.
std::string default_title();

// The heading a command's listing starts with: a page break, a row of "+", the routine's name with the
// release, and the job title.
std::string routine_banner(std::string_view routine, const std::string& title);
// The listing's run header line.
std::string WRHEAD(const std::string& structure_file_name);

}  // namespace wkob92
