/*
 * Checks the dialogs of the core in two ways. A gui::Recorder answers a window with a fixed button
 * number and keeps the formats it was built from, which from_caption turns into strings to
 * compare; gui::driver instead queues key, list and button actions that are carried out on the
 * running window, and take_errors must be empty afterwards. The Dialogs fixture supplies a project
 * folder, where the tests write the files that the choosers are to find. Many of the functions use
 * one string for input and output, so tests set it again before each call.
 */
#include "orvex/core/dialogs.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/hooks.hpp"
#include "orvex/core/notices.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/system_utils.hpp"
#include "project_folder_fixture.hpp"
#include "orvex_test/temp_folder.hpp"

#include "gui/driver.hpp"
#include "gui/winio.hpp"

namespace orvex {
namespace {

using test::ProjectFolder;
namespace fs = std::filesystem;

// The formats of a recorded window from its caption on, each with its values described.
std::vector<std::string> from_caption(const gui::Recorder& r) {
  std::vector<std::string> out;
  bool started = false;
  for (const auto& f : r.formats()) {
    // Stays true once the caption has been met, so whatever was recorded before the window's own
    // caption is dropped and the caption is always the first string returned.
    started = started || f.format == "%`ca@&";
    if (!started) continue;
    std::string s = f.format;
    // A format with values becomes for example "%`ca@& {text 'Orvex Message'}", while one without
    // values stays as it is. Expected strings have to be written in this form.
    for (const auto& v : f.values) s += " {" + v.describe() + "}";
    out.push_back(s);
  }
  return out;
}

bool has(const std::vector<std::string>& formats, const std::string& wanted) {
  return std::find(formats.begin(), formats.end(), wanted) != formats.end();
}

class Dialogs : public ProjectFolder {
 protected:
  // The boxes are built, not collected, in these tests.
  void SetUp() override {
    // The base sets up first, so that the null observer is laid over whatever the base has put in
    // place.
    ProjectFolder::SetUp();
    plain_ = std::make_unique<ScopedMessageObserver>(nullptr);
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the observer has to go before the base takes its own
    // state down.
    plain_.reset();
    ProjectFolder::TearDown();
  }
  // Held by pointer because its life runs from SetUp to TearDown and not over a block.
  std::unique_ptr<ScopedMessageObserver> plain_;
};

TEST_F(Dialogs, MessageBoxesAreBuiltAsTheSuiteShowsThem) {
  const std::vector<std::string> head = {"%`ca@& {text 'Orvex Message'}", "%tc& {int 16711680}", "%ob[invisible]&"};
  const std::vector<std::string> text = {"%cb&", "%ob[invisible]&", "First line%nl%cnsecond line&", "%cb&", "%ff&",
                                         "%nl&"};
  // Builds the whole list in window order: head, icon, text, buttons and a closing blank. As whole
  // lists are compared, an added, missing or moved format fails the test; only the icon and the
  // buttons differ between the three kinds of box.
  auto expected = [&](const std::string& icon, const std::vector<std::string>& buttons) {
    std::vector<std::string> all = head;
    all.push_back(icon);
    all.insert(all.end(), text.begin(), text.end());
    all.insert(all.end(), buttons.begin(), buttons.end());
    all.push_back(" ");
    return all;
  };
  {
    gui::Recorder rec(1);
    OVXINFOMESSAGE("First line%nl%cnsecond line");
    EXPECT_EQ(from_caption(rec), expected("%2si*&", {"%cn&", "%`10bt[&OK]&"}));
  }
  {
    gui::Recorder rec(1);
    OVXERRORMESSAGE("First line%nl%cnsecond line");
    EXPECT_EQ(from_caption(rec), expected("%2si#&", {"%cn&", "%`10bt[&OK]&"}));
  }
  {
    gui::Recorder rec(1);
    int answer = -1;
    OVXQUESTIONMESSAGE("First line%nl%cnsecond line", answer);
    EXPECT_EQ(from_caption(rec),
              expected("%2si?&", {"%rj&", "%`10bt[&Yes]&", "   &", "%10bt[&No]&", "   &", "%10bt[&Cancel]&"}));
  }
  // With BeepOnWarnings the box sounds as it opens.
  OPTION_FLAGS[option::BeepOnWarnings] = 1;
  gui::Recorder rec(1);
  OVXERRORMESSAGE("x");
  const auto formats = from_caption(rec);
  ASSERT_GE(formats.size(), 2u);
  // Compared by its beginning only, since the described values of the format follow it. The size
  // check above guards the index 1, which is the place right after the caption.
  EXPECT_EQ(formats[1].rfind("%sc&", 0), 0u) << formats[1];
}

// The answer is the button number itself: 1 Yes, 2 No, 3 Cancel, and 0 when no button was used.
// Starting from -1 shows that the function did write it.
TEST_F(Dialogs, QuestionAnswersByButton) {
  for (int pressed : {0, 1, 2, 3}) {
    gui::Recorder rec(pressed);
    int answer = -1;
    OVXQUESTIONMESSAGE("Overwrite abc.ins ?", answer);
    EXPECT_EQ(answer, pressed);
  }
  // This recorder would answer 1, so the 3 expected for a blank question cannot come from a
  // button: it is the answer of Cancel, given without asking.
  gui::Recorder rec(1);
  int answer = -1;
  OVXQUESTIONMESSAGE("    ", answer);
  EXPECT_EQ(answer, 3);
  EXPECT_TRUE(rec.formats().empty());  // no box at all
  OVXINFOMESSAGE("");
  EXPECT_TRUE(rec.formats().empty());
}

TEST_F(Dialogs, QuestionBoxRunsWithTheDriver) {
  // The first entry fixes the pair type for the list, and the plain braces after it are converted
  // to that type.
  for (auto [button, answer] : {std::pair{"&Yes", 1}, {"&No", 2}, {"&Cancel", 3}}) {
    gui::driver().clear();
    gui::driver().set_timeout(5000);
    gui::driver().press(button);
    int result = -1;
    OVXQUESTIONMESSAGE("Do you really wish to quit Orvex ?", result);
    EXPECT_EQ(result, answer) << button;
    EXPECT_TRUE(gui::driver().take_errors().empty());
  }
}

TEST_F(Dialogs, FileCheckBoxes) {
  int ierr = 0;
  {
    gui::Recorder rec(1);
    // The file is not there, so ierr becomes 1 and the box names the program that makes it, turned
    // to upper case: "shelxl" is shown as SHELXL.
    OVXFILECHECK(FULLPATH("abc.res"), ierr, "shelxl");
    const auto f = from_caption(rec);
    EXPECT_EQ(f.front(), "%`ca@& {text 'Orvex File Check'}");
    for (const char* piece : {"%ww[topmost,no_sysmenu]&", "%2si*&", "This program requires the file&", "%bf&",
                              "abc.res&", "%`bf&", ", which is missing.&", "Please try again after running&", "SHELXL&",
                              "to create this file.&", "%`10bt[&OK]&"})
      EXPECT_TRUE(has(f, piece)) << piece;
    EXPECT_EQ(ierr, 1);
  }
  // Ten characters give the "only 10 bytes" of the message. The file exists, yet its size alone is
  // enough for ierr = 1.
  write(folder_ / "abc.hkl", "1234567890");
  gui::Recorder rec(1);
  OVXFILECHECK(FULLPATH("abc.hkl"), ierr, "");
  const auto f = from_caption(rec);
  for (const char* piece :
       {"The reported size of&", "abc.hkl&", "is suspiciously small. Please check: it holds only 10 bytes&"})
    EXPECT_TRUE(has(f, piece)) << piece;
  // An empty program name leaves out the advice on how to create the file.
  EXPECT_FALSE(has(f, "Please try again after running&"));
  EXPECT_EQ(ierr, 1);
}

TEST_F(Dialogs, InputChooserOffersTheFiltersOfTheKind) {
  gui::Recorder rec(0);
  // The string carries the code of the file kind in and the chosen path out; button 0 leaves it
  // empty.
  std::string file = "XR";
  GET_INPUTFILE(file);
  EXPECT_EQ(file, "");
  const auto f = from_caption(rec);
  const std::vector<std::string> expected = {
      "%`ca@& {text 'Input File Name'}",
      "%ww[topmost,no_sysmenu]&",
      "%ft[CSSR File][*.xr]&",
      "%ft[All Files][*.*]&",
      "%`20st& {text 'Name of XR file:'}",
      "%`bg[window]%20rs& {text& [255]}",
      "%ff&",
      "%nl&",
      "%nl&",
      "%rj&",
      "%^10bt[&Browse...]& {text 'FILE_OPENR[Select File]'} {text& [255]} {callback}",
      "%`10bt[&OK]&",
      "%10bt[&Cancel]&",
      " "};
  EXPECT_EQ(f, expected);

  struct Kind {
    const char* code;
    std::vector<std::string> filters;
  };
  // Each filter is written as name|pattern in the order it is offered. An unknown code yields no
  // filters at all, which is why "xr" is empty although "XR" has one.
  const Kind kinds[] = {
      {"", {}},
      {"xr", {}},  // codes are compared exactly
      {"MA", {"GX Model File|*.ma", "GX Model File|*.mb"}},
      {"CIF", {"CIF File|*.cif", "CIF File|*.fcf", "CIF File|*.acc"}},
      {"UNIMERGE", {"Unimerge Reflection File|*_hkl.unimerge"}},
      {"input",
       {"INS File|*.ins", "RES File|*.res", "CIF File|*.cif", "SPF File|*.spf", "CSD-FDAT File|*.dat", "GX File|*.ma"}},
  };
  for (const auto& k : kinds) {
    std::vector<std::string> got;
    for (const auto& filter : input_file_filters(k.code))
      got.push_back(std::string(filter.name) + "|" + std::string(filter.pattern));
    EXPECT_EQ(got, k.filters) << k.code;
  }
  // Drops the formats of the XR chooser; from_caption would otherwise start at that older caption.
  rec.clear();
  file = "";
  GET_INPUTFILE(file);
  EXPECT_TRUE(has(from_caption(rec), "%`20st& {text 'Name of reflection file:'}"));
}

TEST_F(Dialogs, InputChooserTakesTypedNamesInTheStructureFolder) {
  // OK (button 2) with the preset "import.cif": first missing, so the chooser comes again; the file
  // appears meanwhile and the second OK returns its path.
  std::vector<std::string> messages;
  // The observer receives the message in place of a box and creates the file at that moment, which
  // is what lets the second OK succeed. Exactly one message is expected below, so the chooser
  // complained once and then accepted the name.
  ScopedMessageObserver watch([&](char, std::string_view text) {
    messages.emplace_back(text);
    write(folder_ / "import.cif", "data_x\n");
    return 0;
  });
  gui::Recorder rec(2);
  std::string file = "IMPORT CIF";
  GET_INPUTFILE(file);
  EXPECT_EQ(file, (folder_ / "import.cif").string());
  // The box names the file and the folder it was looked for in.
  EXPECT_EQ(messages, std::vector<std::string>{"File does not exist: there is no import.cif in " + folder_.string()});
  EXPECT_TRUE(has(from_caption(rec), "%ft[IMPORT CIF File][import.cif*]&"));

  // Cancel (button 3) and a blank name give "".
  gui::Recorder cancel(3);
  // import.cif exists by now, so the empty result comes from Cancel and not from a missing file.
  // The newest recorder answers, although rec is still alive.
  file = "IMPORT CIF";
  GET_INPUTFILE(file);
  EXPECT_EQ(file, "");
  gui::Recorder blank(2);
  file = "CIF";
  GET_INPUTFILE(file);
  EXPECT_EQ(file, "");
}

TEST_F(Dialogs, InputChooserBrowseAndTypeWithTheDriver) {
  write(folder_ / "Sucrose.HKL", "   1   0   0  10.0   1.0\n");
  gui::driver().clear();
  gui::driver().set_timeout(5000);
  const std::string browsed = (folder_ / "Sucrose.HKL").string();
  // The file for the selection dialog is queued before the press of Browse that opens it; OK then
  // accepts the path that Browse has put into the field.
  gui::driver().file(browsed).press("&Browse...").press("&OK");
  std::string file;
  GET_INPUTFILE(file);
  EXPECT_EQ(file, browsed);  // as chosen, case kept

  gui::driver().type(gui::FieldKind::Text, 1, "sucrose.hkl").press("&OK");
  // An empty code asks for a reflection file again; the previous call left a path in the string.
  file = "";
  GET_INPUTFILE(file);
  EXPECT_EQ(file, browsed);  // the typed name found in the structure folder without regard to case
  EXPECT_TRUE(gui::driver().take_errors().empty());
}

TEST_F(Dialogs, InputChooserTakesATypedAbsolutePathAsItStands) {
  // A file outside the structure folder, typed with its whole path: it must not become folder/path.
  orvex_test::TempFolder elsewhere("typed-elsewhere");
  const auto other = elsewhere.write("other.hkl", "   1   0   0  10.0   1.0\n");
  gui::driver().clear();
  gui::driver().set_timeout(5000);
  gui::driver().type(gui::FieldKind::Text, 1, other.string()).press("&OK");
  std::string file;
  GET_INPUTFILE(file);
  EXPECT_EQ(file, other.string());
  EXPECT_TRUE(gui::driver().take_errors().empty());

  // Blanks around the name are cut off, and a relative path, even one with a subfolder, is joined
  // to the structure folder. An absolute path is returned unchanged.
  EXPECT_EQ(typed_input_path("  sub/x.hkl "), FULLPATH("sub/x.hkl"));
  EXPECT_EQ(typed_input_path("/data/abc/abc.hkl"), "/data/abc/abc.hkl");
}

TEST_F(Dialogs, OutputFilePrompt) {
  {
    // OK hands the proposed name back as it was, without a folder. The second recorder below
    // presses button 2, which empties it.
    gui::Recorder rec(1);
    std::string file = "abc.fcf";
    GET_OUTPUTFILE(file);
    EXPECT_EQ(file, "abc.fcf");
    const auto f = from_caption(rec);
    EXPECT_EQ(f.front(), "%`ca@& {text 'Output File Name'}");
    EXPECT_TRUE(has(f, "%`20st& {text 'Select output filename :'}"));
  }
  gui::Recorder rec(2);
  std::string file = "abc.fcf";
  GET_OUTPUTFILE(file);
  EXPECT_EQ(file, "");
}

TEST_F(Dialogs, MatrixPromptReturnsTheTypedMatrixOnOk) {
  {
    // Button 2 is Cancel here, but answer does not carry the button number: it is 1 for Cancel and
    // 0 for OK. The matrix is set to the identity even when the prompt is abandoned, although it
    // went in as zeros.
    gui::Recorder rec(2);
    xtalmath::Mat3 r{};
    int answer = -1;
    GET_TRANSFORMATION_MATRIX(r, answer, "Transform Cell");
    EXPECT_EQ(answer, 1);  // Cancel: abandon
    EXPECT_EQ(r, (xtalmath::Mat3{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    const auto f = from_caption(rec);
    EXPECT_EQ(f.front(), "%`ca@& {text 'Transform Cell'}");
    EXPECT_TRUE(has(f, "%ob[named_l][Transformation Matrix]&"));
    for (const char* label : {"R11", "R12", "R13", "R21", "R22", "R23", "R31", "R32", "R33"})
      EXPECT_TRUE(has(f, std::string("%`3st& {text '") + label + "'}")) << label;
  }
  // R12 and R21 swapped: the matrix (0 1 0 / 1 0 0 / 0 0 -1), typed row by row.
  gui::driver().clear();
  gui::driver().set_timeout(5000);
  const char* typed[] = {"0", "1", "0", "1", "0", "0", "0", "0", "-1"};
  // Fields are counted from 1 and the array from 0. Field 2 is R12 and field 4 is R21, and both
  // get "1".
  for (int n = 1; n <= 9; ++n) gui::driver().type(gui::FieldKind::Real, n, typed[n - 1]);
  gui::driver().press("&OK");
  xtalmath::Mat3 r{};
  int answer = -1;
  GET_TRANSFORMATION_MATRIX(r, answer, "Transform Cell");
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(r, (xtalmath::Mat3{0, 1, 0, 1, 0, 0, 0, 0, -1}));  // column by column
  EXPECT_TRUE(gui::driver().take_errors().empty());
}

TEST_F(Dialogs, SelectFileLists) {
  // No file matches yet and no recorder is set up to answer: status 2 has to come back without a
  // choice, and the pattern is cleared from the string.
  std::string file = "*.lst";
  int status = -1;
  OVXSELECTFILE(file, "Select listing", status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(file, "");
  for (const char* name : {"b.lst", "A.LST", "c.lst"}) write(folder_ / name, "x");
  {
    gui::Recorder rec(2);  // Cancel
    file = "*.lst";
    OVXSELECTFILE(file, "Select listing", status);
    EXPECT_EQ(status, 1);
    // After Cancel the string still holds a file name, so a caller has to go by status and not by
    // whether the name is empty.
    EXPECT_EQ(file, "A.LST");  // the first of the sorted list
  }
  gui::Recorder rec(1);
  file = "*.lst";
  OVXSELECTFILE(file, "Select listing", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(file, "A.LST");
  EXPECT_TRUE(has(from_caption(rec), "%ww[no_maxminbox,no_sysmenu]&"));

  // OVXSELECTFILE1 numbers its outcomes differently. The pattern *.ins, for which this test writes
  // no file, gives 1, and closing the window gives 2, whereas 2 from OVXSELECTFILE meant that
  // nothing matched. In both cases n is 0.
  std::vector<std::string> files{"*.ins"};
  int n = -1;
  OVXSELECTFILE1(files, "Select file(s) to delete", n, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(n, 0);
  gui::Recorder closed(0);
  files = {"*.lst"};
  OVXSELECTFILE1(files, "Select file(s) to delete", n, status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(n, 0);
}

TEST_F(Dialogs, SelectFileByDoubleClick) {
  for (const char* name : {"b.lst", "A.LST", "c.lst"}) write(folder_ / name, "x");
  gui::driver().clear();
  gui::driver().set_timeout(5000);
  // List 1, row 3: the sorted rows are A.LST, b.lst and c.lst, so the double click takes c.lst
  // without a press of OK.
  gui::driver().double_click(1, 3);
  std::string file = "*.lst";
  int status = -1;
  OVXSELECTFILE(file, "Select listing", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(file, "c.lst");
  EXPECT_TRUE(gui::driver().take_errors().empty());
}

TEST_F(Dialogs, DeleteFilesWithTheDriver) {
  for (const char* name : {"a.tmp", "b.lst", "c.lst"}) write(folder_ / name, "x");
  gui::driver().clear();
  gui::driver().set_timeout(5000);
  // Row 2 of the sorted list is b.lst. OK does not end DELETE_FILE, so the script goes on to press
  // Cancel.
  gui::driver().select(1, 2).press("&OK").press("&Cancel");
  int refreshed = 0;
  // The hook captures a local counter by reference, so the previous hook must be put back before
  // this test returns.
  auto previous = set_menu_refresh([&] { ++refreshed; });
  DELETE_FILE();
  set_menu_refresh(previous);
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_TRUE(fs::exists(folder_ / "a.tmp"));
  EXPECT_FALSE(fs::exists(folder_ / "b.lst"));
  EXPECT_TRUE(fs::exists(folder_ / "c.lst"));
  // One refresh for the one round that deleted something; leaving by Cancel adds none.
  EXPECT_EQ(refreshed, 1);
}

TEST_F(Dialogs, SmallHelpers) {
  // Both sides of each limit are tried: 800 still gives 0.8 and 801 gives 1.0, 1280 still gives
  // 1.0 and 1281 gives 1.1.
  EXPECT_EQ(status_text_size(640), 0.8);
  EXPECT_EQ(status_text_size(800), 0.8);
  EXPECT_EQ(status_text_size(801), 1.0);
  EXPECT_EQ(status_text_size(1280), 1.0);
  EXPECT_EQ(status_text_size(1281), 1.1);
  std::string name;
  int length = 0;
  GET_NAME(name, length);
  EXPECT_EQ(name, "abc");
  EXPECT_EQ(length, 3);
  const std::string title = GET_JOB_TITLE("GEOM  ");
  EXPECT_TRUE(title.rfind("GEOM  run for  abc   at  ", 0) == 0) << title;
  // The time and date change with each run, so only the length is compared with a pattern of the
  // same shape. The blanks after GEOM belong to the job name and are kept.
  EXPECT_EQ(title.size(), std::string("GEOM  run for  abc   at  hh:mm:ss  on  dd/mm/yyyy").size());
  EXPECT_EQ(CB_EXIT(), 0);
}

TEST_F(Dialogs, NoticesAndPanel) {
  PROJECT_STATE.programs_folder = "/opt/orvex/bin/";
  {
    gui::Recorder rec(1);
    SHELXMESSAGE();
    const auto f = from_caption(rec);
    EXPECT_EQ(f.front(), "%`ca@& {text 'SHELX Programs'}");
    EXPECT_TRUE(has(f, "The SHELX programs are not part of the Orvex installation.&"));
    EXPECT_TRUE(has(f, "%`10bt[&Close]&"));
  }
  // Where the programs are looked for, as the look-up does it: the programs folder alone, or PATH when no
  // folder is set.
  for (const std::string folder : {"/opt/orvex/bin/", ""}) {
    // The notice reads the folder when it is called, so changing the state between calls is enough
    // to switch its wording. The folder is shown without its final slash.
    PROJECT_STATE.programs_folder = folder;
    gui::Recorder rec(1);
    SHELXMESSAGE();
    const auto f = from_caption(rec);
    const std::vector<std::string> said =
        folder.empty()
            ? std::vector<std::string>{"Put them on PATH (for example into /usr/local/bin), under their lower-case "
                                       "names,&",
                                       "and make them executable (chmod +x shelxl).&",
                                       "No Orvex programs folder is set, so Orvex looks for them on PATH.&"}
            : std::vector<std::string>{"Put them into the Orvex programs folder \"/opt/orvex/bin\",&",
                                       "under their lower-case names, and make them executable (chmod +x shelxl).&",
                                       "Orvex looks for them in that folder only, not on PATH.&"};
    for (const std::string& line : said) EXPECT_TRUE(has(f, line)) << line;
  }
  // The loop above ended with an empty folder, and the PLATON notice is to name one.
  PROJECT_STATE.programs_folder = "/opt/orvex/bin/";
  {
    gui::Recorder rec(2);
    PLATONMESSAGE();
    const auto f = from_caption(rec);
    EXPECT_EQ(f.front(), "%`ca@& {text 'PLATON Executable'}");
    EXPECT_TRUE(has(f, "When correctly installed, this message will no longer appear.&"));
    EXPECT_TRUE(has(f, "/opt/orvex/bin (that folder only, not PATH, is searched);&"));
    EXPECT_TRUE(has(f, "%10bt[&Cancel]&"));
  }
  {
    gui::Recorder rec(1);
    PROGRAMINFOMESSAGE("This program displays%nlthe elemental properties");
    bool seen = false;
    // The text reaches the window as one format with its %nl inside, not split into lines.
    for (const auto& f : rec.formats()) seen = seen || f.format == "This program displays%nlthe elemental properties&";
    EXPECT_TRUE(seen);
    // Without this the formats of the first message would remain and hide that blank text opens no
    // window.
    rec.clear();
    PROGRAMINFOMESSAGE("   ");
    EXPECT_TRUE(rec.formats().empty());
  }
}

}  // namespace
}  // namespace orvex
