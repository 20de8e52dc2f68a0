// Solve > SHELXS-97: the control panel and shelxs.ins it writes, its presets from the last listing,
// and the job around the solver (automatic run, missing instruction file, Cancel).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/hooks.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/solve/run_shelxs.hpp"
#include "orvex/solve/shelxs_panel.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/structure_match.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

// Qt last: its keyword macros would clash with names in the headers above.
#include <QApplication>
#include <QTabWidget>
#include <QWidget>

namespace orvex {
namespace {

namespace fs = std::filesystem;

const fs::path alert_dir = orvex_test::testdata("alert");

std::string pad80(std::string s) {
  s.resize(80, ' ');
  return s;
}

// A panel card as the solver reads it: keyword, two blanks, each value right-justified in 10 columns.
std::string card(const std::string& keyword, const std::vector<std::string>& values) {
  std::string s = keyword + "  ";
  for (const auto& v : values) s += std::string(10 - v.size(), ' ') + v;
  return s;
}

std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> lines;
  std::ifstream in(p);
  for (std::string s; std::getline(in, s);) lines.push_back(s);
  return lines;
}

std::string text_of(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The crystal-data cards of alert.res as the panel copies them.
const std::vector<std::string> alert_crystal_cards = {
    pad80("TITL abdellah18_0m in P-1"),
    pad80("CELL 0.71073   9.74380   9.92240  10.98400  64.0859  78.3544  63.5035"),
    pad80("ZERR    2.00   0.00150   0.00160   0.00190   0.0055   0.0065   0.0062"),
    pad80("LATT 1"),
    pad80("SFAC C  H  N"),
    pad80("UNIT 44  46  2"),
};

const std::string default_omit = card("OMIT", {"4.00", "180.00"});
const std::string default_esel = card("ESEL", {"1.200", "5.000", "0.005", "0.700", "0"});

class ShelxsFrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace("orvex-shelxs");
    folder_ = scratch_->path();
    saved_cwd_ = fs::current_path();
    saved_state_ = PROJECT_STATE;
    saved_job_ = JOB_CONTROL;
    saved_names_ = FILE_NAME_TABLE;
    PROJECT_STATE = ProjectState{};
    PROJECT_STATE.structure_folder = folder_.string();
    PROJECT_STATE.structure_name = "alert";
    PROJECT_STATE.backup_folder = (folder_ / "backup").string();
    OVXFILESETUP();
    JOB_CONTROL = JobControl{};
    fs::current_path(folder_);
    gui::driver().clear();
    gui::driver().set_timeout(5000);
    // The project log as the main window routes it.
    saved_log_writer_ = set_project_log_writer([](std::string_view text) { UPDATELOGFILE(text); });
  }
  void TearDown() override {
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << errors.front();
    for (int h = 1; h <= JOB_CONTROL.output_window_handle; ++h) gui::delete_output_window(h);
    fs::current_path(saved_cwd_);
    PROJECT_STATE = saved_state_;
    JOB_CONTROL = saved_job_;
    FILE_NAME_TABLE = saved_names_;
    set_project_log_writer(saved_log_writer_);
    scratch_.reset();
  }

  void make_project(bool with_ins = true) {
    if (with_ins) fs::copy_file(alert_dir / "alert.res", folder_ / "alert.ins");
    fs::copy_file(alert_dir / "alert.hkl", folder_ / "alert.hkl");
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }

  // Presses OK on the panel after choosing a page (1 to 3) by its tab.
  void ok_on_page(int page) {
    gui::driver().wait_for("SHELXS-97 Control Panel");
    if (page != 1)
      gui::driver().call([page] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible() && w->windowTitle().toStdString() == "SHELXS-97 Control Panel")
            if (auto* tabs = w->findChild<QTabWidget*>()) tabs->setCurrentIndex(page - 1);
      });
    gui::driver().press("&OK");
  }

  std::optional<orvex_test::TempFolder> scratch_;
  fs::path folder_;
  fs::path saved_cwd_;
  ProjectState saved_state_;
  JobControl saved_job_;
  FileNameTable saved_names_;
  LogWriter saved_log_writer_;
  orvex_test::MessageBoxes boxes_;
};

TEST_F(ShelxsFrontEnd, OkOnTheDefaultsWritesCrystalDataOmitEselBareTrefHklfEnd) {
  make_project();
  ok_on_page(1);
  int flag = 7;
  WRITESHELXSFILE(flag);
  EXPECT_EQ(flag, 0);
  EXPECT_TRUE(boxes_.empty());  // no shelxs.ins yet: no question
  std::vector<std::string> expected = alert_crystal_cards;
  expected.insert(expected.end(), {default_omit, default_esel, "TREF", pad80("HKLF 4"), "END"});
  EXPECT_EQ(lines_of(folder_ / "shelxs.ins"), expected);
}

