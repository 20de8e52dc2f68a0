// Sort and merge: the Shell sort, the operator text, absences and representatives, the merge of a
// published data set against an independent count, the scratch-file path against the in-memory one,
// signed averaging, the accounting of every record, and where the job puts the merged reflections.
#include "orvex/reflections/sort_merge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "estats_project_fixture.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "orvex/symmetry/laue.hpp"
#include "syskit/error.hpp"
#include "xtalmath/symop.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

TEST(SortSort, SortsByKeyWithTheCompanionsAlong) {
  std::mt19937 random(7);
  for (int n : {0, 1, 2, 3, 5, 47, 1000, 15000}) {
    std::vector<std::int32_t> key(static_cast<std::size_t>(n)), c(key.size());
    std::vector<float> a(key.size()), b(key.size());
    for (int i = 0; i < n; ++i) {
      const auto u = static_cast<std::size_t>(i);
      key[u] = static_cast<std::int32_t>(random() % 500);
      c[u] = i;
      a[u] = static_cast<float>(key[u]) * 2;
      b[u] = static_cast<float>(key[u]) * 3;
    }
    std::vector<std::int32_t> expected = key;
    std::sort(expected.begin(), expected.end());
    SORT_SORT(a, b, key, c, n);
    EXPECT_EQ(key, expected) << n;
    std::set<std::int32_t> companions(c.begin(), c.end());
    EXPECT_EQ(static_cast<int>(companions.size()), n);
    for (std::size_t u = 0; u < key.size(); ++u) {
      EXPECT_EQ(a[u], static_cast<float>(key[u]) * 2);
      EXPECT_EQ(b[u], static_cast<float>(key[u]) * 3);
    }
  }
}

TEST(SortCrdout, OperatorRowText) {
  struct Case {
    double c1, c2, c3, t;
    const char* text;
  };
  const Case cases[] = {
      {1, 0, 0, 0, " + X"},
      {-1, 0, 0, 0.5, " 1/2 - X"},
      {0, 1, -1, 1.0 / 3, " 1/3 + Y - Z"},
      {0, 0, -2, 0.75, " 3/4 - 2.0Z"},
      {0, 0, 1, -1.0 / 6, "-1/6 + Z"},
  };
  for (const Case& c : cases) {
    std::string line;
    int position = 1;
    SORT_CRDOUT(line, position, c.c1, c.c2, c.c3, c.t);
    EXPECT_EQ(line, c.text);
    EXPECT_EQ(position, static_cast<int>(line.size()) + 1);
  }
  std::string line(20, '.');
  int position = 5;
  SORT_CRDOUT(line, position, 0, 1, 0, 0);
  EXPECT_EQ(line, ".... + Y............");
  EXPECT_EQ(position, 9);
}

StructureModel p21c_model() {
  StructureModel m;
  m.operator_count = 2;
  m.op(2) = xtalmath::RealSymOp::from_rows({{{-1, 0, 0, 0}, {0, 1, 0, 0.5}, {0, 0, -1, 0.5}}});
  return m;
}

TEST(SortRepresentative, AbsencesAndEquivalents) {
  MergeSymmetry s;
  std::string error;
  StructureModel m = p21c_model();
  ASSERT_TRUE(build_merge_symmetry(m, s, error));
  EXPECT_EQ(s.lattice_letter, 'P');
  EXPECT_TRUE(merge_representative(s, 0, 3, 0).absent);  // 21 along b
  EXPECT_FALSE(merge_representative(s, 0, 4, 0).absent);
  EXPECT_TRUE(merge_representative(s, 2, 0, 1).absent);  // c glide
  EXPECT_FALSE(merge_representative(s, 2, 0, 2).absent);
  EXPECT_FALSE(merge_representative(s, 2, 1, 1).absent);
  // Equivalents of 2/m share the largest key: h first, then k, then l.
  const std::int32_t key = merge_representative(s, 2, -3, 4).key;
  for (auto [h, k, l] : std::vector<std::array<int, 3>>{{-2, -3, -4}, {-2, 3, -4}, {2, 3, 4}})
    EXPECT_EQ(merge_representative(s, h, k, l).key, key);
  int h, k, l;
  sort_key_indices(key, h, k, l);
  EXPECT_EQ((std::array<int, 3>{h, k, l}), (std::array<int, 3>{2, 3, 4}));
  // Without the centre of symmetry Friedel opposites stay apart.
  m.acentric = 1;
  ASSERT_TRUE(build_merge_symmetry(m, s, error));
  EXPECT_NE(merge_representative(s, 2, 3, 4).key, merge_representative(s, -2, -3, -4).key);
  EXPECT_EQ(merge_representative(s, 2, 3, 4).key, merge_representative(s, -2, 3, -4).key);
  // A C-centred lattice removes h+k odd.
  m.lattice_point_count = 2;
  m.lattice_translations[1] = {0.5, 0.5, 0};
  ASSERT_TRUE(build_merge_symmetry(m, s, error));
  EXPECT_EQ(s.lattice_letter, 'C');
  EXPECT_TRUE(merge_representative(s, 1, 2, 2).absent);
  EXPECT_FALSE(merge_representative(s, 1, 1, 2).absent);

  m.operator_count = 25;
  EXPECT_FALSE(build_merge_symmetry(m, s, error));
  EXPECT_NE(error.find("at most 24"), std::string::npos);
}

