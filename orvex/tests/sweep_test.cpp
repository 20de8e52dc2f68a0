// The sweep: every item of orvex32's menus, chosen as a user would on damaged copies of a project (an empty
// reflection file, a result file cut in the middle of an atom, random bytes for the instruction file) and on
// an intact one, each run headless on a screen of 1366 x 768 and answered as a user who takes every default
// would (the driver's settle). For every item: no crash, no hang (a time limit per item, the program killed
// with all it started when it is over), something said (a box, a window, a listing or another file written),
// every file that was in the project folder left byte for byte or kept as a numbered backup, every window that
// opens lying whole on the screen (the driver's expect-fits all), and no complaint of the window engine about a
// window's definition ("winio: ..."). An item that reads a damaged file names it in what it says. On the
// intact copy each item also meets absurd numbers typed into the real fields of its windows (it refuses them
// or writes nothing unsound), and each item that writes runs once on a read-only folder and once on a full
// one, where it must say what failed with the system's reason. The suite's own programs that an item starts
// get a driver script of their own: their default action, then the same settling, under the same checks;
// orvex32 waits for them before it ends. The items that fail are printed as a table at the end of each case.
#include "orvex_test/read_only.hpp"
#include "orvex_test/test_data.hpp"
#include "orvex_test/temp_folder.hpp"
#include "syskit/process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvex_test::read_file;
using Clock = std::chrono::steady_clock;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// How long one item may take from the program's start to its end, and how long its settling may wait.
constexpr int kItemSeconds = 75;
constexpr int kSettleMs = 45000;
constexpr int kWorkers = 4;
// The numbers typed into the real fields of an item's windows on the intact copy, each into one field at a
// time (a refusal of the first field must not hide what the others do with theirs), in at most this many.
const std::vector<std::string> kAbsurdNumbers = {"1e30", "nan"};
constexpr int kMostTypedFields = 16;

const std::string kMainCaption = "Orvex v0.1    : Crystallographic Programs for Linux";

// The suite's programs that orvex32 starts from its menus, by the name of their variable
// ORVEX_DRIVER_SCRIPT_<NAME>.
const std::vector<std::string> kSatellites = {
    "hkl",       "wkob92",   "ccdpanel", "framesrv", "frameview", "twinwriter", "scanred", "renderpanel", "solvepanel",
    "geomcheck", "gaussian", "faceprep", "profview", "filtersl",  "filterbn",   "vcif",    "vcifs",       "xtalinfo"};

// Items whose whole answer, when the project holds a single reflection file, is the main window's status line
// (the file in use), which the sweep does not read.
const std::set<std::string> kAnswerInStatusLine = {"Data > HKL EDIT > Set HKL File", "Refine > Set HKL File"};

// Items that only hand a file to the text editor: an editor is the tool to mend a damaged file with, and
// opening one there is no use of what it holds, so those items need not say it is damaged.
const std::set<std::string> kHandedToEditor = {"Data > HKL EDIT > Open HKL File", "Refine > Open INS File",
                                               "Refine > Open RES File"};

// The copies of the project alert (P-1, its .res as the instruction file): three damaged, one intact.
enum class Damage { empty_hkl, cut_res, garbage_ins, intact };
const char* damage_name(Damage d) {
  switch (d) {
  case Damage::empty_hkl: return "empty_hkl";
  case Damage::cut_res: return "cut_res";
  case Damage::garbage_ins: return "garbage_ins";
  case Damage::intact: return "intact";
  }
  return "";
}
// The file a damage spoils, which every item that reads it must name.
std::string damaged_file(Damage d) {
  switch (d) {
  case Damage::empty_hkl: return "alert.hkl";
  case Damage::cut_res: return "alert.res";
  case Damage::garbage_ins: return "alert.ins";
  case Damage::intact: return "";
  }
  return "";
}

// The screen of a small laptop, the least a window must fit.
constexpr int kScreenWidth = 1366, kScreenHeight = 768;

