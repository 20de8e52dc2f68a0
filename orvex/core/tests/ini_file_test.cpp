/*
 * Follows the settings file orvex.ini from text to the global tables and back. A test writes the
 * file into a temporary home folder, lets READINITFILE fill PROJECT_STATE, OPTION_FLAGS and the
 * other tables, and often calls WRITEINITFILE and inspects the text or reads it again. Because
 * those tables outlive a test, the fixture saves several of them and puts them back. It also
 * controls PATH, EDITOR and XTALHOME, since without a settings file the program slots are filled
 * from what is installed on the machine.
 */
#include "orvex/core/fatal.hpp"
#include "orvex/core/ini_file.hpp"
#include "orvex/core/project_history.hpp"
#include "project_folder_fixture.hpp"

#include "syskit/environment.hpp"

#include <sys/stat.h>

#include <optional>
#include <sstream>

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedEnv;

// The lines of orvex.ini with their trailing blanks dropped, as the suite's readers see them.
std::vector<std::string> trimmed_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) {
    const auto end = line.find_last_not_of(' ');
    // A line of blanks alone becomes an empty string, so the number of lines stays that of the
    // file.
    lines.push_back(end == std::string::npos ? std::string() : line.substr(0, end + 1));
  }
  return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Builds a small world under root_: "home" for orvex.ini, "orvex" with bin and data as the
// installation, and "path" as the only folder searched for programs.
class IniFile : public test::ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    // These tables are global and the tests fill them with made-up entries, so copies are taken
    // here for TearDown.
    saved_links_ = WEB_LINK_TABLE;
    saved_menus_ = USER_MENU_TABLE;
    saved_history_ = PROJECT_HISTORY;
    saved_colours_ = COLOUR_TABLES;
    home_ = root_ / "home";
    install_ = root_ / "orvex";
    fs::create_directories(home_);
    fs::create_directories(install_ / "bin");
    fs::create_directories(install_ / "data");
    fs::create_directories(root_ / "path");
    PROJECT_STATE.home_folder = home_.string();
    // The installation folders are worked out from this path. The program file itself is not
    // created; only the folders around it exist.
    PROJECT_STATE.program_path = (install_ / "bin" / "orvex32").string();
    // Only the programs a test puts there are installed.
    path_ = std::make_unique<ScopedEnv>("PATH", (root_ / "path").string());
    // An editor or Xtal folder set on the machine that runs the tests must not find its way into
    // the program slots.
    editor_ = std::make_unique<ScopedEnv>("EDITOR", std::nullopt);
    xtal_ = std::make_unique<ScopedEnv>("XTALHOME", std::nullopt);
  }
  void TearDown() override {
    // The overrides end in the reverse order of their making, before the base fixture takes down
    // its part.
    xtal_.reset();
    editor_.reset();
    path_.reset();
    WEB_LINK_TABLE = saved_links_;
    USER_MENU_TABLE = saved_menus_;
    PROJECT_HISTORY = saved_history_;
    COLOUR_TABLES = saved_colours_;
    ProjectFolder::TearDown();
  }

  fs::path ini() const { return home_ / "orvex.ini"; }
  void write_ini(const std::string& text) { write(ini(), text); }
  // Puts a stub on the search path. It needs the execute permission set below to pass for an
  // installed program.
  void install_program(const std::string& name) {
    const fs::path p = root_ / "path" / name;
    write(p, "#!/bin/sh\nexit 0\n");
    fs::permissions(p, fs::perms::owner_all);
  }

  fs::path home_, install_;

 private:
  WebLinkTable saved_links_;
  UserMenuTable saved_menus_;
  ProjectHistory saved_history_;
  ColourTables saved_colours_;
  std::unique_ptr<ScopedEnv> path_, editor_, xtal_;
};

