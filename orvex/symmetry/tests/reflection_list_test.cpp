#include "orvex/symmetry/reflection_list.hpp"

#include "orvex/symmetry/assign_support.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/file_units.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orvex {
namespace {

class ReflectionListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_names_ = FILE_NAME_TABLE;
    saved_options_ = ABSENCE_OPTIONS;
    clear_reflection_list();
    // Each test is a run of its own: a file without its end record is reported once in it.
    reset_hkl_notices();
  }
  void TearDown() override {
    FILE_NAME_TABLE = saved_names_;
    ABSENCE_OPTIONS = saved_options_;
    clear_reflection_list();
  }

  // Writes the file and makes it the current reflection file.
  std::string current(const std::string& name, const std::string& content) {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    FILE_NAME_TABLE[file_slot::current_reflection_file] = path;
    return path;
  }

  static std::string record(int h, int k, int l, const char* i = "   10.00", const char* s = "    1.00") {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%4d%4d%4d%s%s   1", h, k, l, i, s);
    return std::string(buf) + "\n";
  }

  const orvex_test::TempFolder scratch_{"orvex-rlist"};
  const std::filesystem::path folder_ = scratch_.path();
  orvex_test::MessageBoxes boxes_;

 private:
  FileNameTable saved_names_;
  AbsenceOptions saved_options_;
};

const ReflectionList& L = REFLECTION_LIST;