TEST_F(ShelxsFrontEnd, ContinuedAndLowerCaseCardsAndAMissingHklf) {
  write(
      "alert.ins",
      "titl t\ncell 0.71 5 6 7 90 90 90\nsfac C H =\n  N O =\nUNIT 1 2 3 4\nREM x\nFVAR 1\nC1 1 0 0 0 11 0.05\nEND\n");
  ok_on_page(1);
  int flag = 7;
  WRITESHELXSFILE(flag);
  EXPECT_EQ(flag, 0);
  // The continuation line comes along unchanged; the one after it (continued again) does not.
  EXPECT_EQ(lines_of(folder_ / "shelxs.ins"),
            (std::vector<std::string>{pad80("TITL t"), pad80("CELL 0.71 5 6 7 90 90 90"), pad80("SFAC C H ="),
                                      pad80("  N O ="), pad80("UNIT 1 2 3 4"), default_omit, default_esel, "TREF",
                                      pad80("HKLF    4"), "END"}));
}

// At a wavelength off the tube lines the crystal data put DISP cards between SFAC and UNIT: they come along
// where they stand, with the f', f'' and mu of the types at that wavelength; in the expansion's atoms they are
// no atom.
TEST_F(ShelxsFrontEnd, DispCardsComeAlongBetweenSfacAndUnit) {
  write("alert.ins",
        "TITL t\nCELL 0.70000 5 6 7 90 90 90\nLATT 1\nSFAC C H N\nDISP  C      0.00299     0.00156       11.14\n"
        "disp  N      0.00579     0.00294       19.95\nUNIT 4 4 4\nTEMP -173\nC1 1 0.1 0.2 0.3 11 0.05\nHKLF 4\nEND\n");
  for (const int page : {1, 3}) {
    SCOPED_TRACE(page);
    fs::remove(folder_ / "shelxs.ins");
    ok_on_page(page);
    int flag = 7;
    WRITESHELXSFILE(flag);
    EXPECT_EQ(flag, 0);
    std::vector<std::string> expected = {pad80("TITL t"),
                                         pad80("CELL 0.70000 5 6 7 90 90 90"),
                                         pad80("LATT 1"),
                                         pad80("SFAC C H N"),
                                         pad80("DISP  C      0.00299     0.00156       11.14"),
                                         pad80("DISP  N      0.00579     0.00294       19.95"),
                                         pad80("UNIT 4 4 4"),
                                         default_omit,
                                         default_esel};
    if (page == 1) {
      expected.push_back("TREF");
    } else {
      expected.push_back("TEXP");
      expected.push_back(pad80("C1 1 0.1 0.2 0.3 11 0.05"));
    }
    expected.insert(expected.end(), {pad80("HKLF 4"), "END"});
    EXPECT_EQ(lines_of(folder_ / "shelxs.ins"), expected);
  }
}

