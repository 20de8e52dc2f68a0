#include "orvex/core/fatal.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/ini_file.hpp"
#include "orvex/shell/projects.hpp"
#include "orvex/shell/startup.hpp"
#include "project_folder_fixture.hpp"
#include "orvex_test/test_data.hpp"

#include "gui/app.hpp"
#include "syskit/environment.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <list>
#include <optional>
#include <sstream>

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedEnv;

const fs::path repository_data = orvex_test::data_dir();

// A start of orvex32 in a throw-away installation: a home folder, a font, the data files, and the
// model's services recorded instead of run.
class Startup : public test::ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    saved_history_ = PROJECT_HISTORY;
    saved_colours_ = COLOUR_NAME_TABLE;
    home_ = root_ / "home";
    install_ = root_ / "orvex";
    fs::create_directories(home_);
    fs::create_directories(install_ / "bin");
    fs::create_directories(install_ / "data");
    fs::create_directories(root_ / "path");
    fs::copy_file(repository_data / "rgbcols.dat", install_ / "data" / "rgbcols.dat");
    font_ = root_ / "Plot Font.ttf";
    write(font_, std::string("\0\1\0\0\0\x0b\0\x80", 8));  // the start of a TrueType file
    // A start begins with nothing open.
    PROJECT_STATE = ProjectState{};
    PROJECT_STATE.program_path = (install_ / "bin" / "orvex32").string();
    env_.emplace_back("ORVEXDIR", home_.string());
    env_.emplace_back("PGFONT", font_.string());
    env_.emplace_back("PATH", (root_ / "path").string());
    for (const char* v : {"ELLVIEW3DIR", "DIRDIFDIR", "RASEXE", "POVEXE", "NETEXE", "POLYVIEWDIR", "EDITOR", "XTALHOME",
                          "ORVEX_HEADLESS_MESSAGES"})
      env_.emplace_back(v, std::nullopt);
    ModelStartup model;
    model.reset_crystal_info = [this] { calls_.push_back("crystal info"); };
    model.load_element_tables = [this] { calls_.push_back("elements from " + PROJECT_STATE.system_files_folder); };
    model.load_space_groups = [this] { calls_.push_back("space groups"); };
    model.load_project_model = [this] { calls_.push_back("model " + PROJECT_STATE.structure_name); };
    model.startup_finished = [this] { calls_.push_back("finished"); };
    set_model_startup(model);
    previous_dialog_ = set_new_project_dialog([this](std::string& folder, std::string& name) {
      ++dialogs_;
      folder = dialog_folder_;
      name = dialog_name_;
      return dialog_answer_;
    });
  }
  void TearDown() override {
    set_model_startup({});
    set_new_project_dialog(previous_dialog_);
    // The latest setting of a variable is undone first, so that each ends as it was before the test.
    while (!env_.empty()) env_.pop_back();
    PROJECT_HISTORY = saved_history_;
    COLOUR_NAME_TABLE = saved_colours_;
    ProjectFolder::TearDown();
  }

  void set(const std::string& name, std::optional<std::string> value) { env_.emplace_back(name, std::move(value)); }
  fs::path ini() const { return home_ / "orvex.ini"; }
  // Starts again as a new run of the program would.
  void restart() {
    PROJECT_STATE = ProjectState{};
    PROJECT_STATE.program_path = (install_ / "bin" / "orvex32").string();
    calls_.clear();
    boxes_.clear();
    dialogs_ = 0;
  }
  int ending_status() {
    try {
      OVXINITIALISE();
    } catch (const ProgramEnd& end) {
      return end.code();
    }
    return -1;
  }

  fs::path home_, install_, font_;
  std::vector<std::string> calls_;
  int dialogs_ = 0;
  std::string dialog_folder_, dialog_name_;
  int dialog_answer_ = 3;

 private:
  std::list<ScopedEnv> env_;
  ProjectHistory saved_history_;
  ColourNameTable saved_colours_;
  NewProjectDialog previous_dialog_;
};