class SortMerge : public test::ProjectFolder {
 protected:
  SortMergeCounts merge(const StructureModel& m, const std::string& input, const std::string& output,
                        SortMergeOptions options = {}) {
    window_.clear();
    listing_.str("");
    SortListing listing{[this](std::string_view line) { window_ += std::string(line) + "\n"; }, &listing_};
    return sort_merge_file(m, input, output, path("file3.tmp"), options, listing);
  }
  std::string window_;
  std::ostringstream listing_;
};

// The unique reflections of a file under a point group (rows acting on h, k, l), absences left out: a
// count made without the merge's keys and tables.
std::size_t independent_unique_count(const std::string& file, const std::vector<xtalmath::SymOp::Rot>& group,
                                     bool (*absent)(int, int, int), long& negative) {
  std::ifstream in(file);
  std::set<std::array<int, 3>> unique;
  std::string line;
  negative = 0;
  while (std::getline(in, line)) {
    if (line.size() < 28) continue;
    const int h = std::stoi(line.substr(0, 4)), k = std::stoi(line.substr(4, 4)), l = std::stoi(line.substr(8, 4));
    if (std::stod(line.substr(12, 8)) < 0) ++negative;
    if (h == 0 && k == 0 && l == 0) break;
    if (absent(h, k, l)) continue;
    std::array<int, 3> best{h, k, l};
    for (const auto& r : group)
      best = std::max(
          best, std::array<int, 3>{r[0][0] * h + r[0][1] * k + r[0][2] * l, r[1][0] * h + r[1][1] * k + r[1][2] * l,
                                   r[2][0] * h + r[2][1] * k + r[2][2] * l});
    unique.insert(best);
  }
  return unique.size();
}