// Off the tube lines the solver's own table holds the absorption of another wavelength (at 1.0 A that of Cu,
// 1.26 mm-1 for sucrose where 0.36 is right): where the project's file gives no DISP card for an element,
// the panel writes one from the suite's tables at the CELL card's wavelength, before UNIT, as the crystal data
// do; H aside, a DISP card given stays as given, and at a tube line nothing is added. The cross-sections at
// 1.0 A (12.398 keV) are those of the NIST XCOM tables interpolated log-log between 10 and 15 keV by hand:
// C 1.3395 cm2/g (26.72 barns), O 3.190 cm2/g (84.75 barns), within 3 %.
TEST_F(ShelxsFrontEnd, OffTheTubeLinesDispCardsAreWrittenAtTheCellsWavelength) {
  const auto disp_of = [&](const std::string& element) -> std::optional<std::vector<double>> {
    for (const std::string& line : lines_of(folder_ / "shelxs.ins")) {
      std::istringstream in(line);
      std::string key, name;
      in >> key >> name;
      if (key != "DISP" || name != element) continue;
      std::vector<double> v(3);
      in >> v[0] >> v[1] >> v[2];
      return v;
    }
    return std::nullopt;
  };
  const auto position = [&](const std::string& head) {
    const auto l = lines_of(folder_ / "shelxs.ins");
    return std::find_if(l.begin(), l.end(), [&](const std::string& x) { return x.starts_with(head); }) - l.begin();
  };
  // The suite's tables, as orvex32 finds them in its data folder.
  PROJECT_STATE.system_files_folder = orvex_test::data_dir().string() + "/";
  const std::string head = "TITL t\nCELL 1.00000 7.716 8.6638 10.8118 90 102.982 90\nLATT -1\nSYMM -X, 1/2+Y, -Z\n";
  write("alert.ins", head + "SFAC C H O\nUNIT 24 44 22\nHKLF 4\nEND\n");
  ok_on_page(1);
  int flag = 7;
  WRITESHELXSFILE(flag);
  ASSERT_EQ(flag, 0);
  const auto c = disp_of("C"), o = disp_of("O");
  ASSERT_TRUE(c && o) << text_of(folder_ / "shelxs.ins");
  EXPECT_FALSE(disp_of("H"));
  EXPECT_NEAR((*c)[2], 26.72, 0.03 * 26.72);
  EXPECT_NEAR((*o)[2], 84.75, 0.03 * 84.75);
  // f' and f'' of light atoms at 1 A: small and positive (C f'' 0.0035 where Cu K-alpha gives 0.009).
  EXPECT_GT((*c)[1], 0);
  EXPECT_LT((*c)[1], 0.009);
  EXPECT_LT(position("SFAC"), position("DISP  C"));
  EXPECT_LT(position("DISP  O"), position("UNIT"));

  // One given: it stays, the other is added; at Mo K-alpha none is.
  fs::remove(folder_ / "shelxs.ins");
  write("alert.ins", head + "SFAC C H O\nDISP C 0.1 0.2 30\nUNIT 24 44 22\nHKLF 4\nEND\n");
  ok_on_page(1);
  WRITESHELXSFILE(flag);
  ASSERT_EQ(flag, 0);
  EXPECT_EQ(disp_of("C"), (std::vector<double>{0.1, 0.2, 30}));
  EXPECT_TRUE(disp_of("O"));
  fs::remove(folder_ / "shelxs.ins");
  write("alert.ins", "TITL t\nCELL 0.71073 7.716 8.6638 10.8118 90 102.982 90\nSFAC C H O\nUNIT 24 44 22\nEND\n");
  ok_on_page(1);
  WRITESHELXSFILE(flag);
  ASSERT_EQ(flag, 0);
  EXPECT_FALSE(disp_of("C"));
  // PATSEE's instruction file for the solver gets them the same way.
  const std::string patsee = with_dispersion_cards(head + "SFAC C H =\n O\nUNIT 24 44 22\nPSEE\nHKLF 4\nEND\n");
  EXPECT_NE(patsee.find("\nDISP  C "), std::string::npos) << patsee;
  EXPECT_NE(patsee.find("\nDISP  O "), std::string::npos) << patsee;
  EXPECT_LT(patsee.find("\nDISP  O "), patsee.find("\nUNIT"));
  // SFAC and UNIT over three lines: every element gets its card, before the UNIT card, which stays whole.
  const std::string three =
      with_dispersion_cards(head + "SFAC C =\n H =\n O\nUNIT 24 =\n 44 =\n 22\nPSEE\nHKLF 4\nEND\n");
  EXPECT_NE(three.find("\nDISP  C "), std::string::npos) << three;
  EXPECT_LT(three.find("\nDISP  O "), three.find("\nUNIT 24 =\n 44 =\n 22\nPSEE\n")) << three;
  EXPECT_EQ(three.find("\nDISP  H "), std::string::npos) << three;
}