TEST_F(Startup, OpensTheProjectOfOrvexIni) {
  write(ini(), "StructureDirectory=" + folder_.string() + "\nStructureName=abc\n");
  OVXINITIALISE();
  EXPECT_TRUE(boxes_.empty()) << boxes_.front().text;
  EXPECT_EQ(PROJECT_STATE.home_folder, home_.string());
  EXPECT_EQ(PROJECT_STATE.structure_folder, folder_.string());
  EXPECT_EQ(PROJECT_STATE.structure_name, "abc");
  EXPECT_EQ(fs::current_path(), folder_);
  EXPECT_EQ(FILE_NAME_TABLE[file_slot::ins], (folder_ / "abc.ins").string());
  EXPECT_EQ(FILE_NAME_TABLE[file_slot::current_reflection_file], (folder_ / "abc.hkl").string());
  EXPECT_EQ(PROJECT_STATE.backup_folder, (folder_ / "backup").string());
  EXPECT_EQ(PROJECT_STATE.system_files_folder, (install_ / "data").string() + "/");
  ASSERT_EQ(PROJECT_HISTORY.entries.size(), 1u);
  EXPECT_EQ(PROJECT_HISTORY.entries[0].folder, folder_.string());
  // The model is served in the order of a start: data tables after orvex.ini named their folder.
  EXPECT_EQ(calls_, (std::vector<std::string>{"crystal info", "elements from " + (install_ / "data").string() + "/",
                                              "space groups", "model abc", "finished"}));
  EXPECT_EQ(OPTION_FLAGS[option::BeepOnWarnings], 1);
  EXPECT_EQ(OPTION_FLAGS[option::ConfirmProgramExit], 1);
  EXPECT_EQ(OPTION_FLAGS[option::MercuryInputProjectCif], 1);
  EXPECT_EQ(OPTION_FLAGS[option::EnciferInputProjectCif], 1);
  EXPECT_EQ(PROJECT_STATE.close_delay, 2);
  // orvex.ini has been rewritten whole, with the history.
  EXPECT_NE(read_file(ini()).find("HistoryFile=NAME=abc DIR=" + folder_.string()), std::string::npos);
  EXPECT_NE(read_file(ini()).find("[Hardware data]"), std::string::npos);
  EXPECT_EQ(dialogs_, 0);
}

struct InstallationCase {
  const char* what;
  std::optional<std::string> pgfont;    // "font": the test's font file
  std::optional<std::string> orvexdir;  // "home": the test's home folder
  const char* first_sentence;
};

std::ostream& operator<<(std::ostream& out, const InstallationCase& c) { return out << c.what; }

class InstallationFault : public Startup, public ::testing::WithParamInterface<InstallationCase> {};

TEST_P(InstallationFault, ShowsTheBoxAndEnds) {
  const InstallationCase& c = GetParam();
  auto value = [&](const std::optional<std::string>& v) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    if (*v == "font") return font_.string();
    if (*v == "home") return home_.string();
    if (*v == "text file") {
      write(root_ / "notes.txt", "not a font\n");
      return (root_ / "notes.txt").string();
    }
    if (*v == "missing") return (root_ / "missing").string();
    return *v;
  };
  set("PGFONT", value(c.pgfont));
  set("ORVEXDIR", value(c.orvexdir));
  EXPECT_EQ(ending_status(), 1) << c.what;
  ASSERT_EQ(boxes_.size(), 1u) << c.what;
  EXPECT_EQ(boxes_[0].text.rfind(c.first_sentence, 0), 0u) << boxes_[0].text;
  EXPECT_NE(boxes_[0].text.find("Orvex is now STOPPING."), std::string::npos);
  EXPECT_FALSE(fs::exists(ini()));
  EXPECT_TRUE(calls_.size() <= 1u);  // nothing loaded
}