// Replacements of small and negative intensities and sigmas (1e-6 is the single-precision 9.99999997e-7).
TEST_F(ReflectionListTest, SmallIntensitiesAndSigmasAreReplaced) {
  struct Case {
    const char* i;
    const char* s;
    float stored_i, stored_s;
  } cases[] = {
      {"   -5.00", "    1.00", 0.01f, 1.0f},
      {"    0.00", "    1.00", 0.01f, 1.0f},
      {"  5.0E-7", "    1.00", 0.01f, 1.0f},
      {"  1.0E-6", "    1.00", 1e-6f, 1.0f},
      {"   10.00", "   -2.00", 10.0f, 2.0f},
      {"   10.00", "    0.00", 10.0f, 0.01f},
      {"   10.00", "  1.0E-6", 10.0f, 0.01f},
      {"   10.00", " -1.0E-6", 10.0f, 0.01f},
      // No point in the field: a whole number.
      {"    1234", "      56", 1234.0f, 56.0f},
  };
  std::string content;
  for (std::size_t n = 0; n < std::size(cases); ++n)
    content += record(static_cast<int>(n) + 1, 0, 0, cases[n].i, cases[n].s);
  current("r.hkl", content + record(0, 0, 0));
  READREFLECTIONFILE();
  ASSERT_EQ(L.count, static_cast<int>(std::size(cases)));
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    EXPECT_EQ(L.h[n], static_cast<int>(n) + 1);
    EXPECT_FLOAT_EQ(L.intensity[n], cases[n].stored_i) << cases[n].i;
    EXPECT_FLOAT_EQ(L.sigma[n], cases[n].stored_s) << cases[n].s;
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ReflectionListTest, MeanAndCutOff) {
  // (100/10 + 0.01/2) / 2 = 5.0025; 0.175 x 5.0025 is below 2, so the cut-off is 2.
  ABSENCE_OPTIONS.mean_isigma_cutoff = 9.0f;
  current("r.hkl", record(1, 0, 0, "  100.00", "   10.00") + record(2, 0, 0, "   -5.00", "    2.00") + record(0, 0, 0));
  READREFLECTIONFILE();
  ASSERT_EQ(L.count, 2);
  EXPECT_FLOAT_EQ(L.mean_isigma, 5.0025f);
  EXPECT_FLOAT_EQ(ABSENCE_OPTIONS.mean_isigma_cutoff, 2.0f);

  // A mean of 20 gives 0.175 x 20 = 3.5.
  current("r.hkl", record(1, 0, 0, "  200.00", "   10.00") + record(2, 0, 0, "   20.00", "    1.00") + record(0, 0, 0));
  READREFLECTIONFILE();
  EXPECT_FLOAT_EQ(L.mean_isigma, 20.0f);
  EXPECT_NEAR(ABSENCE_OPTIONS.mean_isigma_cutoff, 3.5f, 1e-6f);
  EXPECT_EQ(mean_isigma_cutoff_for(0.0f), 2.0f);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ReflectionListTest, WhatTheReaderPassesOver) {
  const std::string text = "\n   \n" + record(1, 2, 3) + "\r\n" + "these are plain words in the middle\n" +
                           "   4   5   6   20.00    2.00   1 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000\r\n" +
                           "   7   8\n" +                      // no intensity fields: 0.01 and 0.01
                           "   1   2   3   12.5x    1.00\n" +  // an undecodable intensity
                           "   0   0   0  999.00    1.00\n" +  // ends the data, intensity or not
                           record(9, 9, 9) + "\n";
  ABSENCE_OPTIONS.mean_isigma_cutoff = 7.0f;
  current("r.hkl", text);
  READREFLECTIONFILE();
  ASSERT_EQ(L.count, 3);
  EXPECT_EQ((std::vector<int>{L.h[0], L.k[0], L.l[0], L.h[1], L.k[1], L.l[1], L.h[2], L.k[2], L.l[2]}),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 0}));
  EXPECT_FLOAT_EQ(L.intensity[1], 20.0f);
  EXPECT_FLOAT_EQ(L.intensity[2], 0.01f);
  EXPECT_FLOAT_EQ(L.sigma[2], 0.01f);
  // Entries after count are cleared.
  EXPECT_EQ(L.h[3], 0);
  EXPECT_FLOAT_EQ(L.intensity[3], 0.0f);
  EXPECT_FLOAT_EQ(L.sigma[3], 0.01f);
  // (10/1 + 20/2 + 1) / 3 = 7
  EXPECT_FLOAT_EQ(L.mean_isigma, 7.0f);
  EXPECT_FLOAT_EQ(ABSENCE_OPTIONS.mean_isigma_cutoff, 2.0f);
  // The two lines passed over are named, with their count, in one box (the record's CR LF after its own
  // line end makes line 4 a blank one); the blank lines before the first record, and the one among the
  // records, in a box each.
  EXPECT_EQ(boxes_.texts(),
            (std::vector<std::string>{"r.hkl line 5: cannot read \"thes\" as an integer (I4)\n"
                                      "r.hkl line 8: cannot read \"   12.5x\" as a real (F8.0)\n"
                                      "2 records of r.hkl could not be used and were left out",
                                      "r.hkl has 2 blank lines before its first reflection, the first at line 1: they "
                                      "were passed over (a refinement program may take a blank line for the end of "
                                      "the data, and then reads no reflection)",
                                      "r.hkl line 4 is blank: it was passed over and the reflections after it read (a "
                                      "refinement program may take a blank line for the end of the data)"}));
  EXPECT_EQ(open_unit_count(), 0);
}