// Cards the solver would refuse are named in the project's file, with the line and the field, as orvex32's
// reader names them, and no shelxs.ins is written: a UNIT count of "2x" was read as 2, "nan" among DISP's
// numbers passed over; the user's HKLF card is copied as given.
TEST_F(ShelxsFrontEnd, OkRefusesCardsWhoseFieldsAreNoNumbers) {
  const std::string head = "TITL t\nCELL 0.71073 7.716 8.6638 10.8118 90 102.982 90\nSFAC C H O\n";
  struct Case {
    std::string cards;
    const char* refused;
  };
  const Case cases[] = {
      {"UNIT 24 44 2x\n",
       "alert.ins, line 4: 2x is not a number (field 3 of the UNIT card): no SHELXS-97 instruction file is written"},
      {"DISP C 0.1 nan 5\nUNIT 24 44 22\n",
       "alert.ins, line 4: nan is not a number (field 3 of the DISP card): no SHELXS-97 instruction file is written"},
      {"DISP C 99999999 0.1 5\nUNIT 24 44 22\n",
       "alert.ins, line 4: f' = 99999999 is beyond +-100 electrons, no element's anomalous scattering (the DISP "
       "card): no SHELXS-97 instruction file is written"},
      {"UNIT 24 44 22\nHKLF 4 1 1x 0 0 0 1 0 0 0 1\n",
       "alert.ins, line 5: 1x is not a number (field 3 of the HKLF card): no SHELXS-97 instruction file is written"},
      {"UNIT 24 44 22\nHKLF 4 1 0 1 0 1 0 0 0 0 1\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cards);
    boxes_.clear();
    fs::remove(folder_ / "shelxs.ins");
    write("alert.ins", head + c.cards + "END\n");
    ok_on_page(1);
    int flag = 7;
    WRITESHELXSFILE(flag);
    EXPECT_EQ(flag, c.refused ? 1 : 0);
    EXPECT_EQ(fs::exists(folder_ / "shelxs.ins"), !c.refused);
    if (c.refused) {
      EXPECT_THAT(boxes_.texts(), ::testing::ElementsAre(::testing::EndsWith(std::string(c.refused).substr(1))));
      continue;
    }
    EXPECT_TRUE(boxes_.empty());
    const auto l = lines_of(folder_ / "shelxs.ins");
    EXPECT_NE(std::find(l.begin(), l.end(), pad80("HKLF 4 1 0 1 0 1 0 0 0 0 1")), l.end());
  }
}

// SFAC and UNIT cards over three lines come along whole, line for line, and the continuation lines of a card
// are no atoms of the expansion; a "=" glued to a card's last field is no continuation mark, as every reader of
// the suite takes it, and the card is refused where the user wrote it (the solver would have read the next
// card as its continuation line).
TEST_F(ShelxsFrontEnd, CardsOverThreeLinesAndAGluedMark) {
  const std::string head = "TITL t\nCELL 0.71073 7.716 8.6638 10.8118 90 102.982 90\n";  // SFAC on line 3
  const std::string atoms = "C1 1 0.1 0.2 0.3 11 0.05 =\n   0.01 0.02\nHKLF 4\nEND\n";
  struct Case {
    std::string cards;
    const char* refused;  // empty: written, the cards line for line
  };
  const Case cases[] = {
      {"SFAC C =\n H N =\n\tO S\nUNIT 24 44 =\n 8 =\n 4 2\n", ""},
      {"SFAC C H O\nUNIT 24 =\n 44 =\n 22\n", ""},
      {"SFAC C H O\nUNIT 24 44=\n 22\n",
       "alert.ins, line 4: 44= is not a number (field 2 of the UNIT card): no SHELXS-97 instruction file is written"},
      {"SFAC C H=\n O\nUNIT 24 44 22\n",
       "alert.ins, line 3: the \"=\" of H= is no continuation mark, which stands apart from the last field (the SFAC "
       "card): no SHELXS-97 instruction file is written"},
      {"SFAC C H O\nUNIT 24 =\n 44 22=\n",
       "alert.ins, line 5: 22= is not a number (field 2 of the continuation line of the UNIT card): no SHELXS-97 "
       "instruction file is written"},
      {"SFAC C H O\nUNIT 24 44 22\nC2 1 0.5 0.5 0.5 11 0.05=\n",
       "alert.ins, line 5: the \"=\" of 0.05= is no continuation mark, which stands apart from the last field (the C2 "
       "card): no SHELXS-97 instruction file is written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cards);
    boxes_.clear();
    fs::remove(folder_ / "shelxs.ins");
    write("alert.ins", head + c.cards + atoms);
    ok_on_page(3);
    int flag = 7;
    WRITESHELXSFILE(flag);
    EXPECT_EQ(flag, *c.refused ? 1 : 0);
    EXPECT_EQ(fs::exists(folder_ / "shelxs.ins"), !*c.refused);
    if (*c.refused) {
      EXPECT_THAT(boxes_.texts(), ::testing::ElementsAre(::testing::EndsWith(std::string(c.refused).substr(1))));
      continue;
    }
    EXPECT_TRUE(boxes_.empty());
    std::vector<std::string> expected{pad80("TITL t"), pad80("CELL 0.71073 7.716 8.6638 10.8118 90 102.982 90")};
    std::istringstream given(c.cards);
    for (std::string l; std::getline(given, l);) expected.push_back(pad80(l));
    expected.insert(expected.end(), {default_omit, default_esel, "TEXP", pad80("C1 1 0.1 0.2 0.3 11 0.05 ="),
                                     pad80("   0.01 0.02"), pad80("HKLF 4"), "END"});
    EXPECT_EQ(lines_of(folder_ / "shelxs.ins"), expected);
  }
}

TEST_F(ShelxsFrontEnd, ExpansionCopiesTheAtomsAndNothingElse) {
  write("alert.ins",
        "TITL t\nCELL 0.71 5 6 7 90 90 90\nLATT 1\nSFAC C N\nUNIT 4 4\nREM remark\nFVAR 1.0\nAFIX 0\n"
        "c1 1 0.1 0.2 0.3 11 0.05 =\n   0.01 0.02\nN2 2 0.4 0.5 0.6 11 0.04\n\nQ1 1 0.7 0.8 0.9 11 0.05 1.2\n"
        "HKLF 4\nEND\n");
  ok_on_page(3);
  int flag = 7;
  WRITESHELXSFILE(flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(lines_of(folder_ / "shelxs.ins"),
            (std::vector<std::string>{pad80("TITL t"), pad80("CELL 0.71 5 6 7 90 90 90"), pad80("LATT 1"),
                                      pad80("SFAC C N"), pad80("UNIT 4 4"), default_omit, default_esel, "TEXP",
                                      pad80("C1 1 0.1 0.2 0.3 11 0.05 ="), pad80("   0.01 0.02"),
                                      pad80("N2 2 0.4 0.5 0.6 11 0.04"), pad80("HKLF 4"), "END"}));
}

TEST_F(ShelxsFrontEnd, PattersonPageWritesTheBarePatt) {
  make_project();
  ok_on_page(2);
  int flag = 7;
  WRITESHELXSFILE(flag);
  EXPECT_EQ(flag, 0);
  const auto lines = lines_of(folder_ / "shelxs.ins");
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[8], "PATT");
}

TEST_F(ShelxsFrontEnd, ThePreviousListingPresetsFullInitPhanTrefCards) {
  make_project();
  write("shelxs.lst",
        " ESEL  Emin 9.000    Emax 9.000\n"  // before the summary: not read
        "     SUMMARY OF PARAMETERS FOR alert\n"
        "\n"
        " ESEL  Emin 1.300    Emax 5.000    DelU 0.005    renorm 0.700    axis 0\n"
        " OMIT  s  3.50    2theta(lim)  50.0\n"
        " INIT  nn   14    nf   16    s+  0.800    s-  0.200    wr  0.200\n"
        " PHAN  steps   10   cool 0.900   Boltz 0.336   ns  163   mtpr  40   mnqr  10\n"
        " TREF  np      256.    nE   327    kapscal  0.876    ntan  2    wn -0.950\n"
        " FMAP  code   8\n");
  ok_on_page(1);
  int flag = 7;
  WRITESHELXSFILE(flag);
  EXPECT_EQ(flag, 0);
  std::vector<std::string> expected = alert_crystal_cards;
  expected.insert(
      expected.end(),
      {card("OMIT", {"3.50", "50.00"}), card("ESEL", {"1.300", "5.000", "0.005", "0.700", "0"}),
       card("INIT", {"14", "16", "0.80", "0.20", "0.20"}), card("PHAN", {"10", "0.90", "0.34", "163", "40", "10"}),
       card("TREF", {"256", "327", "0.88", "2", "-0.95"}), pad80("HKLF 4"), "END"});
  EXPECT_EQ(lines_of(folder_ / "shelxs.ins"), expected);
}

TEST_F(ShelxsFrontEnd, AnExistingFileIsOfferedYesKeepsItCancelStops) {
  make_project();
  write("shelxs.ins", "TITL mine\nTREF\nHKLF 4\nEND\n");
  struct Case {
    int answer;
    int flag;
  };
  for (const Case c : {Case{1, 0}, Case{3, 1}, Case{0, 1}}) {
    boxes_.clear();
    boxes_.answer = c.answer;
    int flag = 7;
    WRITESHELXSFILE(flag);  // no panel is driven: it must not open
    EXPECT_EQ(flag, c.flag) << c.answer;
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, 'Q');
    EXPECT_EQ(boxes_[0].text, "Use current SHELXS instruction file ?");
    EXPECT_EQ(text_of(folder_ / "shelxs.ins"), "TITL mine\nTREF\nHKLF 4\nEND\n");
  }
}

// A project whose cell angles close no cell ((V/abc)^2 = -0.0497 for the first, which crashed the
// solver once; 0 for the second) is refused on OK with the model's message and the card's file and line,
// and no instruction file is written; so is a project file without a CELL card (random bytes in its place),
// which is named. A CELL card of another form goes on to the solver, which names what is wrong with it.
TEST_F(ShelxsFrontEnd, OkRefusesACellThatClosesNoCell) {
  const std::string atoms = "\nSFAC C\nUNIT 4\nC1 1 0 0 0 11 0.05\nEND\n";
  const char* no_cell = "No CELL card in alert.ins: no SHELXS-97 instruction file is written";
  struct Case {
    std::string ins;
    const char* refused;  // the message, or nullptr
  };
  const Case cases[] = {
      {"TITL t\nCELL 0.71073 9.7438 9.9224 10.984 6 78.3544 63.5035" + atoms,
       "The CELL card of alert.ins (line 2) gives no cell (cell angles that close no cell: alpha = 6, beta = 78.3544, "
       "gamma = 63.5035)"},
      {"TITL t\ncell 0.71073 10 10 10 120 120 120" + atoms,
       "The CELL card of alert.ins (line 2) gives no cell (cell angles that close no cell: alpha = 120, beta = 120, "
       "gamma = 120)"},
      {"TITL t\nCELL 0.71073 9.7438 9.9224 10.984 64.086 78.3544 63.5035" + atoms, nullptr},
      {"TITL t\nCELL 0.71073 10 10 10 90 90" + atoms, nullptr},
      {"TITL t" + atoms, no_cell},
      {std::string("\x01\xff\x7f\n\x80\x02 \x10ZERR\n\x93\x04", 15), no_cell}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ins);
    boxes_.clear();
    fs::remove(folder_ / "shelxs.ins");
    write("alert.ins", c.ins);
    ok_on_page(1);
    int flag = 7;
    WRITESHELXSFILE(flag);
    EXPECT_EQ(flag, c.refused ? 1 : 0);
    if (c.refused)
      EXPECT_THAT(boxes_.texts(), ::testing::ElementsAre(c.refused));
    else
      EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(fs::exists(folder_ / "shelxs.ins"), !c.refused);
  }
}

