// Environment, dates and clocks, pauses, files, the sort of texts and the outside handler.
#include "orvex_test/temp_folder.hpp"
#include "syskit/clock.hpp"
#include "syskit/environment.hpp"
#include "winkit/winkit.hpp"

#include "gui/app.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace winkit;

namespace {

using orvex_test::read_file;

class Files : public ::testing::Test {
 protected:
  void write(const fs::path& p, const std::string& s) { std::ofstream(p) << s; }
  const orvex_test::TempFolder scratch_{"winkit-files"};
  const fs::path dir_ = scratch_.path();
};

TEST(Environment, ValueOrBlank) {
  syskit::set_env("WINKIT_TEST_VAR", "/opt/orvex");
  syskit::unset_env("WINKIT_TEST_UNSET");
  EXPECT_EQ(GETENV("WINKIT_TEST_VAR"), "/opt/orvex");
  EXPECT_EQ(GETENV("  WINKIT_TEST_VAR   "), "/opt/orvex");
  EXPECT_EQ(GETENV("WINKIT_TEST_UNSET"), "");
  EXPECT_EQ(GETENV("   "), "");
  std::array<char, 16> buf;
  GETENV("WINKIT_TEST_VAR", buf);
  EXPECT_EQ(std::string(buf.data(), buf.size()), "/opt/orvex      ");
  std::array<char, 4> small;
  GETENV("WINKIT_TEST_VAR", small);
  EXPECT_EQ(std::string(small.data(), small.size()), "/opt");
  GETENV("WINKIT_TEST_UNSET", small);
  EXPECT_EQ(std::string(small.data(), small.size()), "    ");
}

TEST(Dates, TextsOfFixedLayout) {
  EXPECT_TRUE(std::regex_match(DATE(), std::regex(R"(\d\d/\d\d/\d{4})"))) << DATE();
  EXPECT_TRUE(std::regex_match(EDATE(), std::regex(R"(\d{4}-\d\d-\d\d)"))) << EDATE();
  EXPECT_TRUE(std::regex_match(TIME(), std::regex(R"(\d\d:\d\d:\d\d)"))) << TIME();
  // "Www Mmm dd hh:mm:ss yyyy": the time of day stands in characters 12 to 19.
  std::string f = FDATE();
  ASSERT_TRUE(std::regex_match(
      f,
      std::regex(
          R"((Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d\d \d\d:\d\d:\d\d \d{4})")))
      << f;
  EXPECT_EQ(f.size(), 24u);
  // Date parts agree with EDATE (taken within the same second unless the day turns meanwhile).
  std::string e = EDATE();
  EXPECT_EQ(f.substr(20, 4), e.substr(0, 4));
  EXPECT_EQ(f.substr(8, 2), e.substr(8, 2));
}

TEST(Dates, WeekdayOfKnownDays) {
  // FDATE names the day of the week of the present date; check its rule on days whose weekday is known:
  // 1 January 2000 was a Saturday, 29 February 2024 a Thursday, 12 December 2026 a Saturday.
  struct Day {
    int y, m, d;
    const char* name;
  };
  for (const Day& day : {Day{2000, 1, 1, "Sat"}, Day{2024, 2, 29, "Thu"}, Day{2026, 12, 12, "Sat"}}) {
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    static const char* const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    int y = day.m < 3 ? day.y - 1 : day.y;
    EXPECT_STREQ(names[(y + y / 4 - y / 100 + y / 400 + offsets[day.m - 1] + day.d) % 7], day.name);
  }
  // And the present: the weekday FDATE gives is the one the C library gives.
  std::time_t now = std::time(nullptr);
  char expect[4];
  std::strftime(expect, sizeof expect, "%a", std::localtime(&now));
  EXPECT_EQ(FDATE().substr(0, 3), std::string(expect));
}

TEST(Clocks, ProcessorClockCountsWorkNotWaiting) {
  double t0 = 0;
  CLOCK(t0);
  volatile double x = 0;
  for (int i = 0; i < 20'000'000; ++i) x = x + 1e-9 * i;
  double t1 = CLOCK();
  EXPECT_GT(t1, t0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LT(CLOCK() - t1, 0.1);  // sleeping uses no processor time
}

TEST(Clocks, SleepKeepsTheEventLoopRunning) {
  gui::ensure_application();
  bool fired = false;
  QTimer::singleShot(30, QCoreApplication::instance(), [&] { fired = true; });
  auto t0 = std::chrono::steady_clock::now();
  SLEEP(0.15);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_TRUE(fired);
  EXPECT_GE(ms, 145);
  EXPECT_LT(ms, 1000);
  t0 = std::chrono::steady_clock::now();
  SLEEP(-1);
  SLEEP(std::nan(""));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(20));
}

TEST_F(Files, EraseRenameAndMakeFolders) {
  const fs::path a = dir_ / "temp.ins", b = dir_ / "sucrose.ins";
  write(a, "new\n");
  write(b, "old\n");
  int code = -1;
  RENAME_FILE(a.string() + "   ", b.string(), code);  // replaces the old file of that name
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(read_file(b), "new\n");
  RENAME_FILE(a.string(), b.string(), code);
  EXPECT_EQ(code, ENOENT);
  RENAME_FILE(b.string(), a.string());  // the form without a code
  EXPECT_TRUE(fs::exists(a));

  ERASE(a.string() + "  ", code);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(fs::exists(a));
  ERASE(a.string(), code);
  EXPECT_EQ(code, ENOENT);
  fs::create_directory(dir_ / "folder");
  ERASE((dir_ / "folder").string(), code);  // a folder is not a file
  EXPECT_NE(code, 0);
  EXPECT_TRUE(fs::exists(dir_ / "folder"));

  const fs::path nested = dir_ / "backup" / "wincrys";
  MAKEDIRECTORY(nested.string(), code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(fs::is_directory(nested));
  MAKEDIRECTORY(nested.string(), code);
  EXPECT_EQ(code, 0);  // already there
  write(dir_ / "plain", "x");
  MAKEDIRECTORY((dir_ / "plain" / "sub").string(), code);
  EXPECT_NE(code, 0);
  MAKEDIRECTORY("   ", code);
  EXPECT_EQ(code, EINVAL);
}

TEST(Texts, SortedAsBlankPaddedTexts) {
  std::vector<std::string> names = {"sucrose.lst", "ab", "AB", "ab!", "ab ", "Zeta", "p21c", "ab\x1f", "keep"};
  SORTCHARACTERARRAY(names, 8);  // the ninth stays where it is
  // Character order with blanks after the text: "ab" and "ab " are equal and keep their order; a
  // control character sorts before the padding blank, "!" after it.
  EXPECT_EQ(names,
            (std::vector<std::string>{"AB", "Zeta", "ab\x1f", "ab", "ab ", "ab!", "p21c", "sucrose.lst", "keep"}));
  std::vector<std::string> two = {"b", "a"};
  SORTCHARACTERARRAY(two, 99);  // n is cut to the array
  EXPECT_EQ(two, (std::vector<std::string>{"a", "b"}));
  SORTCHARACTERARRAY(two, -3);
}

TEST_F(Files, AddressesGoToTheHandlerAsOneArgumentWithoutAShell) {
  const fs::path opener = dir_ / "opener", record = dir_ / "args.txt";
  {
    std::ofstream s(opener);
    s << "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>\\n' \"$a\"; done > '" << record.string() << ".part'\n"
      << "mv '" << record.string() << ".part' '" << record.string() << "'\n";
  }
  fs::permissions(opener, fs::perms::owner_all);
  syskit::set_env("ORVEX_URL_OPENER", opener.string());
  auto opened = [&](std::string_view address) {
    fs::remove(record);
    EXPECT_EQ(USEURL(address), 0);
    for (int i = 0; i < 300 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return read_file(record);
  };
  EXPECT_EQ(opened("https://www.iucr.org   "), "<https://www.iucr.org>\n");
  EXPECT_EQ(opened("/opt/orvex/manuals/raster3d manual.pdf"), "</opt/orvex/manuals/raster3d manual.pdf>\n");
  EXPECT_EQ(opened("a.pdf; rm -rf x $(id)"), "<a.pdf; rm -rf x $(id)>\n");
  EXPECT_EQ(opened("-help.pdf"), "<./-help.pdf>\n");  // never an option of the handler
  EXPECT_EQ(USEURL("    "), EINVAL);
  syskit::set_env("ORVEX_URL_OPENER", (dir_ / "no_such_opener").string());
  EXPECT_EQ(USEURL("https://www.iucr.org"), ENOENT);
  syskit::unset_env("ORVEX_URL_OPENER");
}

TEST(CdTray, WithoutADriveTheErrorIsReported) {
  struct stat st {};
  if (::stat("/dev/cdrom", &st) == 0) GTEST_SKIP() << "a drive is present; its tray is not moved by tests";
  EXPECT_EQ(OPENCDTRAY(), ENOENT);
  EXPECT_EQ(CLOSECDTRAY(), ENOENT);
}

}  // namespace