void make_project(const fs::path& folder, Damage damage) {
  const std::string res = read_file(orvex_test::structure_file("alert", "res"));
  write(folder / "alert.ins", res);
  write(folder / "alert.res", res);
  write(folder / "alert.hkl", read_file(orvex_test::structure_file("alert", "hkl")));
  write(folder / "alert.cif", read_file(orvex_test::structure_file("alert", "cif")));
  write(folder / "struct.cif",
        "data_alert\n_exptl_crystal_colour colourless\n_exptl_crystal_description block\n"
        "_exptl_crystal_size_max 0.40\n_exptl_crystal_size_mid 0.30\n"
        "_exptl_crystal_size_min 0.20\n_chemical_formula_sum 'C22 H23 N'\n");
  switch (damage) {
  case Damage::empty_hkl: write(folder / "alert.hkl", ""); break;
  case Damage::cut_res: {
    // Cut in the middle of the first anisotropic atom's first line.
    const auto atom = res.find("\nN1 ");
    const std::size_t at = atom == std::string::npos ? res.size() / 2 : atom + 20;
    write(folder / "alert.res", res.substr(0, at));
    break;
  }
  case Damage::garbage_ins: {
    std::mt19937 random(20240611);
    std::string bytes(3000, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    write(folder / "alert.ins", bytes);
    break;
  }
  case Damage::intact: break;
  }
}

// Every file under a folder with its bytes, by its path inside the folder.
std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files[fs::relative(it->path(), folder).string()] = read_file(it->path());
  return files;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::size_t occurrences(const std::string& text, const std::string& word) {
  const std::string t = lower(text), w = lower(word);
  std::size_t n = 0;
  for (std::size_t at = t.find(w); at != std::string::npos; at = t.find(w, at + w.size())) ++n;
  return n;
}

// Numbers that are no numbers, or fields of asterisks where a number did not fit its columns, in a file an
// item wrote: the first such line, or nothing. In the files other programs read as data (outside their
// comment lines) asterisks, "nan" and "inf" count; in every other text file "nan" does (a listing may well
// print an infinite resolution shell as "Inf").
std::optional<std::string> unsound_line(const std::string& name, const std::string& bytes) {
  if (bytes.find('\0') != std::string::npos) return std::nullopt;  // binary: a map, a picture
  const std::string ext = lower(fs::path(name).extension().string());
  static const std::set<std::string> data = {".ins", ".res", ".hkl", ".hks", ".fcf", ".omx", ".pdb", ".ma", ".spf"};
  const bool columns = data.count(ext) != 0;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) {
    const std::string head = lower(line.substr(0, 4));
    if (columns && head != "rem " && head != "titl" && line.find("***") != std::string::npos) return line;
    std::string word;
    for (std::size_t i = 0; i <= line.size(); ++i) {
      const char c = i < line.size() ? line[i] : ' ';
      if (std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == '=' || c == '(' || c == ')' || c == ';') {
        const std::string w = lower(word);
        const std::string bare = !w.empty() && (w[0] == '-' || w[0] == '+') ? w.substr(1) : w;
        if (bare == "nan" || (columns && (bare == "inf" || bare == "infinity"))) return line;
        word.clear();
      } else {
        word += c;
      }
    }
  }
  return std::nullopt;
}

// Read-only and full project folders are mounts: a read-only bind mount of the folder, a small file system
// filled to the last byte. They are made in a mount namespace of the test's own (and a user namespace when it
// does not run as root), entered once before any thread starts; where the machine refuses, those runs are
// skipped with a message.
bool enter_mount_namespace(std::string& why) { return orvex_test::enter_private_mounts(why); }

enum class Folder { plain, read_only, full };
const char* folder_name(Folder f) { return f == Folder::plain ? "" : f == Folder::read_only ? "read-only" : "full"; }
// What a write says in the folder of each kind, as the system words it.
std::string system_reason(Folder f) {
  return f == Folder::read_only ? std::strerror(EROFS) : f == Folder::full ? std::strerror(ENOSPC) : "";
}