// A number typed into the panel that the solver cannot use is refused on OK with what it must be, and
// neither shelxs.ins nor a run comes of it: 1e30 typed as delta-U, which its field takes as 100, made the E
// values overflow and the listing say "Expected value of Sigma-1 = NaN". A value preset from a listing that
// printed no number is refused the same way.
TEST_F(ShelxsFrontEnd, OkRefusesANumberTheSolverCannotUse) {
  struct Case {
    const char* what;
    int field;  // the real field typed into, in the panel's order; 0: the preset below instead
    const char* typed;
    const char* refusal;  // nullptr: taken
  };
  const char* const delta_u =
      "The delta-U of ESEL must lie between 0 and 0.2 A^2: a larger one makes the E values overflow.";
  const Case cases[] = {{"1e30 as delta-U", 5, "1e30", delta_u},
                        {"0.21 as delta-U", 5, "0.21", delta_u},
                        {"0.2 as delta-U", 5, "0.2", nullptr},
                        {"1e30 as the 2-theta maximum, which its field takes as 180", 2, "1e30", nullptr}};
  make_project();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.clear();
    fs::remove(folder_ / "shelxs.ins");
    gui::driver().wait_for("SHELXS-97 Control Panel").type(gui::FieldKind::Real, c.field, c.typed).press("&OK");
    int flag = 7;
    WRITESHELXSFILE(flag);
    EXPECT_EQ(flag, c.refusal ? 1 : 0);
    if (c.refusal)
      EXPECT_THAT(boxes_.texts(), ::testing::ElementsAre(c.refusal));
    else
      EXPECT_TRUE(boxes_.empty()) << boxes_.texts().front();
    EXPECT_EQ(fs::exists(folder_ / "shelxs.ins"), c.refusal == nullptr);
  }
  fs::remove(folder_ / "shelxs.ins");
  ShelxsPanelState preset;
  preset.omit_s = std::nan("");
  EXPECT_EQ(write_shelxs_instructions((folder_ / "alert.ins").string(), (folder_ / "shelxs.ins").string(), preset),
            "The Sigma threshold of OMIT is no number the solver can use.");
  EXPECT_FALSE(fs::exists(folder_ / "shelxs.ins"));
}