TEST_F(IniFile, SettingsSurviveAWriteAndARead) {
  write_ini(
      "[Preferences]\nBeepOnWarnings=no\nUseHugeShelxlVersion=yes\n[Executables]\n"
      "SysExec(05)=/opt/Ellview 3/EllView32\n[Files]\nStructureName=Sucrose_A\n");
  // The switch starts opposite to the value in the file, so the check passes only if the line was
  // really read.
  OPTION_FLAGS[option::BeepOnWarnings] = 1;
  READINITFILE();
  EXPECT_EQ(OPTION_FLAGS[option::BeepOnWarnings], 0);
  EXPECT_EQ(OPTION_FLAGS[option::UseHugeShelxlVersion], 1);
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[5], "/opt/Ellview 3/EllView32");
  EXPECT_EQ(PROJECT_STATE.structure_name, "Sucrose_A");

  WRITEINITFILE();
  const auto lines = trimmed_lines(ini());
  EXPECT_TRUE(has_line(lines, "BeepOnWarnings=no"));
  EXPECT_TRUE(has_line(lines, "UseHugeShelxlVersion=yes"));
  EXPECT_TRUE(has_line(lines, "SysExec(05)=/opt/Ellview 3/EllView32"));

  // The values are spoiled again after writing, so the second round of checks can only succeed
  // from what WRITEINITFILE put into the file.
  OPTION_FLAGS[option::BeepOnWarnings] = 1;
  OPTION_FLAGS[option::UseHugeShelxlVersion] = 0;
  EXTERNAL_PROGRAM_TABLE.clear();
  READINITFILE();
  EXPECT_EQ(OPTION_FLAGS[option::BeepOnWarnings], 0);
  EXPECT_EQ(OPTION_FLAGS[option::UseHugeShelxlVersion], 1);
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[5], "/opt/Ellview 3/EllView32");
  EXPECT_EQ(PROJECT_STATE.structure_name, "Sucrose_A");
}

TEST_F(IniFile, FileHasItsSectionsInOrderWithTextsInTheirFullWidth) {
  // No file exists yet, so this read only sets the defaults, and the writer then has a value for
  // each section.
  READINITFILE();
  PROJECT_STATE.structure_folder = "/Data/Project One";
  PROJECT_STATE.structure_name = "abc";
  WRITEINITFILE();
  const auto lines = trimmed_lines(ini());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].substr(0, 1), "#");
  const std::vector<std::string> sections = {"[Directories]",    "[Files]",        "[Executables]", "[Websites]",
                                             "[CIF Dictionary]", "[Preferences]",  "[UserMenus]",   "[SystemColours]",
                                             "[History]",        "[Hardware data]"};
  std::size_t at = 0;
  for (const auto& s : sections) {
    // The search starts where the section before was found, so a section out of order is missed
    // and fails the test.
    auto it = std::find(lines.begin() + static_cast<long>(at), lines.end(), s);
    ASSERT_NE(it, lines.end()) << s;
    const auto index = static_cast<std::size_t>(it - lines.begin());
    // A line of one blank separates two sections; none follows the last.
    if (s != sections.front()) {
      EXPECT_NE(read_file(ini()).find("\n \n" + s + "\n"), std::string::npos) << s;
    }
    at = index;
  }
  EXPECT_EQ(lines.back(), "KappaSupportAngle=50.00000");
  // Folders keep their case; text values fill their field's width.
  const std::string text = read_file(ini());
  // The 17 characters of the folder are filled up with blanks to 255, and the 3 of the name below
  // to 80. PlatonDefaultFile is written without such padding.
  EXPECT_NE(text.find("StructureDirectory=/Data/Project One" + std::string(255 - 17, ' ') + "\n"), std::string::npos);
  EXPECT_NE(text.find("StructureName=abc" + std::string(77, ' ') + "\n"), std::string::npos);
  EXPECT_NE(text.find("\nPlatonDefaultFile=spf\n"), std::string::npos);
}

TEST_F(IniFile, LongTextsAreWrittenWhole) {
  READINITFILE();
  // With the slash this makes 301 characters, more than the 255 that a folder is padded to. The
  // width is a minimum, and a longer text must not be cut.
  const std::string folder = "/" + std::string(300, 'F');
  PROJECT_STATE.structure_folder = folder;
  WRITEINITFILE();
  // Cleared so that the folder compared below comes from the file and not from memory.
  PROJECT_STATE.structure_folder.clear();
  READINITFILE();
  EXPECT_EQ(PROJECT_STATE.structure_folder, folder);
}