// Opens of a file for reading, seen after a mark, through inotify.
class ReadWatch {
 public:
  ReadWatch(const fs::path& file, const fs::path& stage) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0) return;
    file_ = ::inotify_add_watch(fd_, file.c_str(), IN_CLOSE_NOWRITE);
    stage_ = ::inotify_add_watch(fd_, stage.c_str(), IN_CLOSE_WRITE);
  }
  ~ReadWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadWatch(const ReadWatch&) = delete;
  ReadWatch& operator=(const ReadWatch&) = delete;

  // Whether the file was read after the mark was written to the stage folder (events keep their order).
  bool read_after_mark() {
    if (fd_ < 0 || file_ < 0 || stage_ < 0) return false;
    bool marked = false, read = false;
    alignas(inotify_event) char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if (e->wd == stage_ && (e->mask & IN_CLOSE_WRITE)) marked = true;
        if (e->wd == file_ && (e->mask & IN_CLOSE_NOWRITE) && marked) read = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return read;
  }

 private:
  int fd_ = -1, file_ = -1, stage_ = -1;
};

// How one run is made: the copy, the folder it lies in, and what is typed.
struct RunSetup {
  Damage damage = Damage::intact;
  Folder folder = Folder::plain;
  int typed_field = 0;  // a real field (1-based) that gets `typed`; 0: nothing typed
  std::string typed{};
};

std::string describe(const RunSetup& s) {
  if (s.folder != Folder::plain) return std::string(" (") + folder_name(s.folder) + " folder)";
  if (s.typed_field > 0) return " (" + s.typed + " typed into real field " + std::to_string(s.typed_field) + ")";
  return "";
}

struct Outcome {
  std::string item;
  std::string fault;  // empty: passed
  bool skipped = false;
  double seconds = 0;
  bool wrote = false;   // wrote or changed a file of the project folder
  int real_fields = 0;  // the most real fields one of its windows had, when numbers were typed
};

// An installation of the suite beside the real one in which orvex32 is a copy (it finds its programs
// folder through its own file) and each of the suite's programs that it starts is a stand-in that runs
// the real one and notes how it ended in `marks`, the folder named by ORVEX_SWEEP_MARKS.
fs::path sweep_installation(const fs::path& root) {
  const fs::path real_bin = fs::path(ORVEX32_PROGRAM).parent_path();
  const fs::path real_root = real_bin.parent_path();
  const fs::path inst = root / "installation";
  fs::create_directories(inst / "bin");
  for (const auto& entry : fs::directory_iterator(real_root))
    if (entry.path().filename() != "bin") fs::create_directory_symlink(entry.path(), inst / entry.path().filename());
  for (const auto& entry : fs::directory_iterator(real_bin)) {
    const std::string name = entry.path().filename().string();
    const fs::path own = inst / "bin" / name;
    if (name == "orvex32") {
      fs::copy_file(entry.path(), own);
    } else if (std::find(kSatellites.begin(), kSatellites.end(), name) != kSatellites.end()) {
      write(own, "#!/bin/sh\n\"" + entry.path().string() +
                     "\" \"$@\"\nstatus=$?\n"
                     "echo \"$status\" > \"$ORVEX_SWEEP_MARKS/" +
                     name + ".$$.status\"\nexit $status\n");
      fs::permissions(own, fs::perms::owner_all);
    } else {
      fs::create_symlink(entry.path(), own);
    }
  }
  return inst / "bin" / "orvex32";
}

// The settling of a run's windows, with what is typed into them.
std::string settle_line(const RunSetup& s, bool all, int ms) {
  std::string line = std::string("settle") + (all ? " all" : "");
  if (s.typed_field > 0) line += " typing " + std::to_string(s.typed_field) + " " + s.typed;
  return line + " " + std::to_string(ms) + "\n";
}

