// The sweep: every item of orvex32's menus, chosen as a user would on an intact copy of a project and on
// three damaged ones (an empty reflection file, a result file cut in the middle of an atom, random bytes for
// the instruction file), each run headless on a screen of 1366 x 768 and answered as a user who takes every
// default would (the driver's settle). For every item: no crash, no hang (a time limit per item, the program
// killed with all it started when it is over), something said (a box, a window, a listing or another file
// written), every file that was in the project folder left byte for byte or kept as a numbered backup, every
// window that opens lying whole on the screen (the driver's expect-fits all), and no complaint of the window
// engine about a window's definition ("winio: ..."). The suite's own programs that an item starts get a
// driver script of their own: their default action, then the same settling, under the same checks; orvex32
// waits for them before it ends. The items that fail are printed as a table at the end of each case.
#include "orvex_test/test_data.hpp"
#include "orvex_test/temp_folder.hpp"
#include "syskit/process.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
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

const std::string kMainCaption = "Orvex v0.1    : Crystallographic Programs for Linux";

// The suite's programs that orvex32 starts from its menus, by the name of their variable
// ORVEX_DRIVER_SCRIPT_<NAME>.
const std::vector<std::string> kSatellites = {
    "hkl",       "wkob92",   "ccdpanel", "framesrv", "frameview", "twinwriter", "scanred", "renderpanel", "solvepanel",
    "geomcheck", "gaussian", "faceprep", "profview", "filtersl",  "filterbn",   "vcif",    "vcifs",       "xtalinfo"};

// Items whose whole answer, when the project holds a single reflection file, is the main window's status line
// (the file in use), which the sweep does not read.
const std::set<std::string> kAnswerInStatusLine = {"Data > HKL EDIT > Set HKL File", "Refine > Set HKL File"};

// The copies of the project alert (P-1, its .res as the instruction file): intact, and three damaged ones.
enum class Damage { none, empty_hkl, cut_res, garbage_ins };
const char* damage_name(Damage d) {
  return d == Damage::none        ? "intact"
         : d == Damage::empty_hkl ? "empty_hkl"
         : d == Damage::cut_res   ? "cut_res"
                                  : "garbage_ins";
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
  case Damage::none: break;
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

struct Outcome {
  std::string item;
  std::string fault;  // empty: passed
  bool skipped = false;
  double seconds = 0;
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

  // Runs orvex32 on a fresh copy with the script lines; the program and everything it started are killed
  // after `seconds`. Fills output and errors; true when the program ended by itself.
  struct Run {
    fs::path folder, out, marks;
    int code = 0;
    int signal = 0;
    bool timed_out = false;
    bool left_running = false;  // a program the item started was still running at the time limit
    std::string output;
  };
  Run run(const std::string& name, Damage damage, const std::string& script, int seconds) {
    Run r;
    const fs::path base = root_ / name;
    fs::remove_all(base);
    r.folder = base / "alert";
    make_project(r.folder, damage);
    const fs::path home = base / "home", runtime = base / "run";
    r.marks = base / "marks";
    fs::create_directories(home);
    fs::create_directories(runtime);
    fs::create_directories(r.marks);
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
      write(own, "expect-fits all\nsettle all " + std::to_string(kSettleMs / 2) + "\nexit 0\n");
      args.push_back("ORVEX_DRIVER_SCRIPT_" + upper + "=" + own.string());
    }
    // An item that starts orvex32 anew (a restart after the user menus are edited) gets a script too.
    write(base / "script-orvex32.txt", "expect-fits all\nsettle all " + std::to_string(kSettleMs / 2) + "\nexit 0\n");
    args.push_back("ORVEX_DRIVER_SCRIPT_ORVEX32=" + (base / "script-orvex32.txt").string());
    args.push_back(program_.string());
    args.push_back((r.folder / "alert.ins").string());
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
    return r;
  }

  fs::path root_, font_, program_, screen_;
};