INSTANTIATE_TEST_SUITE_P(
    Checks, InstallationFault,
    ::testing::Values(
        InstallationCase{"no PGFONT", std::nullopt, "home", "The environment variable PGFONT is not set !"},
        InstallationCase{"blank PGFONT", "  ", "home", "The environment variable PGFONT is not set !"},
        InstallationCase{"PGFONT missing", "missing", "home", "The environment variable PGFONT is not correctly set !"},
        InstallationCase{"PGFONT no font", "text file", "home",
                         "The environment variable PGFONT is not correctly set !"},
        InstallationCase{"no ORVEXDIR", "font", std::nullopt, "The environment variable ORVEXDIR is not set !"},
        InstallationCase{"ORVEXDIR missing", "font", "missing",
                         "Environment variable ORVEXDIR is set to the following%nlnon-existent folder : "}));

TEST_F(Startup, AHomeThatTakesNoFileEndsTheProgram) {
  fs::path home = root_ / "read-only";
  fs::create_directories(home);
  fs::permissions(home, fs::perms::owner_read | fs::perms::owner_exec);
  if (::access(home.c_str(), W_OK) == 0) {
    // The superuser writes anywhere the permissions forbid; a file system that takes no files stops it.
    home = "/sys";
    if (::access(home.c_str(), F_OK) != 0 || std::ofstream(home / "test.tmp"))
      GTEST_SKIP() << "no folder here refuses new files";
  }
  set("ORVEXDIR", home.string());
  EXPECT_EQ(ending_status(), 1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(
      boxes_[0].text.rfind("Environment variable ORVEXDIR has been set to the%nlexisting folder : " + home.string(), 0),
      0u)
      << boxes_[0].text;
  EXPECT_NE(boxes_[0].text.find("does not appear to be write-enabled"), std::string::npos);
}

TEST_F(Startup, HomeFolderWithATrailingSlashAndNoTestFileLeft) {
  write(ini(), "StructureDirectory=" + folder_.string() + "\nStructureName=abc\n");
  set("ORVEXDIR", home_.string() + "/");
  OVXINITIALISE();
  EXPECT_EQ(PROJECT_STATE.home_folder, home_.string());
  for (const auto& entry : fs::directory_iterator(home_))
    EXPECT_FALSE(entry.path().filename().string().starts_with("test.")) << entry.path();
}

TEST_F(Startup, TheHistoryOpensItsFirstProjectThatStillExists) {
  fs::create_directories(root_ / "Data" / "run1");
  write(ini(),
        "StructureDirectory=/no/such/folder\nStructureName=abc\n"
        "HistoryFile=NAME=gone DIR=/no/such/old\n"
        "HistoryFile=NAME=nodir DIR=relative-nothing\n"
        "HistoryFile=NAME=Sucrose DIR=" +
            (root_ / "Data" / "run1").string() +
            "\n"
            "HistoryFile=NAME=abc DIR=" +
            folder_.string() + "\n");
  OVXINITIALISE();
  EXPECT_EQ(PROJECT_STATE.structure_folder, (root_ / "Data" / "run1").string());
  // The project keeps its own name, not that of the folder it lies in.
  EXPECT_EQ(PROJECT_STATE.structure_name, "Sucrose");
  EXPECT_EQ(dialogs_, 0);
}

TEST_F(Startup, WithoutAnyProjectTheDialogAsksAndTheNextStartReopens) {
  const fs::path chosen = root_ / "New Projects" / "Sucrose";
  dialog_folder_ = chosen.string();
  dialog_name_ = "Sucrose";
  dialog_answer_ = 2;
  OVXINITIALISE();
  EXPECT_EQ(dialogs_, 1);
  EXPECT_TRUE(fs::is_directory(chosen));
  EXPECT_EQ(PROJECT_STATE.structure_folder, chosen.string());
  EXPECT_EQ(PROJECT_STATE.structure_name, "Sucrose");
  ASSERT_TRUE(fs::exists(ini()));

  restart();
  OVXINITIALISE();
  EXPECT_EQ(dialogs_, 0);
  EXPECT_EQ(PROJECT_STATE.structure_folder, chosen.string());
  EXPECT_EQ(PROJECT_STATE.structure_name, "Sucrose");
}

TEST_F(Startup, CancelInTheDialogWritesTheSettingsAndEnds) {
  dialog_answer_ = 3;
  EXPECT_EQ(ending_status(), 0);
  EXPECT_EQ(dialogs_, 1);
  EXPECT_TRUE(fs::exists(ini()));
  EXPECT_EQ(calls_.back(), "space groups");  // no model was loaded
}

TEST_F(Startup, ABlankNameAsksAgain) {
  dialog_folder_ = (root_ / "first").string();
  dialog_name_ = "";
  dialog_answer_ = 2;
  int asked = 0;
  set_new_project_dialog([&](std::string& folder, std::string& name) {
    folder = (root_ / "first").string();
    name = ++asked == 1 ? "" : "second";
    return 2;
  });
  OVXINITIALISE();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(PROJECT_STATE.structure_name, "second");
}

TEST_F(Startup, TheCommandLineSelectsTheProject) {
  const fs::path folder = root_ / "X Data";
  fs::create_directories(folder);
  write(folder / "ABC.Ins", "TITL abc\nEND\n");
  write(ini(), "StructureDirectory=" + folder_.string() + "\nStructureName=abc\n");
  PROJECT_STATE.command_line = (folder / "ABC.Ins").string();
  OVXINITIALISE();
  EXPECT_EQ(PROJECT_STATE.structure_folder, folder.string());
  EXPECT_EQ(PROJECT_STATE.structure_name, "ABC");
  EXPECT_EQ(fs::current_path(), folder);
  EXPECT_EQ(FILE_NAME_TABLE[file_slot::hkl], (folder / "ABC.hkl").string());
  EXPECT_NE(read_file(ini()).find("StructureName=ABC"), std::string::npos);
}

TEST_F(Startup, TheCommandLineNeedsNoOtherProject) {
  const fs::path folder = root_ / "x";
  fs::create_directories(folder);
  write(folder / "abc.ins", "TITL abc\nEND\n");
  PROJECT_STATE.command_line = (folder / "abc.ins").string();
  OVXINITIALISE();
  EXPECT_EQ(dialogs_, 0);
  EXPECT_EQ(PROJECT_STATE.structure_folder, folder.string());
  EXPECT_EQ(PROJECT_STATE.structure_name, "abc");
}

// A person at the screen is told that the file is not there, or that the argument named none (a script
// whose variable was not set), and the project is chosen as at a start without a file: the one of
// orvex.ini, or for a new user the new-project dialog. Only a start without an argument says nothing.
TEST_F(Startup, ACommandLineThatNamesNoFileIsIgnored) {
  write(ini(), "StructureDirectory=" + folder_.string() + "\nStructureName=abc\n");
  const std::string chosen_anew = "%nlThe project is chosen as at a start without a file.";
  struct Case {
    std::optional<std::string> argument;
    std::string said;  // empty: no box
  };
  const Case cases[] = {
      {(root_ / "x" / "none.ins").string(), "File not found: " + (root_ / "x" / "none.ins").string() +
                                                " (there is no folder " + (root_ / "x").string() + ")" + chosen_anew},
      {folder_.string(), "File not found: " + folder_.string() + " is a folder, not a project file" + chosen_anew},
      {"/dev/null",
       "/dev/null is there but is not an instruction file: it is a device, not a file of a project" + chosen_anew},
      {"", "No project named: the argument is empty" + chosen_anew},
      {"  ", "No project named: the argument is empty" + chosen_anew},
      {std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.argument.value_or("(none)") + "'");
    restart();
    PROJECT_STATE.command_line = c.argument;
    OVXINITIALISE();
    EXPECT_EQ(PROJECT_STATE.structure_folder, folder_.string());
    EXPECT_EQ(PROJECT_STATE.structure_name, "abc");
    if (c.said.empty()) {
      EXPECT_TRUE(boxes_.empty()) << boxes_;
    } else {
      ASSERT_EQ(boxes_.size(), 1u) << boxes_;
      EXPECT_EQ(boxes_.front().text, c.said);
    }
  }
  restart();
  fs::remove(ini());
  PROJECT_STATE.command_line = (root_ / "x" / "none.ins").string();
  EXPECT_EQ(ending_status(), 0);  // the dialog cancelled
  EXPECT_EQ(boxes_.size(), 1u) << boxes_;
  EXPECT_EQ(dialogs_, 1);
}

// Where nobody watches (the boxes print headless), a file that is not there ends the start before the
// settings are read or written: no project of orvex.ini or of the history is opened in its place.
TEST_F(Startup, AnUnwatchedStartOnAFileThatIsNotThereEndsIt) {
  set("ORVEX_HEADLESS_MESSAGES", "stdout");
  if (gui::has_display()) GTEST_SKIP() << "the boxes print only without a display";
  write(ini(), "StructureDirectory=" + folder_.string() + "\nStructureName=abc\n");
  const std::string settings = read_file(ini());
  const std::string why =
      "%nlOrvex ends without opening a project: a run that nobody watches works only on the project it was given.";
  const struct {
    std::string argument, said;
  } cases[] = {
      {(root_ / "x" / "none.ins").string(), "File not found: " + (root_ / "x" / "none.ins").string() +
                                                " (there is no folder " + (root_ / "x").string() + ")" + why},
      {"/dev/null", "/dev/null is there but is not an instruction file: it is a device, not a file of a project" + why},
      // An argument, though empty: a script's unset variable, never the project of orvex.ini or the history.
      {"", "No project named: the argument is empty" + why},
      {" \t ", "No project named: the argument is empty" + why},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.argument + "'");
    restart();
    PROJECT_STATE.command_line = c.argument;
    EXPECT_EQ(ending_status(), 1);
    ASSERT_EQ(boxes_.size(), 1u) << boxes_;
    EXPECT_EQ(boxes_.front().text, c.said);
    EXPECT_EQ(dialogs_, 0);
    EXPECT_TRUE(PROJECT_STATE.structure_folder.empty());
    EXPECT_EQ(read_file(ini()), settings);
    EXPECT_EQ(std::distance(fs::directory_iterator(home_), fs::directory_iterator()), 1);
  }
}