// The environment every run shares, and the folder of one run.
class Sweep {
 public:
  explicit Sweep(const fs::path& root) : root_(root) {
    font_ = root_ / "font.ttf";
    write(font_, std::string("\0\1\0\0\0\x0b\0\x80", 8));
    fs::create_directories(root_ / "nothing");  // PATH: no outside program is found, each gives its advice
    program_ = sweep_installation(root_);
    screen_ = root_ / "screen.json";
    write(screen_, "{\"screens\": [{\"name\": \"laptop\", \"x\": 0, \"y\": 0, \"width\": " +
                       std::to_string(kScreenWidth) + ", \"height\": " + std::to_string(kScreenHeight) +
                       ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n");
  }

  // One run: the program on a fresh copy with the script lines; the program and everything it started are
  // killed after `seconds`. The folder stays mounted until the run is judged.
  struct Run {
    fs::path folder, out, marks, stage;
    int code = 0;
    int signal = 0;
    bool timed_out = false;
    bool left_running = false;  // a program the item started was still running at the time limit
    bool damaged_file_read = false;
    std::string output;
    std::vector<fs::path> mounts;
    std::string mount_error;  // the folder could not be made as asked: nothing ran
    Run() = default;
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run() { unmount(); }
    void unmount() {
      for (auto m = mounts.rbegin(); m != mounts.rend(); ++m) ::umount2(m->c_str(), MNT_DETACH);
      mounts.clear();
    }
  };

  // Makes the project folder of a run as the setup asks; false with the reason when the machine refuses.
  bool make_folder(Run& r, const fs::path& base, const RunSetup& setup) {
    if (setup.folder == Folder::plain) {
      r.folder = base / "alert";
      make_project(r.folder, setup.damage);
      return true;
    }
    if (!enter_mount_namespace(r.mount_error)) return false;
    if (setup.folder == Folder::read_only) {
      r.folder = base / "alert";
      make_project(r.folder, setup.damage);
      // Inside the namespace the test has the rights of root there: the folder becomes a read-only mount.
      if (!orvex_test::make_read_only(r.folder, r.mount_error)) return false;
      r.mounts.push_back(r.folder);
      return true;
    }
    // A file system with room for the project and a little more, which a filler then takes.
    const fs::path disk = base / "disk";
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") != 0) {
      r.mount_error = std::string("no small file system: ") + std::strerror(errno);
      return false;
    }
    r.mounts.push_back(disk);
    r.folder = disk / "alert";
    make_project(r.folder, setup.damage);
    const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string block(4096, 'x');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {}
    for (int small = 1; fd >= 0 && small > 0;) small = static_cast<int>(::write(fd, "x", 1));
    if (fd >= 0) ::close(fd);
    return true;
  }