TEST_F(ShelxsFrontEnd, CancelAndTheCloseBoxWriteNothing) {
  make_project();
  gui::driver().wait_for("SHELXS-97 Control Panel").press("&Cancel");
  int flag = 0;
  WRITESHELXSFILE(flag);
  EXPECT_EQ(flag, 1);
  gui::driver().wait_for("SHELXS-97 Control Panel").close();
  WRITESHELXSFILE(flag);
  EXPECT_EQ(flag, 1);
  EXPECT_FALSE(fs::exists(folder_ / "shelxs.ins"));
}

TEST_F(ShelxsFrontEnd, AMissingProjectFileAfterOkLeavesNoInstructionFile) {
  ok_on_page(1);
  int flag = 0;
  WRITESHELXSFILE(flag);
  EXPECT_EQ(flag, 1);
  EXPECT_THAT(boxes_.texts(), ::testing::ElementsAre("Cannot open INS file alert.ins"));
  EXPECT_EQ(boxes_.count('I'), 1u);
  EXPECT_TRUE(fs::is_empty(folder_));
}

// The project's instruction file reads well, but the new shelxs.ins cannot be made: the message names
// the file that could not be written. A folder in its place stops any writer; a read-only project
// folder too, unless the test runs with the rights of root.
TEST_F(ShelxsFrontEnd, AnInstructionFileThatCannotBeWrittenIsNamed) {
  make_project();
  const std::string project_ins = text_of(folder_ / "alert.ins");
  fs::create_directory(folder_ / "shelxs.ins");
  boxes_.answer = 2;  // No: do not use the "current SHELXS instruction file"
  ok_on_page(1);
  int flag = 0;
  WRITESHELXSFILE(flag);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(boxes_.count('I'), 1u) << boxes_;
  EXPECT_EQ(boxes_.back().text.rfind("Cannot write the INS file shelxs.ins%nl", 0), 0u) << boxes_;
  EXPECT_TRUE(fs::is_directory(folder_ / "shelxs.ins"));
  EXPECT_EQ(text_of(folder_ / "alert.ins"), project_ins);
  fs::remove(folder_ / "shelxs.ins");

  if (geteuid() == 0) return;
  boxes_.clear();
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  ok_on_page(1);
  WRITESHELXSFILE(flag);
  fs::permissions(folder_, fs::perms::owner_all);
  EXPECT_EQ(flag, 1);
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back().text.rfind("Cannot write the INS file shelxs.ins%nl", 0), 0u) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "shelxs.ins"));
}