// A project's name holds no dot: an instruction file whose name holds one before ".ins" would open the project
// of the name up to its first dot and rewrite that project's files. Watched or not, the start ends before it
// has read or written anything, naming the file it would have worked on.
TEST_F(Startup, AnInstructionFileWithADotInItsNameEndsTheStart) {
  write(ini(), "StructureDirectory=" + folder_.string() + "\nStructureName=abc\n");
  const fs::path alone = root_ / "alone";
  fs::create_directories(alone);
  write(alone / "sucrose.v2.ins", "TITL sucrose\nEND\n");
  write(folder_ / "sucrose.ins", "TITL sucrose\nEND\n");
  write(folder_ / "sucrose.v2.ins", "TITL sucrose, second try\nEND\n");
  const std::string settings = read_file(ini());
  const std::string tail =
      ".%nlOrvex ends without opening a project; to work on this file, give it a name without a dot before .ins.";
  const struct {
    fs::path argument;
    std::string said;
  } cases[] = {
      {folder_ / "sucrose.v2.ins",
       "sucrose.v2.ins is not the instruction file of a project: a project's name holds "
       "no dot, so this file would open the project sucrose and work on " +
           (folder_ / "sucrose.ins").string() + tail},
      {alone / "sucrose.v2.ins",
       "sucrose.v2.ins is not the instruction file of a project: a project's name holds no "
       "dot, so this file would open the project sucrose and work on " +
           (alone / "sucrose.ins").string() + ", which is not there" + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument.string());
    restart();
    PROJECT_STATE.command_line = c.argument.string();
    EXPECT_EQ(ending_status(), 1);
    ASSERT_EQ(boxes_.size(), 1u) << boxes_;
    EXPECT_EQ(boxes_.front().text, c.said);
    EXPECT_EQ(dialogs_, 0);
    EXPECT_EQ(read_file(ini()), settings);
    EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "model sucrose"), 0) << "the model was read";
  }
  // The project's own instruction file, in any case of its letters, and the project's other files open it.
  for (const fs::path& file : {folder_ / "sucrose.ins", folder_ / "SUCROSE.INS", folder_ / "sucrose.res.bak"}) {
    SCOPED_TRACE(file.string());
    write(folder_ / "sucrose.res.bak", "x");
    restart();
    PROJECT_STATE.command_line = file.string();
    OVXINITIALISE();
    EXPECT_EQ(PROJECT_STATE.structure_name, "sucrose");
    EXPECT_EQ(PROJECT_STATE.structure_folder, folder_.string());
  }
}