  void run(Run& r, const std::string& name, const RunSetup& setup, const std::string& script, int seconds) {
    const fs::path base = root_ / name;
    fs::remove_all(base);
    fs::create_directories(base);
    if (!make_folder(r, base, setup)) return;
    const fs::path home = base / "home", runtime = base / "run";
    r.marks = base / "marks";
    r.stage = base / "stage";
    fs::create_directories(home);
    fs::create_directories(runtime);
    fs::create_directories(r.marks);
    fs::create_directories(r.stage);
    fs::permissions(runtime, fs::perms::owner_all);
    write(base / "script.txt", script);
    std::vector<std::string> args = {"-i",
                                     "HOME=" + home.string(),
                                     "ORVEXDIR=" + home.string(),
                                     "PGFONT=" + font_.string(),
                                     "PATH=" + (root_ / "nothing").string(),
                                     "QT_QPA_PLATFORM=offscreen:configfile=" + screen_.string(),
                                     "ORVEX_HEADLESS_MESSAGES=stdout",
                                     "ORVEX_DRIVER_TIMEOUT=5000",
                                     "XDG_RUNTIME_DIR=" + runtime.string(),
                                     "ORVEX_DRIVER_SCRIPT=" + (base / "script.txt").string()};
    // Each program of the suite that the item starts: its own dialogs answered by their default buttons (its
    // main action), then its end; the stand-in notes how it ended.
    args.push_back("ORVEX_SWEEP_MARKS=" + r.marks.string());
    for (const std::string& program : kSatellites) {
      std::string upper = program;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const fs::path own = base / ("script-" + program + ".txt");
      write(own, "expect-fits all\n" + settle_line(setup, true, kSettleMs / 2) + "exit 0\n");
      args.push_back("ORVEX_DRIVER_SCRIPT_" + upper + "=" + own.string());
    }
    // An item that starts orvex32 anew (a restart after the user menus are edited) gets a script too.
    write(base / "script-orvex32.txt", "expect-fits all\n" + settle_line(setup, true, kSettleMs / 2) + "exit 0\n");
    args.push_back("ORVEX_DRIVER_SCRIPT_ORVEX32=" + (base / "script-orvex32.txt").string());
    args.push_back(program_.string());
    args.push_back((r.folder / "alert.ins").string());
    // Whether the damaged file is read once the item is chosen (the script marks that moment).
    std::optional<ReadWatch> watch;
    if (!damaged_file(setup.damage).empty()) watch.emplace(r.folder / damaged_file(setup.damage), r.stage);
    // A session of its own, so that the program and all it started go with one signal to the group.
    syskit::Command command("/usr/bin/setsid", {"/usr/bin/env"});
    command.args.insert(command.args.end(), args.begin(), args.end());
    command.working_folder = base;
    // Nobody types: a program that reads its answers from the terminal meets the end of its input.
    command.input_file = "/dev/null";
    r.out = base / "out.txt";
    command.output_file = r.out;
    command.error_to_output = true;
    syskit::Process process = syskit::start_process(command);
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    std::optional<syskit::ExitStatus> status;
    while (!(status = process.poll()) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!status) {
      r.timed_out = true;
      ::kill(-process.pid(), SIGKILL);
      status = process.wait();
    }
    // What the item started may still be finishing; what is left at the time limit has hung, and goes.
    while (::kill(-process.pid(), 0) == 0 && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    r.left_running = ::kill(-process.pid(), 0) == 0;
    ::kill(-process.pid(), SIGKILL);
    r.code = status->code;
    r.signal = status->signal;
    r.output = read_file(r.out);
    r.damaged_file_read = watch && watch->read_after_mark();
  }

  fs::path root_, font_, program_, screen_;
};

// The items of one menu, from the program's own menu bar (list-menus).
std::vector<std::string> menu_items(Sweep& sweep, const std::string& menu, std::set<std::string>& toggles) {
  const fs::path list = sweep.root_ / ("menus-" + menu + ".txt");
  Sweep::Run r;
  sweep.run(r, "list-" + menu, {Damage::empty_hkl},
            "wait \"" + kMainCaption + "\" 20000\nlist-menus " + list.string() + "\nexit 0\n", 60);
  EXPECT_EQ(r.code, 0) << r.output;
  std::vector<std::string> items;
  std::istringstream lines(read_file(list));
  for (std::string line; std::getline(lines, line);) {
    bool toggle = false;
    for (const std::string mark : {"(greyed) ", "(toggle) "})
      while (line.rfind(mark, 0) == 0) {
        toggle = toggle || mark == "(toggle) ";
        line.erase(0, mark.size());
      }
    if (line.rfind(menu + " > ", 0) != 0) continue;
    items.push_back(line);
    if (toggle) toggles.insert(line);
  }
  return items;
}

// What the program says by itself on a copy, without any item: the start-up's boxes.
std::string baseline_of(Sweep& sweep, const RunSetup& setup) {
  Sweep::Run r;
  sweep.run(r, std::string("baseline-") + damage_name(setup.damage) + folder_name(setup.folder), setup,
            "wait \"" + kMainCaption + "\" 20000\nexit 0\n", 60);
  return r.output;
}

// Whether a number typed reached the item as typed: a field that shows something else took the nearest value
// within its limits, or did not take it at all (the driver says which it shows).
bool typed_number_taken(const std::string& output) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("driver: settle types ", 0) == 0 && line.find(", which shows '") == std::string::npos) return true;
  return false;
}