// One line of the file with its switch before and after reading. Where the two values are equal,
// the row shows that an empty value leaves the switch on.
struct YesNoCase {
  const char* line;
  int index;
  int before;
  int after;
};

// Lets GoogleTest name a failing row by its line of text instead of by the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const YesNoCase& c) { return out << c.line; }

class IniYesNo : public IniFile, public ::testing::WithParamInterface<YesNoCase> {};

TEST_P(IniYesNo, ValueDecidesTheSwitch) {
  const YesNoCase& c = GetParam();
  write_ini(std::string(c.line) + "\n");
  OPTION_FLAGS[c.index] = c.before;
  READINITFILE();
  EXPECT_EQ(OPTION_FLAGS[c.index], c.after) << c.line;
}

// There is no common rule for yes and no. "sure" turns ConfirmProgramExit on because it has no n,
// whereas "YES" turns UseDynamicMenus off because it has no lower-case y. For the default input
// files, the word picks which of several switches is turned on.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniYesNo,
    ::testing::Values(
        YesNoCase{"BeepOnWarnings=no", option::BeepOnWarnings, 1, 0},
        YesNoCase{"beeponwarnings=Yes", option::BeepOnWarnings, 0, 1},  // keys in any case
        YesNoCase{"  MaintainBackup=y", option::MaintainBackup, 0, 1},
        YesNoCase{"ConfirmProgramExit=", option::ConfirmProgramExit, 1, 1},  // empty keeps the confirmation
        YesNoCase{"ConfirmProgramExit=No", option::ConfirmProgramExit, 1, 0},
        YesNoCase{"ConfirmProgramExit=sure", option::ConfirmProgramExit, 0, 1},  // on unless there is an n
        YesNoCase{"CheckForUpdates=", option::CheckForUpdates, 0, 1},            // empty switches the check on
        YesNoCase{"CheckForUpdates=no", option::CheckForUpdates, 1, 0},
        YesNoCase{"AlwaysAskReflFile=", option::AlwaysAskReflFile, 1, 0},  // empty means no
        YesNoCase{"ProgramLocking=", option::ProgramLocking, 1, 1},
        YesNoCase{"UseDynamicMenus=YES", option::UseDynamicMenus, 1, 0},  // only a lower-case y counts here
        YesNoCase{"UseDynamicMenus=yes", option::UseDynamicMenus, 0, 1},
        YesNoCase{"UseDynamicMenus=", option::UseDynamicMenus, 1, 1},
        YesNoCase{"DefaultMercuryInputFile=RES", option::MercuryInputResultFile, 0, 1},
        YesNoCase{"DefaultMercuryInputFile=cif", option::MercuryInputProjectCif, 0, 1},
        YesNoCase{"DefaultenCIFerInputCIF=Archive", option::EnciferInputArchiveCif, 0, 1},
        YesNoCase{"UseNewCIFSymmetryNames=yes", option::UseNewCIFSymmetryNames, 0, 1}));

TEST_F(IniFile, MercuryStyles) {
  write_ini("MercuryWindowsStyle=Motif\n");
  READINITFILE();
  EXPECT_EQ(OPTION_FLAGS[option::MercuryStyleMotif], 1);
  EXPECT_EQ(OPTION_FLAGS[option::MercuryStyleWindows], 0);

  // Styles are separate switches, so the Motif one from the first part is cleared before the next
  // file is read.
  OPTION_FLAGS.clear();
  write_ini("MercuryWindowsStyle=amiga\n");
  READINITFILE();
  // A style that is not known falls back to the Windows one.
  EXPECT_EQ(OPTION_FLAGS[option::MercuryStyleWindows], 1);

  OPTION_FLAGS.clear();
  // Repeated lines add up: both styles are on after reading, and each gets its own line when
  // written. The Windows style is not added once others are chosen.
  write_ini("MercuryWindowsStyle=cde\nMercuryWindowsStyle=sgi\n");
  READINITFILE();
  EXPECT_EQ(OPTION_FLAGS[option::MercuryStyleCde], 1);
  EXPECT_EQ(OPTION_FLAGS[option::MercuryStyleSgi], 1);
  WRITEINITFILE();
  const auto lines = trimmed_lines(ini());
  EXPECT_TRUE(has_line(lines, "MercuryWindowsStyle=cde"));
  EXPECT_TRUE(has_line(lines, "MercuryWindowsStyle=sgi"));
  EXPECT_FALSE(has_line(lines, "MercuryWindowsStyle=windows"));
}