// Programs started together on one settings folder each probe it with a file of their own: none takes
// another's probe away and finds the folder read-only. Eight starts at once, many times over.
TEST_F(Startup, ProbesOfTheHomeFolderStartedTogetherDoNotMeet) {
  constexpr int starts = 8, rounds = 40;
  std::vector<pid_t> children;
  for (int k = 0; k < starts; ++k) {
    const pid_t child = ::fork();
    if (child == 0) {
      int failed = 0;
      for (int r = 0; r < rounds; ++r) {
        try {
          GETORVEXDIR();
        } catch (const ProgramEnd&) {
          ++failed;
        }
      }
      ::_exit(failed == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a start found the folder read-only";
  }
  for (const auto& entry : fs::directory_iterator(home_))
    EXPECT_FALSE(entry.path().filename().string().starts_with("test.")) << entry.path();
}

TEST_F(Startup, CommandLineNamesWithAndWithoutADot) {
  write(folder_ / "sucrose.res.bak", "x");
  write(folder_ / "README", "x");
  PROJECT_STATE.command_line = (folder_ / "sucrose.res.bak").string();
  OVXCHECKCOMMANDLINE();
  EXPECT_EQ(PROJECT_STATE.structure_name, "sucrose");
  PROJECT_STATE.command_line = (folder_ / "README").string();
  OVXCHECKCOMMANDLINE();
  EXPECT_EQ(PROJECT_STATE.structure_name, "README");
  EXPECT_EQ(PROJECT_STATE.structure_folder, folder_.string());
}

TEST_F(Startup, StructureFolderLengthLimit) {
  // A folder of exactly 242 characters opens; one more ends the program.
  fs::path folder = root_;
  while (folder.string().size() < 242 - 60) folder /= std::string(50, 'd');
  folder /= std::string(242 - folder.string().size() - 1, 'e');
  ASSERT_EQ(folder.string().size(), 242u);
  fs::create_directories(folder);
  write(ini(), "StructureDirectory=" + folder.string() + "\nStructureName=abc\n");
  OVXINITIALISE();
  EXPECT_EQ(PROJECT_STATE.structure_folder, folder.string());

  restart();
  write(ini(), "StructureDirectory=" + folder.string() + "f\nStructureName=abc\n");
  EXPECT_EQ(ending_status(), 1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Folder name in ORVEX.INI file is too long");
}

TEST_F(Startup, OutsideProgramsFromTheEnvironment) {
  const fs::path ellview = root_ / "Ellview";
  fs::create_directories(ellview);
  write(ellview / "ellview3", "#!/bin/sh\n");
  fs::permissions(ellview / "ellview3", fs::perms::owner_all);
  write(root_ / "path" / "rasmol", "#!/bin/sh\n");
  fs::permissions(root_ / "path" / "rasmol", fs::perms::owner_all);
  set("ELLVIEW3DIR", ellview.string());
  set("RASEXE", "rasmol");
  set("DIRDIFDIR", (root_ / "nothing").string());
  set("POVEXE", "/opt/Configured/povray");
  write(ini(),
        "StructureDirectory=" + folder_.string() + "\nStructureName=abc\nSysExec(17)=/opt/Configured/povray-3.7\n");
  OVXINITIALISE();
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::Ellview], (ellview / "ellview3").string());
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::RasMol], (root_ / "path" / "rasmol").string());
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::Dirdif], "");
  // What orvex.ini configures wins over the environment.
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::PovRay], "/opt/Configured/povray-3.7");
}