// The most real fields of one window that numbers were typed into, from the driver's words.
int typed_fields_of(const std::string& output) {
  int most = 0;
  const std::string mark = "into real field ";
  for (std::size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1)) {
    const std::size_t of = output.find(" of ", at);
    if (of != std::string::npos) most = std::max(most, std::atoi(output.c_str() + of + 4));
  }
  return most;
}

// What one run of an item did, judged.
Outcome judge(Sweep& sweep, const RunSetup& setup, const std::string& item, const std::string& baseline, bool toggle,
              const std::string& name) {
  Outcome o;
  o.item = item + describe(setup);
  const auto started = Clock::now();
  // The programs it started where nobody sees them end with it: it waits for them before it ends.
  const std::string script = "expect-fits all\nwait \"" + kMainCaption + "\" 20000\ngrab " +
                             (sweep.root_ / name / "stage" / "start.png").string() + "\nmenu " + item + "\n" +
                             settle_line(setup, false, kSettleMs) + "wait-programs " + std::to_string(kSettleMs) +
                             "\nexit 0\n";
  // The project as it was before the item ran, for the comparison afterwards.
  const fs::path reference = sweep.root_ / (name + "-before");
  fs::remove_all(reference);
  make_project(reference, setup.damage);
  const auto before = contents(reference);
  Sweep::Run r;
  sweep.run(r, name, setup, script, kItemSeconds);
  o.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (!r.mount_error.empty()) {
    o.skipped = true;
    o.fault = r.mount_error;
    return o;
  }
  auto fault = [&](const std::string& text) {
    if (!o.fault.empty()) o.fault += "; ";
    o.fault += text;
  };
  // The driver's own complaint is in the output, as the program wrote it.
  const auto complaint = [&]() -> std::string {
    const auto at = r.output.rfind("driver: line ");
    if (at == std::string::npos) return {};
    return r.output.substr(at, r.output.find('\n', at) - at);
  }();
  if (complaint.find("is greyed") != std::string::npos || complaint.find("no menu item") != std::string::npos) {
    o.skipped = true;
    return o;
  }
  // Windows that reach past the screen, and the window engine's complaints about a window's definition, from
  // orvex32 and the programs it started alike.
  {
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
      const auto fit = line.find("expect-fits all: ");
      if (fit != std::string::npos)
        fault(line.substr(fit + 17));
      else if (line.rfind("winio: ", 0) == 0)
        fault(line);
    }
  }
  if (r.timed_out)
    fault("no end within " + std::to_string(kItemSeconds) + " s");
  else if (r.signal != 0)
    fault("killed by signal " + std::to_string(r.signal));
  else if (r.code == 3)
    fault(complaint.empty() ? "the driver gave up" : complaint);
  else if (r.code != 0)
    fault("exit status " + std::to_string(r.code));
  // The programs of the suite that the item started: each must have ended, and not by a signal.
  if (r.left_running) fault("a program it started was still running after " + std::to_string(kItemSeconds) + " s");
  std::error_code marks_error;
  for (const auto& entry : fs::directory_iterator(r.marks, marks_error)) {
    const std::string mark = entry.path().filename().string();
    const std::string program = mark.substr(0, mark.find('.'));
    const int code = std::atoi(read_file(entry.path()).c_str());
    if (code >= 128)
      fault(program + " ended by signal " + std::to_string(code - 128));
    else if (code == 3)
      fault(program + ": its driver gave up (a window still waited)");
  }
  // Every file that was there: byte for byte, or its bytes kept in a numbered backup.
  const auto after = contents(r.folder);
  // An absurd number that a field refused or brought within its limits never reached the item.
  const bool absurd = setup.typed_field > 0 && typed_number_taken(r.output);
  bool changed = false;
  for (const auto& [file, bytes] : before) {
    const auto now = after.find(file);
    if (now != after.end() && now->second == bytes) continue;
    changed = true;
    // A backup is a file the item made: another project file that happens to hold the same bytes is none.
    const bool kept = std::any_of(after.begin(), after.end(), [&](const auto& other) {
      return !before.count(other.first) && other.second == bytes;
    });
    if (!kept) fault(file + (now == after.end() ? " deleted" : " changed") + " without a backup");
    // An absurd number is refused, or changes nothing the user had: a project file replaced after one was
    // typed holds what the number made of it.
    else if (absurd && now != after.end())
      fault(file + " replaced after " + setup.typed + " was typed");
  }
  std::size_t made = 0;
  for (const auto& [file, bytes] : after) {
    const bool log = file == "orvex.log";
    if (!before.count(file) && !log) ++made;
    if (before.count(file) && before.at(file) == bytes) continue;
    if (const auto line = unsound_line(file, bytes)) fault(file + " written with \"" + *line + "\"");
  }
  o.wrote = made > 0 || changed;
  o.real_fields = typed_fields_of(r.output);
  const bool written = made > 0;
  const bool said = r.output != baseline || r.output.find("driver: settle answers") != std::string::npos ||
                    (fs::exists(r.marks) && !fs::is_empty(r.marks));
  if (!said && !written && !changed && !toggle && !kAnswerInStatusLine.count(item) && o.fault.empty())
    fault("nothing shown or written");
  // A damaged file that the item read is named in what it says (beyond what the start-up said).
  const std::string damaged = damaged_file(setup.damage);
  if (r.damaged_file_read && !kHandedToEditor.count(item) &&
      occurrences(r.output, damaged) <= occurrences(baseline, damaged))
    fault("read " + damaged + " and never named it");
  // In a folder that cannot be written, an item that writes says so, with the system's words for it.
  const std::string reason = system_reason(setup.folder);
  if (!reason.empty() && occurrences(r.output, reason) <= occurrences(baseline, reason))
    fault("no word of \"" + reason + "\"");
  if (!o.fault.empty()) {
    // Kept for the table's reader: the run's folder with its output (the project as it was left).
    const fs::path kept = sweep.root_ / ("failed-" + name);
    fs::remove_all(kept);
    fs::create_directories(kept);
    std::error_code ec;
    fs::copy(r.out.parent_path(), kept, fs::copy_options::recursive | fs::copy_options::skip_symlinks, ec);
  }
  r.unmount();
  fs::remove_all(sweep.root_ / name);
  fs::remove_all(reference);
  return o;
}