TEST_F(IniFile, ProgramSlots) {
  // The slot number must fill two digit columns: 05 and 40 are accepted, while x7 and a single 7
  // leave slot 7 blank.
  write_ini(
      "SysExec(05)=/usr/bin/ellview\nSysExec(x7)=/usr/bin/polyview\nSysExec(40)=/opt/x/Forty\n"
      "SysExec(7)=/usr/bin/seven\nRasMolExecutable=/opt/RasMol/rasmol\n");
  {
    // The variable is set only while the file is read; the slot keeps its value after the scope
    // ends.
    ScopedEnv xtal("XTALHOME", "/opt/Xtal");
    READINITFILE();
  }
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[5], "/usr/bin/ellview");
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[7], "");  // the slot columns are not digits
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[40], "/opt/x/Forty");
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[4], "/opt/RasMol/rasmol");  // the older key of slot 4
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::XtalHome], "/opt/Xtal");
  // The count limits what is written, not what is read: slot 40 holds its program in memory, but
  // is not saved.
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE.count, 28);
  WRITEINITFILE();
  const std::string text = read_file(ini());
  // A program read under the older key is written back under its slot number, so the file moves to
  // the newer form.
  EXPECT_NE(text.find("SysExec(04)=/opt/RasMol/rasmol"), std::string::npos);
  EXPECT_EQ(text.find("SysExec(40)"), std::string::npos);  // beyond the count
  EXPECT_EQ(text.find("SysExec(29)"), std::string::npos);
  EXPECT_EQ(text.find("SysExec(03)"), std::string::npos);  // blank slots are not written
}

TEST_F(IniFile, UserMenuItems) {
  std::string text;
  // Eleven items for one menu, one more than it holds. The blanks in the program path check that a
  // value runs up to the next keyword and not just to the next blank.
  for (int i = 1; i <= 11; ++i)
    text += "UserMenuItem=MENU=Refine   TAG=Tool" + std::to_string(i) + " EXE=/opt/My Tools/Tool" + std::to_string(i) +
            " ARGS=-f Input.INS\n";
  text += "UserMenuItem=MENU=Model TAG=NoArgs EXE=/usr/bin/x\n";
  // No menu has this name, so the item has nowhere to go.
  text += "UserMenuItem=MENU=Nowhere TAG=X EXE=/usr/bin/x ARGS=\n";
  // This form has no keywords: the first blank ends the tag and the rest is the program, blanks
  // included. A line with a tag alone, such as the next one, is dropped.
  text += "gra_useritem=Viewer /usr/bin/My Viewer\n";
  text += "gra_useritem=Lonely\n";
  write_ini(text);
  READINITFILE();
  // Menus are addressed by number in the table, and the items of a menu count from 1.
  const int refine = 5, model = 1, graphics = 7;
  ASSERT_EQ(USER_MENU_TABLE.count(refine), 10);  // the eleventh is dropped
  EXPECT_EQ(USER_MENU_TABLE.item(refine, 1).tag, "Tool1");
  EXPECT_EQ(USER_MENU_TABLE.item(refine, 1).program, "/opt/My Tools/Tool1");
  EXPECT_EQ(USER_MENU_TABLE.item(refine, 1).arguments, "-f Input.INS");
  EXPECT_EQ(USER_MENU_TABLE.count(model), 0);  // no ARGS=
  ASSERT_EQ(USER_MENU_TABLE.count(graphics), 1);
  EXPECT_EQ(USER_MENU_TABLE.item(graphics, 1).tag, "Viewer");
  EXPECT_EQ(USER_MENU_TABLE.item(graphics, 1).program, "/usr/bin/My Viewer");

  WRITEINITFILE();
  const auto lines = trimmed_lines(ini());
  // Menu name and tag are padded to fixed widths, whereas program and arguments follow at their
  // own length.
  EXPECT_TRUE(
      has_line(lines, "UserMenuItem=MENU=Refine   TAG=Tool10       EXE=/opt/My Tools/Tool10 ARGS=-f Input.INS"));
  // Reading the written file into an empty table shows that the padding does no harm to the
  // values.
  USER_MENU_TABLE.clear();
  READINITFILE();
  EXPECT_EQ(USER_MENU_TABLE.count(refine), 10);
  EXPECT_EQ(USER_MENU_TABLE.item(graphics, 1).program, "/usr/bin/My Viewer");
  EXPECT_EQ(USER_MENU_TABLE.item(refine, 10).arguments, "-f Input.INS");
}

