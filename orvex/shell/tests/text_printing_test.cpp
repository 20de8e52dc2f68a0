#include "orvex/shell/text_printing.hpp"
#include "project_folder_fixture.hpp"

#include "gui/driver.hpp"
#include "syskit/process.hpp"

#include <algorithm>
#include <cstdio>
#include <regex>

namespace orvex {
namespace {

using test::ProjectFolder;
namespace fs = std::filesystem;

TEST(PrinterLines, FollowTheLinePrinterRules) {
  const std::string ten(10, ' ');
  const std::string long_line = std::string(199, 'a') + "Z\n";
  struct Case {
    const char* what;
    std::string bytes;
    int margin;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF ends a line, trailing blanks go", "AB  \r\nC D\n", 0, {"AB", "C D"}},
      {"every line behind the margin", "x\n\ny z\n", 10, {ten + "x", ten, ten + "y z"}},
      {"a last line without LF", "one\ntwo", 0, {"one", "two"}},
      {"a last line of blanks alone is not printed", "one\n   ", 0, {"one"}},
      {"tabs and other bytes pass", "a\tb\fc\n", 0, {"a\tb\fc"}},
      // 131 positions: the 131st is taken over by every later character, so the line's last one shows.
      {"a 200-character line in 132 columns", long_line, 0, {std::string(130, 'a') + "Z"}},
      {"the same behind the margin", long_line, 10, {ten + std::string(120, 'a') + "Z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(printer_lines(c.bytes, c.margin), c.lines);
  }
}

TEST(PrinterLines, CtrlZSkipsTheRestOfItsBlockOnly) {
  // 768 numbered lines of 16 bytes fill three 4096-byte blocks (256 lines each). A Ctrl-Z at byte 5000,
  // inside line 312 ("0312-" + 10 letters), drops the bytes up to 8192, where line 512 begins.
  std::string bytes;
  for (int k = 0; k < 768; ++k) {
    char line[17];
    std::snprintf(line, sizeof line, "%04d-abcdefghij\n", k);
    bytes += line;
  }
  ASSERT_EQ(bytes.size(), 3u * 4096u);
  bytes[5000] = '\x1a';
  const std::vector<std::string> lines = printer_lines(bytes, 0);
  ASSERT_EQ(lines.size(), 312u + 1u + 255u);
  EXPECT_EQ(lines[311], "0311-abcdefghij");
  EXPECT_EQ(lines[312], "0312-abc0512-abcdefghij");  // byte 5000 was the 9th of line 312
  EXPECT_EQ(lines[313], "0513-abcdefghij");
  EXPECT_EQ(lines.back(), "0767-abcdefghij");
}

TEST(PrinterLines, ProgressEveryHundredBytes) {
  std::vector<double> seen;
  printer_lines(std::string(250, 'x'), 0, [&](double f) { seen.push_back(f); });
  EXPECT_EQ(seen, (std::vector<double>{0.4, 0.8}));
}

TEST(PrintLayout, LinePrinterFonts) {
  EXPECT_EQ(print_margin(PrintFormat::standard), 10);
  EXPECT_EQ(print_margin(PrintFormat::line_printer), 0);
  const auto standard = print_layout(PrintFormat::standard);
  EXPECT_DOUBLE_EQ(standard.characters_per_inch, 12.0);
  EXPECT_DOUBLE_EQ(standard.point_size, 10.0);
  EXPECT_DOUBLE_EQ(standard.lines_per_inch, 6.0);  // 8/48 inch a line
  const auto wide = print_layout(PrintFormat::line_printer);
  EXPECT_DOUBLE_EQ(wide.characters_per_inch, 16.66);
  EXPECT_DOUBLE_EQ(wide.point_size, 8.5);
  EXPECT_DOUBLE_EQ(wide.lines_per_inch, 9.6);  // 5/48 inch a line
}

// A word of a PDF page as pdftotext -bbox gives it (points from the page's top left).
struct Word {
  int page;
  double x_min, y_min, x_max;
  std::string text;
};

class TextPrinting : public ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    gui::driver().clear();
    ProjectFolder::TearDown();
  }

  // Prints the list entry in the format through the dialog, into the PDF file.
  void print(int entry, bool standard, const fs::path& pdf) {
    auto& d = gui::driver();
    d.select(1, entry);
    if (standard) d.toggle("Standard - 80 character per line");
    d.file(pdf.string()).press("&Print").press("&Cancel");
    std::string pattern = "*.*";
    PRINTFILEBOX(pattern, "Select Print File");
    EXPECT_EQ(d.take_errors(), std::vector<std::string>{});
  }

  std::vector<Word> words(const fs::path& pdf) {
    const fs::path html = root_ / "words.html";
    syskit::Command command("pdftotext", {"-bbox", pdf.string(), html.string()});
    EXPECT_TRUE(syskit::start_process(command).wait().success());
    const std::string text = test::read_file(html);
    std::vector<Word> out;
    const std::regex word_re(
        R"re(<page |<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="[0-9.]+">([^<]*)</word>)re");
    int page = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word_re); it != std::sregex_iterator(); ++it) {
      if ((*it)[1].length() == 0) {
        ++page;
        continue;
      }
      out.push_back({page, std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), (*it)[4]});
    }
    return out;
  }
};

#define REQUIRE_PDFTOTEXT()                                                              \
  do {                                                                                   \
    if (!syskit::search_path("pdftotext")) GTEST_SKIP() << "pdftotext is not installed"; \
  } while (0)