// The runs of one item on the intact copy: as it comes, then with absurd numbers in each real field its
// windows have, then (when it writes) in a read-only and in a full folder.
std::vector<Outcome> intact_runs(Sweep& sweep, const std::string& item, const std::map<Folder, std::string>& baselines,
                                 bool toggle, int index) {
  std::vector<Outcome> out;
  const std::string name = "intact-" + std::to_string(index);
  out.push_back(judge(sweep, {Damage::intact}, item, baselines.at(Folder::plain), toggle, name));
  if (out.back().skipped) return out;
  const bool wrote = out.back().wrote;
  // The first run tells how many real fields the item's windows have; with none, nothing more is typed.
  int fields = 0;
  for (int field = 1; field == 1 || field <= std::min(fields, kMostTypedFields); ++field)
    for (const std::string& number : kAbsurdNumbers) {
      out.push_back(judge(sweep, {Damage::intact, Folder::plain, field, number}, item, baselines.at(Folder::plain),
                          toggle, name));
      fields = std::max(fields, out.back().real_fields);
      if (fields == 0) break;
    }
  if (!wrote) return out;
  for (Folder f : {Folder::read_only, Folder::full})
    out.push_back(judge(sweep, {Damage::intact, f}, item, baselines.at(f), toggle, name));
  return out;
}