TEST_F(IniFile, HistoryKeepsCaseAndOnlyWritesFoldersThatExist) {
  fs::create_directories(root_ / "Data" / "Sucrose");
  const std::string kept = (root_ / "Data" / "Sucrose").string();
  // Three entries: a folder that exists, with a trailing slash; one without DIR=, which is dropped
  // on reading; and one whose folder is missing.
  write_ini("HistoryFile=NAME=Sucrose DIR=" + kept + "/\n" + "HistoryFile=NAME=nodir\n" +
            "HistoryFile=NAME=gone DIR=/no/such/folder\n");
  READINITFILE();
  ASSERT_EQ(PROJECT_HISTORY.entries.size(), 2u);
  EXPECT_EQ(PROJECT_HISTORY.entries[0].name, "Sucrose");
  EXPECT_EQ(PROJECT_HISTORY.entries[0].folder, kept);  // trailing "/" removed
  // Reading keeps an entry whose folder is missing; only writing leaves it out. A project on a
  // folder that is absent at that moment is therefore gone from the saved history.
  EXPECT_EQ(PROJECT_HISTORY.entries[1].folder, "/no/such/folder");
  WRITEINITFILE();
  const auto lines = trimmed_lines(ini());
  EXPECT_TRUE(has_line(lines, "HistoryFile=NAME=Sucrose DIR=" + kept));
  EXPECT_EQ(read_file(ini()).find("/no/such/folder"), std::string::npos);
}

TEST_F(IniFile, HistoryHoldsTwentyProjects) {
  std::string text;
  for (int i = 1; i <= 22; ++i)
    text += "HistoryFile=NAME=p" + std::to_string(i) + " DIR=/d/p" + std::to_string(i) + "\n";
  write_ini(text);
  READINITFILE();
  ASSERT_EQ(PROJECT_HISTORY.entries.size(), 20u);
  // The first twenty lines win, so p21 and p22 are ignored and do not push out earlier entries.
  EXPECT_EQ(PROJECT_HISTORY.entries.back().name, "p20");
}

TEST_F(IniFile, NumbersColoursAndFiles) {
  // Good and bad values are mixed: "abc" is no number, "x" breaks off a colour list, and "xyz" is
  // no known file type.
  write_ini(
      "CloseDelay=5\nLastLoadTime=abc\nMenuWindowHeight=120\nKappaSupportAngle=52.5\n"
      "ContourTable=1,2,3,4,5,6\nGraphTable=7 8 x 10 11 12\nEllview3DefaultFile=RESULT\nPlatonDefaultFile=xyz\n"
      "Help_URL=https://Example.org/Help\n");
  PROJECT_STATE.last_load_time = 77;
  READINITFILE();
  EXPECT_EQ(PROJECT_STATE.close_delay, 5);
  EXPECT_EQ(PROJECT_STATE.last_load_time, 0);  // the default before reading; the bad value is ignored
  EXPECT_EQ(PROJECT_STATE.menu_window_height, 120);
  EXPECT_DOUBLE_EQ(PROJECT_STATE.kappa_support_angle, 52.5);
  EXPECT_EQ(COLOUR_TABLES.contour, (std::array<int, 6>{1, 2, 3, 4, 5, 6}));
  // The graph table takes the values up to the one that fails; 195,195,195 is the default background.
  EXPECT_EQ(COLOUR_TABLES.graph[0], 7);
  EXPECT_EQ(COLOUR_TABLES.graph[1], 8);
  // The x ends the list, so the 10, 11 and 12 after it are not used and the third entry keeps its
  // default. Packed as red + 256 green + 65536 blue, grey 195 gives 195 * 65793 = 12829635.
  EXPECT_EQ(COLOUR_TABLES.graph[2], 195 + 256 * 195 + 65536 * 195);
  // RESULT is stored as "res", and the unknown xyz below gives way to "spf".
  EXPECT_EQ(PROJECT_STATE.ellview_default_file, "res");
  EXPECT_EQ(PROJECT_STATE.platon_default_file, "spf");
  // Addresses keep their capitals, as the part after the host may depend on them.
  EXPECT_EQ(WEB_LINK_TABLE[web_link::Help], "https://Example.org/Help");
  WRITEINITFILE();
  const auto lines = trimmed_lines(ini());
  EXPECT_TRUE(has_line(lines, "KappaSupportAngle=52.50000"));
  EXPECT_TRUE(has_line(lines, "ContourTable=1,2,3,4,5,6"));
  EXPECT_TRUE(has_line(lines, "CloseDelay=5"));
  EXPECT_TRUE(has_line(lines, "MenuWindowHeight=120"));
}