TEST_F(TextPrinting, StandardFormatPrintsBehindATenColumnMarginToPdf) {
  REQUIRE_PDFTOTEXT();
  write(folder_ / "abc.ins", "TITL abc in P2(1)/c\r\nCELL 0.71073   7.1   8.2\r\n\fHKLF 4\r\n\tEND");
  write(folder_ / "zz.txt", "other\n");
  const fs::path pdf = root_ / "out.pdf";
  print(1, true, pdf);
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_TRUE(boxes_.empty());

  const std::vector<Word> got = words(pdf);
  std::vector<std::string> texts;
  for (const auto& w : got) texts.push_back(w.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"TITL", "abc", "in", "P2(1)/c", "CELL", "0.71073", "7.1", "8.2", "HKLF",
                                             "4", "END"}));
  ASSERT_EQ(got.size(), 11u);
  // 12 characters per inch: 6 points a column. The page margin is a quarter inch (18 points); the 10
  // blanks in front of every line put the first column at 18 + 60 = 78 points.
  const double column = 6.0, first = 18.0 + 10 * column;
  const double tolerance = 0.6;
  EXPECT_NEAR(got[0].x_min, first, tolerance);                // TITL
  EXPECT_NEAR(got[3].x_min, first + 12 * column, tolerance);  // P2(1)/c in column 13
  EXPECT_NEAR(got[3].x_max, first + 19 * column, tolerance);  // 7 characters wide
  EXPECT_NEAR(got[4].x_min, first, tolerance);                // CELL
  EXPECT_NEAR(got[7].x_min, first + 21 * column, tolerance);  // 8.2 in column 22
  // 6 lines per inch: the second line 12 points below the first.
  EXPECT_NEAR(got[4].y_min - got[0].y_min, 12.0, tolerance);
  // The form feed moves HKLF to the top of a second page, still behind the margin.
  EXPECT_EQ(got[0].page, 1);
  EXPECT_EQ(got[8].page, 2);
  EXPECT_NEAR(got[8].x_min, first, tolerance);
  EXPECT_NEAR(got[8].y_min, got[0].y_min, tolerance);
  EXPECT_EQ(got[10].page, 2);
  // A tab after the 10 blanks moves on to column 17, the next multiple of 8 plus one.
  EXPECT_NEAR(got[10].x_min, 18.0 + 16 * column, tolerance);
}

TEST_F(TextPrinting, LinePrinterFormatHasNoMarginAndCutsAt131) {
  REQUIRE_PDFTOTEXT();
  std::string wide;
  for (int k = 0; k < 19; ++k) wide += "ABCDEFGHI ";
  wide += "ABCDEFGHIZ";  // 200 characters
  write(folder_ / "abc.lst", "R1 = 0.0345\n" + wide + "\n");
  const fs::path pdf = root_ / "wide.pdf";
  print(1, false, pdf);
  const std::vector<Word> got = words(pdf);
  ASSERT_EQ(got.size(), 3u + 14u);
  const double column = 72.0 / 16.66, tolerance = 0.6;
  EXPECT_NEAR(got[0].x_min, 18.0, tolerance);
  EXPECT_NEAR(got[3].x_min, 18.0, tolerance);
  EXPECT_NEAR(got[3].y_min - got[0].y_min, 72.0 / 9.6, tolerance);
  // Columns 1-130 hold 13 words; the 131st position shows the line's last character.
  EXPECT_EQ(got[15].text, "ABCDEFGHI");
  EXPECT_NEAR(got[15].x_min, 18.0 + 120 * column, tolerance);
  EXPECT_EQ(got[16].text, "Z");
  EXPECT_NEAR(got[16].x_min, 18.0 + 130 * column, tolerance);
}

TEST_F(TextPrinting, RefusalsLeaveTheDialogOpenAndPrintNothing) {
  write(folder_ / "empty.txt", "");
  write(folder_ / "gone.txt", "soon deleted\n");
  write(folder_ / "ok.txt", "fine\n");
  const fs::path nowhere = root_ / "no such folder" / "out.pdf";
  auto& d = gui::driver();
  d.select(1, 1).press("&Print");  // empty.txt
  d.call([this] { fs::remove(folder_ / "gone.txt"); });
  d.select(1, 2).press("&Print");                         // gone.txt
  d.select(1, 3).file(nowhere.string()).press("&Print");  // a PDF file that cannot be made
  d.cancel_file().press("&Print");                        // the printer choice cancelled: nothing said
  d.press("&Cancel");
  std::string pattern = "*.*";
  PRINTFILEBOX(pattern, "Select Print File");
  EXPECT_EQ(d.take_errors(), std::vector<std::string>{});
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[0].text, "File unsuitable - too small");
  EXPECT_EQ(boxes_[1].text, "Cannot open printfile. File not found");
  EXPECT_EQ(boxes_[2].text, "Cannot access printer");
  EXPECT_FALSE(fs::exists(nowhere));
  EXPECT_EQ(pattern, "*.*");
  // Nothing is left behind in the structure folder.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder_)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"empty.txt", "ok.txt"}));
}

TEST_F(TextPrinting, NoFilesNoDialog) {
  std::string pattern = "*.*";
  PRINTFILEBOX(pattern, "Select Print File");
  EXPECT_EQ(pattern, "");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].kind, 'I');
  EXPECT_EQ(boxes_[0].text, "No files in work folder");
}

}  // namespace
}  // namespace orvex