TEST(ShelxsPanelCards, EachPageWritesItsCardsWithTheirDecimals) {
  ShelxsPanelState p;
  p.page = 2;
  p.patt_nv = -3;
  p.patt_dmin = 1.8;
  p.patt_resl = 0.25;
  p.patt_nsup = 200;
  p.patt_zmin = 6;
  p.patt_maxat = 12;
  EXPECT_EQ(shelxs_panel_cards(p).back(), card("PATT", {"-3", "1.800", "0.250", "200", "6.0", "12"}));
  p.page = 3;
  p.texp_na = 2;
  p.texp_nh = 1;
  p.texp_ek = 1.5;
  EXPECT_EQ(shelxs_panel_cards(p).back(), card("TEXP", {"2", "1", "1.50"}));
  p.page = 4;
  EXPECT_TRUE(shelxs_panel_cards(p).empty());
  EXPECT_TRUE(is_shelxs_instruction_name("L.S."));
  EXPECT_TRUE(is_shelxs_instruction_name("REM "));
  EXPECT_FALSE(is_shelxs_instruction_name("REM"));
  EXPECT_FALSE(is_shelxs_instruction_name("C1  "));
}

TEST_F(ShelxsFrontEnd, AutomaticRunSolvesWithoutPanelAndLogsTheListingLines) {
  make_project();
  write("shelxs.ins",
        "TITL abdellah18_0m in P-1\nCELL 0.71073   9.74380   9.92240  10.98400  64.0859  78.3544  63.5035\n"
        "ZERR    2.00   0.00150   0.00160   0.00190   0.0055   0.0065   0.0062\nLATT 1\nSFAC C  H  N\n"
        "UNIT 44  46  2\nTREF\nHKLF 4\nEND\n");
  write("alert.fin", "Program finishes\n");  // left by an earlier Esc
  JOB_CONTROL.automatic_run = 1;
  RUN_SHELXS();
  EXPECT_FALSE(fs::exists(folder_ / "alert.fin"));
  EXPECT_EQ(JOB_CONTROL.output_window_handle, 0);  // no output window in an automatic run
  ASSERT_TRUE(fs::exists(folder_ / "shelxs.lst"));
  EXPECT_TRUE(boxes_.empty()) << boxes_.front().text;

  const auto log = lines_of(folder_ / "orvex.log");
  const auto started = std::find_if(log.begin(), log.end(), [](const std::string& l) {
    return l.rfind("SHELXS-97 - Crystal Structure Solution - started at ", 0) == 0;
  });
  ASSERT_NE(started, log.end());
  const auto finished =
      std::find_if(started, log.end(), [](const std::string& l) { return l.rfind("Job finished at", 0) == 0; });
  ASSERT_NE(finished, log.end());
  // After the job-end line: the first "best is code" and "RE =" lines of the listing, when there are
  // any, then an empty line.
  std::vector<std::string> expected_tail;
  for (const char* text : {"best is code", "RE ="})
    for (const auto& l : lines_of(folder_ / "shelxs.lst"))
      if (l.find(text) != std::string::npos) {
        std::string head = l.substr(0, 80);
        head.erase(head.find_last_not_of(' ') + 1);  // the log keeps no trailing blanks
        expected_tail.push_back(head);
        break;
      }
  ASSERT_GE(log.end() - finished, 2);
  std::vector<std::string> tail(finished + 2, log.end());
  while (!tail.empty() && tail.back().find_first_not_of(' ') == std::string::npos) tail.pop_back();
  EXPECT_EQ(tail, expected_tail) << ::testing::PrintToString(log);
  EXPECT_TRUE(log.back().find_first_not_of(' ') == std::string::npos);
}

// Solve > SHELXS-97 from the menu ends as AUTO-START's solution does: with the result line that says whether
// its atoms account for the data, in the window, the log and at the end of the listing. alert's own data solve
// (the published atoms found, independently of the suite); the same reflections with their intensities dealt
// out again among the indices fit no structure, and the line says so.
struct MenuRun {
  const char* name;
  bool shuffled;         // the intensities moved to other indices (each the one 7919 places on, cyclic)
  bool right_structure;  // the published atoms of alert found in the result
  const char* verdict;   // the end of the result line's head
};

const MenuRun menu_runs[] = {
    {"alert's data", false, true, " atoms found"},
    {"intensities moved to other indices", true, false, " atoms placed, but no convincing solution: "},
};