// Two of the values worked out: dark blue is 160 * 65536 = 10485760, and purple is 130 + 130 *
// 65536 = 8519810.
TEST_F(IniFile, ColourTableDefaultsAreTheDocumentedColours) {
  READINITFILE();
  // Contour: dark blue (0, 0, 160), dark red (150, 0, 0), light grey (195, 195, 195), black, purple
  // (130, 0, 130), black; as red + 256 green + 65536 blue.
  EXPECT_EQ(COLOUR_TABLES.contour, (std::array<int, 6>{10485760, 150, 12829635, 0, 8519810, 0}));
}

TEST_F(IniFile, FoldersThatAreGoneFallBackToTheInstallation) {
  fs::create_directories(root_ / "Help Files");
  // One folder is missing and is replaced from the installation; the other exists and is kept.
  // Both come back with a trailing slash, which the names joined to them rely on.
  write_ini("SystemFilesDirectory=/no/such/files\nHelpFilesDirectory=" + (root_ / "Help Files").string() + "\n");
  READINITFILE();
  EXPECT_EQ(PROJECT_STATE.system_files_folder, (install_ / "data").string() + "/");
  EXPECT_EQ(PROJECT_STATE.programs_folder, (install_ / "bin").string() + "/");
  EXPECT_EQ(PROJECT_STATE.help_folder, (root_ / "Help Files").string() + "/");
  // The manuals folder follows the help folder that was read, not that of the installation.
  EXPECT_EQ(PROJECT_STATE.manuals_folder, (root_ / "Help Files").string() + "/manuals/");
}

// These paths need not exist, as the folders are derived from the text of the program path alone,
// so the test does without the fixture.
TEST(InstallationFolders, FromTheProgramPath) {
  const auto installed = installation_folders("/opt/orvex/bin/orvex32");
  EXPECT_EQ(installed.programs, "/opt/orvex/bin/");
  EXPECT_EQ(installed.system_files, "/opt/orvex/data/");
  EXPECT_EQ(installed.help, "/opt/orvex/data/help/");
  // When the program is not in a folder called bin, data is looked for below the program's own
  // folder instead of beside it.
  const auto loose = installation_folders("/home/me/Orvex Build/orvex32");
  EXPECT_EQ(loose.programs, "/home/me/Orvex Build/");
  EXPECT_EQ(loose.system_files, "/home/me/Orvex Build/data/");
}

TEST_F(IniFile, HomeFolderFaultsEndTheProgram) {
  // Blanks count as no home folder. Without one there is no place for the settings, so the program
  // ends after one box.
  PROJECT_STATE.home_folder = "   ";
  EXPECT_THROW(READINITFILE(), ProgramEnd);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Illegal home directory name");

  boxes_.clear();
  // The slash and 242 letters make 243 characters, which is over the accepted length.
  PROJECT_STATE.home_folder = "/" + std::string(242, 'h');
  EXPECT_THROW(READINITFILE(), ProgramEnd);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Home pathname is too long");
}