// A line of tabs (and a carriage return) looks blank and is passed over like one, by the list and by the
// assignment's reader alike; read as a record it would be the closing 0 0 0 and drop what follows.
TEST_F(ReflectionListTest, ALineOfTabsDoesNotEndTheData) {
  const std::string path = current(
      "tabs.hkl", record(1, 0, 0) + "\t\t\r\n" + record(2, 0, 0) + " \t \n" + record(3, 0, 0) + record(0, 0, 0));
  READREFLECTIONFILE();
  ASSERT_EQ(L.count, 3);
  EXPECT_EQ((std::vector<int>{L.h[0], L.h[1], L.h[2]}), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(read_all_reflections(path).h, (std::vector<std::int32_t>{1, 2, 3}));
  // Said once, for both readings.
  EXPECT_EQ(boxes_.texts(),
            std::vector<std::string>{"tabs.hkl has 2 blank lines among its reflections, the first at line 2: they "
                                     "were passed over and the reflections after them read (a refinement program may "
                                     "take a blank line for the end of the data)"});
}

TEST_F(ReflectionListTest, ALongerListLeavesNothingBehind) {
  std::string many;
  for (int i = 1; i <= 50; ++i) many += record(i, 1, 1);
  current("a.hkl", many);
  READREFLECTIONFILE();
  ASSERT_EQ(L.count, 50);
  current("b.hkl", record(5, 5, 5));
  READREFLECTIONFILE();
  ASSERT_EQ(L.count, 1);
  for (int n = 1; n < 50; ++n) {
    ASSERT_EQ(L.h[n], 0);
    ASSERT_FLOAT_EQ(L.sigma[n], 0.01f);
  }
}

TEST_F(ReflectionListTest, FailuresAreReportedAndLeaveTheListEmpty) {
  ABSENCE_OPTIONS.mean_isigma_cutoff = 4.5f;
  current("a.hkl", record(1, 1, 1));
  READREFLECTIONFILE();
  ASSERT_EQ(L.count, 1);

  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    const char* message;
    const char* named = nullptr;  // the box that names what was left out, before the message
  } cases[] = {
      {"missing.hkl", nullptr, "Cannot open reflection file"},
      // The file named, and what it lacks.
      {"empty.hkl", "", "No reflections read !%nlempty.hkl holds no reflection record"},
      {"blank.hkl", "\n   \n", "No reflections read !%nlblank.hkl holds no reflection record"},
      {"words.hkl", "not a reflection file\n",
       "No reflections read !%nlwords.hkl: none of its lines reads as a reflection record",
       "words.hkl line 1: cannot read \"not \" as an integer (I4)\n"
       "1 record of words.hkl could not be used and was left out"},
      {"zero.hkl", "   0   0   0    1.00    1.00\n   1   1   1    1.00    1.00\n",
       "No reflections read !%nlzero.hkl: its line 1 is the end record 0 0 0, and 1 line follows it unread"},
      {"end.hkl", "   0   0   0    0.00    0.00\n",
       "No reflections read !%nlend.hkl: its line 1 is the end record 0 0 0, and nothing follows it"},
  };
  for (const auto& c : cases) {
    boxes_.clear();
    ABSENCE_OPTIONS.mean_isigma_cutoff = 4.5f;
    if (c.content) {
      current(c.name, c.content);
    } else {
      FILE_NAME_TABLE[file_slot::current_reflection_file] = (folder_ / c.name).string();
    }
    READREFLECTIONFILE();
    EXPECT_EQ(L.count, 0) << c.name;
    EXPECT_EQ(L.mean_isigma, 0.0f);
    EXPECT_EQ(L.h[0], 0);
    const std::vector<std::string> expected =
        c.named ? std::vector<std::string>{c.named, c.message} : std::vector<std::string>{c.message};
    EXPECT_EQ(boxes_.texts(), expected) << c.name;
    EXPECT_EQ(ABSENCE_OPTIONS.mean_isigma_cutoff, 4.5f) << c.name;  // keeps its value
    EXPECT_FALSE(reflection_list_is_current());
  }
  EXPECT_EQ(open_unit_count(), 0);
}