// The items of one menu, from the program's own menu bar (list-menus).
std::vector<std::string> menu_items(Sweep& sweep, const std::string& menu, std::set<std::string>& toggles) {
  const fs::path list = sweep.root_ / ("menus-" + menu + ".txt");
  const auto r = sweep.run("list-" + menu, Damage::empty_hkl,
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

// What one item did, judged.
Outcome judge(Sweep& sweep, Damage damage, const std::string& item, const std::string& baseline, bool toggle,
              int index) {
  Outcome o;
  o.item = item;
  const auto started = Clock::now();
  const std::string name = std::string(damage_name(damage)) + "-" + std::to_string(index);
  // The programs it started where nobody sees them end with it: it waits for them before it ends.
  std::string script = "expect-fits all\nwait \"" + kMainCaption + "\" 20000\nmenu " + item + "\nsettle " +
                       std::to_string(kSettleMs) + "\nwait-programs " + std::to_string(kSettleMs) + "\nexit 0\n";
  // The project as it was before the item ran, for the comparison afterwards.
  const fs::path reference = sweep.root_ / (name + "-before");
  fs::remove_all(reference);
  make_project(reference, damage);
  const auto before = contents(reference);
  auto r = sweep.run(name, damage, script, kItemSeconds);
  o.seconds = std::chrono::duration<double>(Clock::now() - started).count();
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
  for (const auto& entry : fs::directory_iterator(r.marks)) {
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
  }
  const bool written = after.size() > before.size() + (after.count("orvex.log") && !before.count("orvex.log") ? 1 : 0);
  const bool said = r.output != baseline || r.output.find("driver: settle answers") != std::string::npos ||
                    (fs::exists(r.marks) && !fs::is_empty(r.marks));
  if (!said && !written && !changed && !toggle && !kAnswerInStatusLine.count(item) && o.fault.empty())
    fault("nothing shown or written");
  if (!o.fault.empty()) {
    // Kept for the table's reader: the run's folder with its output.
    fs::rename(r.out.parent_path(), sweep.root_ / ("failed-" + name));
  } else {
    fs::remove_all(r.out.parent_path());
  }
  fs::remove_all(reference);
  return o;
}

struct Case {
  Damage damage;
  std::string menu;
};

class MenuSweep : public ::testing::TestWithParam<Case> {};

TEST_P(MenuSweep, EveryItemEndsSaysSomethingAndKeepsTheFiles) {
  const Case c = GetParam();
  // Kept when ORVEX_KEEP_SWEEP names a folder: the failed runs' folders stay there for a look.
  orvex_test::TempFolder scratch("sweep");
  fs::path root = scratch.path();
  if (const char* keep = std::getenv("ORVEX_KEEP_SWEEP")) {
    root = fs::path(keep) / (std::string(damage_name(c.damage)) + "-" + c.menu);
    fs::create_directories(root);
  }
  Sweep sweep(root);
  std::set<std::string> toggles;
  const std::vector<std::string> items = menu_items(sweep, c.menu, toggles);
  ASSERT_FALSE(items.empty()) << "no items in menu " << c.menu;
  // What the program says by itself on this copy, without any item: the start-up's boxes.
  const auto base = sweep.run("baseline", c.damage, "wait \"" + kMainCaption + "\" 20000\nexit 0\n", 60);
  const std::string baseline = base.output;

  std::vector<Outcome> outcomes(items.size());
  std::atomic<std::size_t> next = 0;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&] {
      for (std::size_t k; (k = next++) < items.size();)
        outcomes[k] = judge(sweep, c.damage, items[k], baseline, toggles.count(items[k]) != 0, static_cast<int>(k));
    });
  for (auto& t : workers) t.join();

  std::ostringstream table;
  int failed = 0, skipped = 0;
  double slowest = 0;
  for (const Outcome& o : outcomes) {
    slowest = std::max(slowest, o.seconds);
    if (o.skipped) {
      ++skipped;
      continue;
    }
    if (o.fault.empty()) continue;
    ++failed;
    table << "  " << damage_name(c.damage) << " | " << o.item << " | " << o.fault << "\n";
  }
  std::cout << "sweep " << damage_name(c.damage) << " " << c.menu << ": " << items.size() << " items, " << skipped
            << " greyed, " << failed << " failed, slowest " << slowest << " s\n";
  EXPECT_EQ(failed, 0) << "items that failed (copy | item | fault):\n" << table.str();
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (Damage d : {Damage::none, Damage::empty_hkl, Damage::cut_res, Damage::garbage_ins})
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