// The judgement of the atoms takes their scattering factors from the element table orvex32 reads at start-up.
class ShelxsMenuRun : public ShelxsFrontEnd {
 protected:
  static void SetUpTestSuite() { READPROPERTIESFILE(orvex_test::data_dir().string()); }
};

TEST_F(ShelxsMenuRun, EndsWithTheResultLineOfItsAtomsAgainstTheData) {
  for (const MenuRun& c : menu_runs) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(folder_)) fs::remove_all(e.path());
    make_project();
    if (c.shuffled) {
      std::vector<std::string> lines = lines_of(folder_ / "alert.hkl");
      std::vector<std::string> moved = lines;
      // Indices (columns 1-12) stay; intensity and sigma (13-28) come from another reflection. The closing
      // 0 0 0 line stays where it is.
      std::size_t n = 0;
      while (n < lines.size() && lines[n].substr(0, 12) != "   0   0   0") ++n;
      for (std::size_t i = 0; i < n; ++i) moved[i] = lines[i].substr(0, 12) + lines[(i + 7919) % n].substr(12);
      std::ofstream out(folder_ / "alert.hkl");
      for (const std::string& l : moved) out << l << '\n';
    }
    ok_on_page(1);
    RUN_SHELXS();
    const std::string result = (folder_ / "alert.res").string();
    ASSERT_TRUE(fs::exists(result));
    const double found = match_test::matched_fraction(match_test::read_res(alert_dir / "alert.res"),
                                                      match_test::read_result_sites(result), 0.3);
    EXPECT_EQ(found >= 0.9, c.right_structure) << found;

    const std::string head = " --->>> SHELXS-97 result: " + result + " (";
    const std::string log = text_of(folder_ / "orvex.log");
    const auto at = log.rfind(head.substr(1));
    ASSERT_NE(at, std::string::npos) << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find(c.verdict), std::string::npos) << line;
    // The R1 of the atoms against the data: on the next line for a solved structure, on the line itself else.
    const std::string said = log.substr(at, log.find("Job finished at", at) - at);
    EXPECT_NE(said.find(c.right_structure ? "\n--->>> The atoms account for the data: R1 = " : " R1 = "),
              std::string::npos)
        << said;
    // The listing ends with the same lines.
    const std::string listing = text_of(folder_ / "shelxs.lst");
    const auto in_listing = listing.rfind(head);
    ASSERT_NE(in_listing, std::string::npos);
    EXPECT_EQ(listing.substr(in_listing, listing.find('\n', in_listing) - in_listing), " " + line);
  }
}

TEST_F(ShelxsFrontEnd, AMissingProjectFileGivesTheFileCheckBoxAndEndsTheJob) {
  make_project(false);
  RUN_SHELXS();  // no panel is driven: it must not open
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].kind, 'F');
  EXPECT_FALSE(fs::exists(folder_ / "shelxs.lst"));
  EXPECT_FALSE(fs::exists(folder_ / "shelxs.ins"));
  EXPECT_EQ(JOB_CONTROL.output_window_handle, 0);
  const std::string log = text_of(folder_ / "orvex.log");
  EXPECT_NE(log.find("Job finished at"), std::string::npos);
  EXPECT_EQ(active_module_text(), "none");
}

TEST_F(ShelxsFrontEnd, CancelInThePanelEndsTheJobWithoutRunning) {
  make_project();
  gui::driver().wait_for("SHELXS-97 Control Panel").press("&Cancel");
  RUN_SHELXS();
  EXPECT_FALSE(fs::exists(folder_ / "shelxs.ins"));
  EXPECT_FALSE(fs::exists(folder_ / "shelxs.lst"));
  EXPECT_EQ(JOB_CONTROL.output_window_handle, 0);
  EXPECT_NE(text_of(folder_ / "orvex.log").find("Job finished at"), std::string::npos);
}

TEST_F(ShelxsFrontEnd, ASolverThatCannotStartLogsNoLinesOfAnOlderListing) {
  make_project();  // no shelxs.ins: the solver cannot open its instructions
  const std::string old_listing = " old run\n RE = 0.123 for 12 atoms\n RE = 0.456\n";
  write("shelxs.lst", old_listing);
  fs::last_write_time(folder_ / "shelxs.lst", fs::file_time_type::clock::now() - std::chrono::hours(1));
  JOB_CONTROL.automatic_run = 1;
  RUN_SHELXS();
  EXPECT_EQ(text_of(folder_ / "shelxs.lst"), old_listing);  // untouched by the failed run
  const auto log = lines_of(folder_ / "orvex.log");
  const auto finished =
      std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Job finished at", 0) == 0; });
  ASSERT_NE(finished, log.end());
  EXPECT_EQ(std::vector<std::string>(finished + 1, log.end()), (std::vector<std::string>{" ", ""}));
}

}  // namespace
}  // namespace orvex