TEST_F(Startup, NamedColoursOfTheInstallation) {
  PROJECT_STATE.system_files_folder = (install_ / "data").string() + "/";
  READRGBCOLORSFILE();
  EXPECT_TRUE(boxes_.empty());
  // Values of the X Window System colour table (rgb.txt), which the file was made from.
  struct Expected {
    std::string name;
    double r, g, b;
  };
  const Expected expected[] = {
      {"Gainsboro", 220, 220, 220}, {"CornflowerBlue", 100, 149, 237}, {"Navy", 0, 0, 128}, {"Firebrick", 178, 34, 34}};
  EXPECT_EQ(COLOUR_NAME_TABLE.count, 125);
  for (const auto& e : expected) {
    const auto end = COLOUR_NAME_TABLE.entries.begin() + COLOUR_NAME_TABLE.count;
    const auto it =
        std::find_if(COLOUR_NAME_TABLE.entries.begin(), end, [&](const ColourName& c) { return c.name == e.name; });
    ASSERT_NE(it, end) << e.name;
    EXPECT_EQ(it->red, e.r) << e.name;
    EXPECT_EQ(it->green, e.g) << e.name;
    EXPECT_EQ(it->blue, e.b) << e.name;
  }
}

struct ColourFileCase {
  const char* what;
  std::string text;
  int count;
  const char* box;  // "" none
};