TEST_F(ReflectionListTest, AFileLargerThanTheFirstRoomIsReadWhole) {
  std::string text;
  text.reserve(34 * (reflection_list_capacity + 4));
  for (int n = 0; n < reflection_list_capacity; ++n)
    text += record(n % 97 + 1, n / 97 % 97, n / 9409, "   10.00", "    2.00");
  current("full.hkl", text + record(0, 0, 0));
  READREFLECTIONFILE();
  EXPECT_EQ(L.count, reflection_list_capacity);
  EXPECT_TRUE(boxes_.empty());

  // Records beyond the first room: the columns grow, every record is kept and nothing is said. Records
  // of h, k, l and I alone (20 columns) are shorter than the reader's guess from the file's size allows
  // for, so the columns also grow while the file is read.
  std::string shorter;
  shorter.reserve(21 * (reflection_list_capacity + 4));
  for (int n = 0; n < reflection_list_capacity; ++n)
    shorter += record(n % 97 + 1, n / 97 % 97, n / 9409).substr(0, 20) + "\n";
  current("over.hkl", shorter + record(99, 99, 99) + record(98, 98, 98) + record(97, 1, 1) + record(0, 0, 0));
  READREFLECTIONFILE();
  EXPECT_EQ(L.count, reflection_list_capacity + 3);
  EXPECT_TRUE(boxes_.empty()) << boxes_.texts().front();
  const int last = reflection_list_capacity - 1;
  EXPECT_EQ(L.h[last], last % 97 + 1);
  EXPECT_EQ(L.k[last], last / 97 % 97);
  EXPECT_EQ(L.l[last], last / 9409);
  EXPECT_EQ(L.h[last + 1], 99);
  EXPECT_EQ(L.h[last + 2], 98);
  EXPECT_EQ(L.h[last + 3], 97);
  // Every column, the working columns of the Laue merge too, has room for every entry.
  for (const std::size_t size :
       {L.k.size(), L.l.size(), L.intensity.size(), L.sigma.size(), L.group_intensity.size(), L.group_sigma.size(),
        L.key_measured.size(), L.key_reduced.size(), L.sorted_intensity.size(), L.sorted_sigma.size()})
    EXPECT_EQ(size, L.h.size());
  EXPECT_GE(L.h.size(), static_cast<std::size_t>(L.count));
  // I/sigma is 10 / 0.01 (no sigma) for all but the last three, 10 / 1.
  const double mean = (1000.0 * reflection_list_capacity + 30.0) / (reflection_list_capacity + 3);
  EXPECT_NEAR(L.mean_isigma, mean, 1e-3 * mean);

  // A smaller file afterwards: the entries after its records read as empty ones again.
  current("small.hkl", record(5, 0, 0) + record(0, 0, 0));
  READREFLECTIONFILE();
  EXPECT_EQ(L.count, 1);
  EXPECT_EQ(L.h[last + 1], 0);
  EXPECT_FLOAT_EQ(L.sigma[last + 1], 0.01f);
}

TEST_F(ReflectionListTest, AStaleListIsRecognised) {
  const std::string path = current("r.hkl", record(1, 0, 0) + record(2, 0, 0));
  EXPECT_FALSE(reflection_list_is_current());
  EXPECT_EQ(load_current_reflection_list(), 2);
  EXPECT_TRUE(reflection_list_is_current());
  EXPECT_EQ(L.source, path);

  // The same file rewritten (another size, and a later time): read again.
  std::ofstream(path, std::ios::binary | std::ios::app) << record(3, 0, 0);
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
  EXPECT_FALSE(reflection_list_is_current());
  EXPECT_EQ(load_current_reflection_list(), 3);

  // Same size, other content, later time.
  std::ofstream(path, std::ios::binary) << record(7, 0, 0) + record(8, 0, 0) + record(9, 0, 0);
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(4));
  EXPECT_FALSE(reflection_list_is_current());
  EXPECT_EQ(load_current_reflection_list(), 3);
  EXPECT_EQ(L.h[0], 7);

  // Another current reflection file.
  current("other.hkl", record(4, 0, 0));
  EXPECT_FALSE(reflection_list_is_current());
  EXPECT_EQ(load_current_reflection_list(), 1);
  EXPECT_EQ(L.h[0], 4);

  // The clearing of the module storage forgets the list.
  OVXZEROCOMMON();
  EXPECT_EQ(L.count, 0);
  EXPECT_FALSE(reflection_list_is_current());
  // None of the files has its end record: said once for each file, though one was read three times.
  EXPECT_EQ(boxes_.texts(),
            (std::vector<std::string>{missing_end_record_text(path), missing_end_record_text("other.hkl")}));
}