TEST_F(IniFile, HomeFolderWithTrailingSlash) {
  write_ini("StructureName=abc\n");
  PROJECT_STATE.home_folder = home_.string() + "/";
  READINITFILE();
  // The slash is removed in the project state itself, so later joins with the home folder do not
  // double it.
  EXPECT_EQ(PROJECT_STATE.home_folder, home_.string());
  EXPECT_EQ(PROJECT_STATE.structure_name, "abc");
}

TEST_F(IniFile, ACrashWhileWritingLeavesTheOldFile) {
  write_ini("BeepOnWarnings=no\n");
  READINITFILE();
  // Written once in full first, so that the comparison below is with a complete file in the
  // writer's own form.
  WRITEINITFILE();
  const std::string before = read_file(ini());
  PROJECT_STATE.structure_name = "changed";
  EXPECT_FALSE(write_init_file(ini(), [](int line) {
    if (line == 12) throw std::runtime_error("power failure");
  }));
  // The old file has to stay whole until the new text is complete, so the lines cannot be written
  // straight over it.
  EXPECT_EQ(read_file(ini()), before);
  // Nothing half-written is left beside it.
  int files = 0;
  for (const auto& e : fs::directory_iterator(home_)) {
    ++files;
    EXPECT_EQ(e.path().filename(), "orvex.ini");
  }
  EXPECT_EQ(files, 1);
  // The next write goes through.
  EXPECT_TRUE(write_init_file(ini()));
  // The changed name was still in memory after the failed attempt, and a second attempt saves it.
  EXPECT_NE(read_file(ini()).find("StructureName=changed"), std::string::npos);
}

TEST_F(IniFile, AHomeThatTakesNoFileIsNotReported) {
  READINITFILE();
  // The folder is switched after reading, so only the write meets a home that does not exist. The
  // writer neither creates it nor shows a box.
  PROJECT_STATE.home_folder = (root_ / "missing").string();
  WRITEINITFILE();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

TEST_F(IniFile, WithoutAFileTheInstalledProgramsFillTheSlots) {
  install_program("rasmol");
  install_program("povray");
  install_program("xdg-open");
  install_program("vim");
  // The variable may carry options: only the first word is looked up on the path, and " -p" is
  // kept behind the full path found.
  ScopedEnv editor("EDITOR", "vim -p");
  ScopedEnv xtal("XTALHOME", "/opt/xtal");
  READINITFILE();
  const std::string bin = (root_ / "path").string() + "/";
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::RasMol], bin + "rasmol");
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::PovRay], bin + "povray");
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::WebBrowser], bin + "xdg-open");
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::EditorCommandLine], bin + "vim -p");
  // A program that is not installed leaves its slot blank, yet the count stays at 28 whatever was
  // found.
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::Mercury], "");
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::XtalHome], "/opt/xtal");
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE.count, 28);
  EXPECT_EQ(PROJECT_STATE.cif_dictionary_name, "cif_core.dic");
  EXPECT_EQ(PROJECT_STATE.cif_dictionary_version, "2.3");
  EXPECT_EQ(OPTION_FLAGS[option::MercuryStyleWindows], 1);
}

TEST_F(IniFile, SettingsOfAnExistingFileAreNotSearched) {
  install_program("rasmol");
  // The file names no programs at all, but the fact that it exists is enough to stop the search.
  // The installed rasmol is not picked up, and the user's blank slots stay blank.
  write_ini("[Files]\nStructureName=abc\n");
  READINITFILE();
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::RasMol], "");
}

TEST_F(IniFile, GetInitPar) {
  std::string value = "kept";
  // Without an equals sign there is no value to take, and the caller's variable is left as it was.
  GETINITPAR("NoEqualsSign", value);
  EXPECT_EQ(value, "kept");
  // The first equals sign splits key and value; a later one belongs to the value. Blanks are
  // trimmed at both ends, but not inside.
  GETINITPAR("Key=   Two Words  =x  ", value);
  EXPECT_EQ(value, "Two Words  =x");
}

}  // namespace
}  // namespace orvex