std::ostream& operator<<(std::ostream& out, const ColourFileCase& c) { return out << c.what; }

class ColourFile : public Startup, public ::testing::WithParamInterface<ColourFileCase> {};

std::string colour_lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "colour" + std::to_string(i) + " 1 2 3\n";
  return text;
}

TEST_P(ColourFile, Reads) {
  const ColourFileCase& c = GetParam();
  PROJECT_STATE.system_files_folder = (install_ / "data").string() + "/";
  write(install_ / "data" / "rgbcols.dat", c.text);
  READRGBCOLORSFILE();
  EXPECT_EQ(COLOUR_NAME_TABLE.count, c.count) << c.what;
  if (*c.box) {
    ASSERT_EQ(boxes_.size(), 1u) << c.what;
    EXPECT_EQ(boxes_[0].text, c.box);
  } else {
    EXPECT_TRUE(boxes_.empty()) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColourFile,
    ::testing::Values(ColourFileCase{"comments and blanks",
                                     "# colours\n\n   \nred 255 0 0\n  #indented comment\nblue 0,0,255\n", 2, ""},
                      ColourFileCase{"two numbers", "red 255 0 0\ngreen 0 255\n", 0,
                                     "Error in RGB Colours definition file"},
                      ColourFileCase{"not a number", "red 255 0 zero\n", 0, "Error in RGB Colours definition file"},
                      ColourFileCase{"a name alone", "red\n", 0, "Error in RGB Colours definition file"},
                      ColourFileCase{"131 lines", colour_lines(130) + "broken 1 2\n", 130, ""},
                      ColourFileCase{"long name", "averyveryverylongcolourname 1 2 3\n", 1, ""}));

TEST_F(Startup, ColourNamesAreCappedAndCapitalised) {
  PROJECT_STATE.system_files_folder = (install_ / "data").string() + "/";
  write(install_ / "data" / "rgbcols.dat", "averyveryverylongcolourname 1 2 3\n");
  READRGBCOLORSFILE();
  ASSERT_EQ(COLOUR_NAME_TABLE.count, 1);
  EXPECT_EQ(COLOUR_NAME_TABLE.entries[0].name, "Averyveryverylongcol");
}

TEST_F(Startup, AMissingColourFileIsNotFatal) {
  PROJECT_STATE.system_files_folder = (root_ / "nowhere").string() + "/";
  READRGBCOLORSFILE();
  EXPECT_EQ(COLOUR_NAME_TABLE.count, 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "RGB Colours definition file not found.%nlDefault colours used.");
}

TEST(FontFile, TrueTypeSignatures) {
  const fs::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (fs::exists(dejavu)) {
    EXPECT_TRUE(is_truetype_file(dejavu));
  }
  EXPECT_FALSE(is_truetype_file("/etc/hostname"));
  EXPECT_FALSE(is_truetype_file("/no/such/font.ttf"));
  EXPECT_FALSE(is_truetype_file("/usr"));
}

}  // namespace
}  // namespace orvex