TEST(ReflectionListKeys, WideKeysOrderAndDoNotCollide) {
  // Triples that the 8-bit packing (h+128)*65536 + (k+128)*256 + (l+128) maps onto one key:
  // (0, 1, 0) and (0, 0, 256); (1, 0, 0) and (0, 256, 0); (0, 0, 128) and (0, 1, -128).
  const int triples[][3] = {{0, 1, 0},    {0, 0, 256},  {1, 0, 0},          {0, 256, 0},
                            {0, 0, 128},  {0, 1, -128}, {-999, 9999, -999}, {9999, -999, 9999},
                            {-1, -1, -1}, {0, 0, 0},    {127, 128, -129},   {300, -300, 42}};
  std::set<HklKey> keys;
  for (const auto& t : triples) {
    ASSERT_TRUE(hkl_key_fits(t[0], t[1], t[2]));
    const HklKey key = pack_hkl(t[0], t[1], t[2]);
    keys.insert(key);
    int h = 0, k = 0, l = 0;
    unpack_hkl(key, h, k, l);
    EXPECT_EQ(h, t[0]);
    EXPECT_EQ(k, t[1]);
    EXPECT_EQ(l, t[2]);
    for (const auto& u : triples) {
      const bool less = std::lexicographical_compare(t, t + 3, u, u + 3);
      EXPECT_EQ(key < pack_hkl(u[0], u[1], u[2]), less);
    }
  }
  EXPECT_EQ(keys.size(), std::size(triples));
  EXPECT_FALSE(hkl_key_fits(hkl_key_limit, 0, 0));
}

// The published fixtures, counted here independently: the non-blank lines before the first 0 0 0 record,
// with the mean of abs(I/sigma) in double precision after the same replacements.
struct Reference {
  int records = 0;
  double mean = 0;
  int h_last = 0, k_last = 0, l_last = 0;  // of the last record kept
};

Reference reference_of(const std::string& file, int keep) {
  std::ifstream in(file);
  std::string line;
  Reference ref;
  double sum = 0;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \r") == std::string::npos) continue;
    std::istringstream fields(line.substr(0, 12) + " " + line.substr(12, 8) + " " + line.substr(20, 8));
    int h = 0, k = 0, l = 0;
    double i = 0, s = 0;
    fields >> h >> k >> l >> i >> s;
    if (h == 0 && k == 0 && l == 0) break;
    ++ref.records;
    if (ref.records > keep) continue;
    if (i < 1e-6) i = 0.01;
    s = std::abs(s) <= 1e-6 ? 0.01 : std::abs(s);
    sum += std::abs(i / s);
    ref.h_last = h, ref.k_last = k, ref.l_last = l;
  }
  ref.mean = sum / std::min(ref.records, keep);
  return ref;
}

TEST_F(ReflectionListTest, PublishedReflectionFiles) {
  struct Case {
    const char* file;
    int records;  // counted with awk: non-blank lines before the first 0 0 0 line
  } cases[] = {{"alert/alert.hkl", 11831}, {"p21c/p21c.hkl", 42975}, {"sucrose/sucrose.hkl", 119065}};
  for (const auto& c : cases) {
    boxes_.clear();
    const std::string file = orvex_test::testdata(c.file).string();
    const Reference ref = reference_of(file, c.records);
    ASSERT_EQ(ref.records, c.records) << c.file;
    FILE_NAME_TABLE[file_slot::current_reflection_file] = file;
    READREFLECTIONFILE();
    // Every record, sucrose's 119065 too: the list is not cut at its first room.
    EXPECT_EQ(L.count, c.records) << c.file;
    const int last = L.count - 1;
    EXPECT_EQ(L.h[last], ref.h_last);
    EXPECT_EQ(L.k[last], ref.k_last);
    EXPECT_EQ(L.l[last], ref.l_last);
    EXPECT_NEAR(L.mean_isigma, ref.mean, 1e-4 * ref.mean) << c.file;
    EXPECT_FLOAT_EQ(ABSENCE_OPTIONS.mean_isigma_cutoff, std::max(2.0f, 0.175f * L.mean_isigma));
    EXPECT_TRUE(boxes_.empty()) << c.file;
    EXPECT_TRUE(reflection_list_is_current());
  }
}

}  // namespace
}  // namespace orvex