TEST_F(SortMerge, SucroseUniqueReflectionsMatchAnIndependentCount) {
  project("sucrose");
  int mode = 1;
  SXMDLIN(mode);
  StructureModel m = STRUCTURE_MODEL;
  ASSERT_EQ(m.acentric, 1);  // P21
  const auto screw = [](int h, int k, int l) { return h == 0 && l == 0 && k % 2 != 0; };
  using G = std::vector<xtalmath::SymOp::Rot>;
  const G point_group{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}};
  const G laue_group{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
                     {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
                     {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
                     {{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}};
  long negative = 0;
  const std::size_t expected_acentric = independent_unique_count(path("sucrose.hkl"), point_group, screw, negative);
  const std::size_t expected_laue = independent_unique_count(path("sucrose.hkl"), laue_group, screw, negative);

  const SortMergeCounts c = merge(m, path("sucrose.hkl"), path("sucrose.hks"));
  EXPECT_EQ(c.read, 119065);
  EXPECT_EQ(c.written, static_cast<long>(expected_acentric));
  EXPECT_EQ(c.negative, negative);
  EXPECT_EQ(c.left + c.absences, c.read);
  EXPECT_TRUE(c.scratch_used);
  EXPECT_GT(c.r_merge, 0.0);
  EXPECT_LT(c.r_merge, 0.2);
  EXPECT_NE(listing_.str().find("Sort and average reflections for"), std::string::npos);
  EXPECT_EQ(window_.find("Sort and average reflections for"), std::string::npos);
  EXPECT_NE(window_.find("*** Normal finish for SORT-MERGE ***"), std::string::npos);
  EXPECT_NE(window_.find("P lattice; noncentrosymmetric unit cell"), std::string::npos);
  // The merged reflections, the end record, then SADABS's notes from after the input's end record.
  const auto written = lines(scratch_.read("sucrose.hks"));
  const auto published = lines(scratch_.read("sucrose.hkl"));
  const auto end = std::find_if(published.begin(), published.end(),
                                [](const std::string& l) { return l.rfind("   0   0   0", 0) == 0; });
  ASSERT_NE(end, published.end());
  const auto notes = static_cast<long>(published.end() - end - 1);
  EXPECT_EQ(static_cast<long>(written.size()), c.written + 1 + notes);
  EXPECT_EQ(written[static_cast<std::size_t>(c.written)], "   0   0   0    0.00    0.00   0");
  EXPECT_TRUE(std::equal(end + 1, published.end(), written.end() - notes));

  // The same data merged as if centrosymmetric: Friedel opposites join, as in the Laue group.
  m.acentric = 0;
  const SortMergeCounts centric = merge(m, path("sucrose.hkl"), path("centric.hks"));
  EXPECT_EQ(centric.written, static_cast<long>(expected_laue));
  EXPECT_NE(window_.find("together with their Friedel pairs"), std::string::npos);
}

TEST_F(SortMerge, ScratchRunsGiveTheInMemoryResult) {
  project("sucrose");
  int mode = 1;
  SXMDLIN(mode);
  const StructureModel m = STRUCTURE_MODEL;
  SortMergeOptions in_memory;
  in_memory.capacity = 200000;
  const SortMergeCounts a = merge(m, path("sucrose.hkl"), path("memory.hks"), in_memory);
  const std::string memory_listing = listing_.str();
  EXPECT_FALSE(a.scratch_used);
  SortMergeOptions small;
  small.capacity = 1000;
  const SortMergeCounts b = merge(m, path("sucrose.hkl"), path("runs.hks"), small);
  EXPECT_TRUE(b.scratch_used);
  EXPECT_EQ(scratch_.read("memory.hks"), scratch_.read("runs.hks"));
  EXPECT_EQ(memory_listing, listing_.str());
  EXPECT_EQ(a.r_merge, b.r_merge);
  EXPECT_FALSE(fs::exists(path("file3.tmp")));

  // More than 15000 observations of one h: the merge from the scratch file still takes them all.
  std::string text;
  std::mt19937 random(3);
  for (int n = 0; n < 20000; ++n) {
    const int k = static_cast<int>(random() % 30) - 15, l = static_cast<int>(random() % 30) + 1;
    const double intensity = 50.0 + static_cast<double>(random() % 1000) / 10.0;
    format_shelx_record(text, 4, k, l, static_cast<float>(intensity), 2.0f, 1);
    text += '\n';
  }
  write("one_h.hkl", text);
  StructureModel p1;  // P-1
  const SortMergeCounts spilled = merge(p1, path("one_h.hkl"), path("one_h_runs.hks"));
  const std::string spilled_listing = listing_.str();
  EXPECT_TRUE(spilled.scratch_used);
  EXPECT_EQ(spilled.left, 20000);
  const SortMergeCounts held = merge(p1, path("one_h.hkl"), path("one_h_memory.hks"), in_memory);
  EXPECT_EQ(spilled.written, held.written);
  EXPECT_EQ(spilled.written, 30 * 30);
  EXPECT_EQ(scratch_.read("one_h_runs.hks"), scratch_.read("one_h_memory.hks"));
  EXPECT_EQ(spilled_listing, listing_.str());
}

TEST_F(SortMerge, ExactlyOneLoadTouchesTheScratchFile) {
  StructureModel p1;
  p1.acentric = 1;
  for (int n : {14999, 15000}) {
    std::string text;
    for (int i = 0; i < n; ++i) {
      format_shelx_record(text, 1 + i % 100, i / 100 % 100, 1 + i / 10000, 100.0f, 5.0f, 1);
      text += '\n';
    }
    write("load.hkl", text);
    EXPECT_EQ(merge(p1, path("load.hkl"), path("load.hks")).scratch_used, n == 15000) << n;
  }
}

// A full disk is reported as such ("No space left on device"), not as an input/output error: /dev/full
// refuses every write with ENOSPC, for the scratch file of a large merge and for the listing of
// equivalents. It is reached through a link of the scratch folder, as the sorter deletes its scratch
// file at the end.
TEST_F(SortMerge, AFullDiskIsNamedInTheError) {
  std::error_code ec;
  fs::create_symlink("/dev/full", path("full.tmp"), ec);
  if (ec || !fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
  StructureModel p1;
  p1.acentric = 1;
  std::string text;
  for (int i = 0; i < 200; ++i) {
    format_shelx_record(text, 1 + i % 10, i / 10, 1, 100.0f, 5.0f, 1);
    text += '\n';
  }
  write("full.hkl", text);
  const std::function<void()> writes[] = {
      [&] {
        SortMergeOptions small;
        small.capacity = 50;
        std::ostringstream listing;
        sort_merge_file(p1, path("full.hkl"), path("full.hks"), path("full.tmp"), small, {{}, &listing});
      },
      [&] {
        fs::create_symlink("/dev/full", path("full.tmp"), ec);
        SORT_LIST(1, path("full.hkl"), path("full.tmp"));
      },
  };
  for (const auto& w : writes) {
    try {
      w();
      ADD_FAILURE() << "the write to /dev/full passed";
    } catch (const syskit::SystemError& e) {
      EXPECT_EQ(e.code().value(), ENOSPC) << e.what();
      EXPECT_EQ(e.path(), fs::path(path("full.tmp")));
    }
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(SortMerge, SignedAveragingAndEveryRecordAccountedFor) {
  StructureModel p1;
  p1.acentric = 1;
  p1.free_variable_count = 1;
  p1.fvar(1) = 0.0001;  // a batch scale that blows the merged value beyond the record's columns
  const std::string input =
      "   1   2   3 -100.00   10.00   1\n"  // with its opposite measurement: mean 0
      "   1   2   3  100.00   10.00   1\n"
      "   2   0   0  -25.00    5.00   1\n"  // alone and negative: stays negative
      "\n"
      "   3   0   0  xx.yy     1.00   1\n"  // not a number
      " 200   0   0   10.00    1.00   1\n"  // beyond the keys
      "   4   0   0  900.00    1.00   2\n"
      "   0   0   0    0.00    0.00   0\n"
      "   5   0   0   10.00    1.00   1\n";  // after the end
  write("signs.hkl", input);
  const SortMergeCounts c = merge(p1, path("signs.hkl"), path("signs.hks"));
  const auto out = lines(scratch_.read("signs.hks"));
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], "   1   2   3    0.00    0.00   1");
  EXPECT_EQ(out[1], "   2   0   0  -25.00    5.00   1");
  EXPECT_EQ(out[2], "   4   0   0  900.00    1.00   1");
  EXPECT_EQ(out[3], "   0   0   0    0.00    0.00   0");
  EXPECT_EQ(out[4], "   5   0   0   10.00    1.00   1");  // what followed the end record, as it stood
  EXPECT_EQ(c.negative, 2);
  EXPECT_EQ(c.blank_lines, 1);
  EXPECT_EQ(c.unreadable, 1);
  EXPECT_EQ(c.out_of_range, 1);
  EXPECT_EQ(c.read, 4);
  EXPECT_EQ(c.written, 3);

  SortMergeOptions scaled;
  scaled.batch_scales = 1;
  const SortMergeCounts s = merge(p1, path("signs.hkl"), path("scaled.hks"), scaled);
  EXPECT_EQ(s.not_written, 2);  // batch-1 values scaled by 10^4 overflow the widest form, I8
  EXPECT_EQ(s.written, 1);      // batch 2 has no free variable: scale 1
  // Each said once, in the singular for one: the blank line by the reading's own note alone.
  for (const char* text : {"signs.hkl line 4 is blank: it was passed over and the reflections after it read",
                           "     1 record that could not be used was skipped",
                           "     1 reflection with indices outside -127 ... 127 was skipped",
                           "     2 merged reflections too large for the record's columns were not written"})
    EXPECT_NE(listing_.str().find(text), std::string::npos) << text;
  EXPECT_EQ(listing_.str().find("blank lines were skipped"), std::string::npos) << listing_.str();
  EXPECT_EQ(listing_.str().find("1 blank line"), std::string::npos) << listing_.str();
}

// A million reflections and more: the counts of the summary widen their fields of six rather than show
// asterisks. One reflection measured 1,000,001 times keeps the sort small.
TEST_F(SortMerge, CountsOfAMillionAndMoreWidenTheirFields) {
  std::string text;
  text.reserve(1000002 * 33);
  for (int n = 0; n < 1000001; ++n) text += "   1   0   0  100.00    1.00   1\n";
  write("million.hkl", text);
  StructureModel p1;
  const SortMergeCounts c = merge(p1, path("million.hkl"), path("million.hks"));
  EXPECT_EQ(c.read, 1000001);
  for (const char* line :
       {" 1000001 reflections were read from the input file", "     0 of these were systematic absences",
        " 1000001 reflections were left for sorting and averaging",
        "     1 independent reflections were written to the output file",
        "1000001 observations were merged to get     1 independent intensities"})
    EXPECT_NE(window_.find(line), std::string::npos) << line;
  EXPECT_EQ(window_.find("******"), std::string::npos);  // an overflowing I6
}

TEST_F(SortMerge, AZeroSigmaWeighsHeavilyButStaysFinite) {
  StructureModel p1;
  p1.acentric = 1;
  write("zero.hkl",
        "   1   2   3  100.00    0.00   1\n"
        "   1   2   3   81.00    2.00   1\n");
  const SortMergeCounts c = merge(p1, path("zero.hkl"), path("zero.hks"));
  const auto out = lines(scratch_.read("zero.hks"));
  ASSERT_EQ(out.size(), 2u);  // the reflection and the end record
  EXPECT_EQ(c.written, 1);
  // The measurement without sigma dominates the weighted mean of F (10 against 9).
  EXPECT_EQ(out[0].substr(0, 20), "   1   2   3  100.00");
  EXPECT_EQ(out[0].find("nan"), std::string::npos);
}

// Where the merged reflections go once the panel has answered: the question's three answers, and a name
// given or not given for them.
TEST_F(SortMerge, MergedReflectionsGoWhereTheAnswersSay) {
  project("alert");
  const std::string data = scratch_.read("alert.hkl");
  struct Case {
    bool prompt;
    const char* name;       // what the output-file prompt gives back; nullptr: no prompt to ask
    int answer;             // to the question whether the sorted file is overwritten
    int flag;               // for OVXENDJOB
    const char* merged_in;  // where the merged reflections are then; "" nowhere
    bool backup;
  };
  const Case cases[] = {
      {false, nullptr, 1, 0, "other.hkl", true}, {false, nullptr, 2, 1, "alert.hks", false},
      {false, nullptr, 3, 1, "", false},         {true, "merged.hkl", 1, 0, "merged.hkl", false},
      {true, nullptr, 1, 0, "sort.hkl", false},  {true, " ", 1, 0, "alert.hks", false},
  };
  for (const Case& c : cases) {
    for (const char* name : {"alert.hks", "merged.hkl", "sort.hkl"}) fs::remove(path(name));
    fs::remove_all(path("backup"));
    write("other.hkl", data);
    boxes_.answer = c.answer;
    boxes_.clear();
    SortMergeChoices choices;
    choices.prompt = c.prompt;
    std::vector<std::string> proposed;
    const auto output_name = [&](std::string& name) {
      proposed.push_back(name);
      name = c.name;
    };
    const int flag =
        sort_merge_job(path("other.hkl"), choices, c.name ? std::function<void(std::string&)>(output_name) : nullptr);
    const std::string what = std::string(c.prompt ? "prompt " : "question ") + std::to_string(c.answer);
    EXPECT_EQ(flag, c.flag) << what;
    EXPECT_EQ(proposed, c.name ? std::vector<std::string>{"sort.hkl"} : std::vector<std::string>{}) << what;
    EXPECT_EQ(boxes_.size(), c.prompt ? 0u : 1u) << what;
    // The data as read, in the first numbered backup, when the sorted file was replaced.
    EXPECT_EQ(fs::exists(path("backup/other001.hkl")), c.backup) << what;
    if (c.backup) {
      EXPECT_EQ(scratch_.read("backup/other001.hkl"), data) << what;
    }
    EXPECT_FALSE(fs::exists(path("backup/other002.hkl"))) << what;
    EXPECT_EQ(scratch_.read("other.hkl") == data, std::string(c.merged_in) != "other.hkl") << what;
    for (const char* name : {"alert.hks", "merged.hkl", "sort.hkl"})
      EXPECT_EQ(fs::exists(path(name)), std::string(c.merged_in) == name) << what << " " << name;
    if (*c.merged_in) {
      const auto merged = lines(scratch_.read(c.merged_in));
      EXPECT_LT(merged.size(), 11831u) << what;
      EXPECT_EQ(merged.back(), "   0   0   0    0.00    0.00   0") << what;
    }
    EXPECT_NE(scratch_.read("sort.lst").find("Summary of SORT-MERGE results"), std::string::npos) << what;
  }
}

// Sort and merge again and again, each time replacing the sorted file: the data as first read stay,
// byte for byte, in the first backup, and every later run adds a backup of its own.
TEST_F(SortMerge, RepeatedRunsKeepTheRawDataByteForByte) {
  for (const char* name : {"alert", "sucrose"}) {
    project(name);
    fs::remove_all(path("backup"));
    const std::string hkl = std::string(name) + ".hkl";
    const std::string raw = scratch_.read(hkl);
    ASSERT_FALSE(raw.empty()) << name;
    boxes_.answer = 1;  // Yes: replace the sorted file
    std::string merged_once;
    for (int run = 1; run <= 3; ++run) {
      const std::string before = scratch_.read(hkl);
      EXPECT_EQ(sort_merge_job(path(hkl), SortMergeChoices{}, nullptr), 0) << name << " run " << run;
      char backup[32];
      std::snprintf(backup, sizeof backup, "backup/%s%03d.hkl", name, run);
      EXPECT_EQ(scratch_.read(backup), before) << name << " run " << run;
      if (run == 1) merged_once = scratch_.read(hkl);
    }
    EXPECT_EQ(scratch_.read(std::string("backup/") + name + "001.hkl"), raw) << name;
    EXPECT_NE(merged_once, raw) << name;
    EXPECT_EQ(scratch_.read(std::string("backup/") + name + "002.hkl"), merged_once) << name;
    EXPECT_FALSE(fs::exists(path(std::string("backup/") + name + "004.hkl"))) << name;
  }
}

// Reflections that are all systematic absences leave nothing to merge: the job says so and writes
// nothing, neither a merged file of the end record alone nor a listing, and asks no question.
TEST_F(SortMerge, OnlyAbsencesLeaveEveryFileAsItWas) {
  project("sucrose");  // P 21: 0 k 0 with k odd is absent
  const std::string data =
      "   0   1   0   50.00    1.00   1\n   0   3   0   40.00    1.00   1\n"
      "   0   0   0    0.00    0.00   0\n";
  write("absent.hkl", data);
  write("sort.lst", "an earlier listing\n");
  boxes_.clear();
  EXPECT_EQ(sort_merge_job(path("absent.hkl"), SortMergeChoices{}, nullptr), 1);
  EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"All 2 reflections read from absent.hkl are systematic "
                                                     "absences%nlNothing was merged and no file was changed."});
  EXPECT_EQ(scratch_.read("absent.hkl"), data);
  EXPECT_EQ(scratch_.read("sort.lst"), "an earlier listing\n");
  EXPECT_FALSE(fs::exists(path("sucrose.hks")));
  EXPECT_FALSE(fs::exists(path("backup")));
}

TEST(SortMergeChoices, LaueClassOfTheCrystalSystem) {
  // The class preselected is the lowest Laue class of the system (International Tables A, table 10.1.2.2).
  struct Case {
    const char* system;
    const char* laue;
  };
  for (const Case& c :
       {Case{"Triclinic", "-1"}, Case{"Monoclinic", "2/m"}, Case{"Orthorhombic  ", "mmm"}, Case{"Tetragonal", "4/m"},
        Case{"Rhombohedral", "-3(rhomb)"}, Case{"Trigonal", "-3(hex)"}, Case{"Cubic", "m-3"}, Case{"unknown", "-1"}})
    EXPECT_EQ(laue_setting_name(sort_laue_class_for(c.system)), c.laue) << c.system;
  // The panel's defaults otherwise: OMIT factor 3, every option off.
  const SortMergeChoices d;
  EXPECT_EQ(d.options.factor, 3.0f);
  EXPECT_EQ(d.options.batch_scales + d.options.omit_unobserved, 0);
  EXPECT_FALSE(d.list_all || d.prompt);
}

}  // namespace
}  // namespace orvex