struct Case {
  Damage damage;
  std::string menu;
};

class MenuSweep : public ::testing::TestWithParam<Case> {};

TEST_P(MenuSweep, EveryItemEndsSaysSomethingAndKeepsTheFiles) {
  const Case c = GetParam();
  // The mounts of the read-only and full folders need a namespace entered before any thread runs.
  std::string no_mounts;
  const bool mounts = c.damage == Damage::intact && enter_mount_namespace(no_mounts);
  if (c.damage == Damage::intact && !mounts)
    std::cout << "sweep: the runs in read-only and full folders are skipped: " << no_mounts << "\n";
  // Kept when ORVEX_KEEP_SWEEP names a folder: the failed runs' folders stay there for a look.
  orvex_test::TempFolder scratch("sweep");
  fs::path root = scratch.path();
  if (const char* keep = std::getenv("ORVEX_KEEP_SWEEP")) {
    root = fs::path(keep) / (std::string(damage_name(c.damage)) + "-" + c.menu);
    fs::remove_all(root);  // what an earlier sweep kept there
    fs::create_directories(root);
  }
  Sweep sweep(root);
  std::set<std::string> toggles;
  const std::vector<std::string> items = menu_items(sweep, c.menu, toggles);
  ASSERT_FALSE(items.empty()) << "no items in menu " << c.menu;
  std::map<Folder, std::string> baselines;
  baselines[Folder::plain] = baseline_of(sweep, {c.damage});
  if (mounts)
    for (Folder f : {Folder::read_only, Folder::full}) baselines[f] = baseline_of(sweep, {c.damage, f});

  std::vector<std::vector<Outcome>> outcomes(items.size());
  std::atomic<std::size_t> next = 0;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&] {
      for (std::size_t k; (k = next++) < items.size();) {
        const bool toggle = toggles.count(items[k]) != 0;
        const int index = static_cast<int>(k);
        if (c.damage == Damage::intact)
          outcomes[k] = intact_runs(sweep, items[k], baselines, toggle, index);
        else
          outcomes[k] = {judge(sweep, {c.damage}, items[k], baselines.at(Folder::plain), toggle,
                               std::string(damage_name(c.damage)) + "-" + std::to_string(index))};
      }
    });
  for (auto& t : workers) t.join();

  std::ostringstream table;
  int failed = 0, skipped = 0, runs = 0;
  double slowest = 0;
  for (const auto& item : outcomes)
    for (const Outcome& o : item) {
      ++runs;
      slowest = std::max(slowest, o.seconds);
      if (o.skipped) {
        ++skipped;
        continue;
      }
      if (o.fault.empty()) continue;
      ++failed;
      table << "  " << damage_name(c.damage) << " | " << o.item << " | " << o.fault << "\n";
    }
  std::cout << "sweep " << damage_name(c.damage) << " " << c.menu << ": " << items.size() << " items, " << runs
            << " runs, " << skipped << " skipped, " << failed << " failed, slowest " << slowest << " s\n";
  EXPECT_EQ(failed, 0) << "items that failed (copy | item | fault):\n" << table.str();
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (Damage d : {Damage::empty_hkl, Damage::cut_res, Damage::garbage_ins, Damage::intact})
    for (const char* menu :
         {"File", "Model", "Data", "Absorb", "Solve", "Refine", "Maps", "Graphics", "Analyse", "Publish", "Help"})
      out.push_back({d, menu});
  return out;
}

INSTANTIATE_TEST_SUITE_P(DamagedProjects, MenuSweep, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(damage_name(info.param.damage)) + "_" + info.param.menu;
                         });

}  // namespace
