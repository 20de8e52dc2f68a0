// A reflection file of twin groups (HKLF 5) through every program of the suite that keeps, leaves out or
// merges records: each group comes out whole or not at all, the groups are counted where the program says
// so, a program that cannot take twin groups refuses the file naming its first component, and a file
// whose groups cannot be told is refused with its line, with nothing written.
//
// The large file is the published sucrose.hkl twinned here by twinwriter with the law (-h, -k, h/2 + l):
// a reflection of even h gets its twin component, one of odd h stays alone. The small ones are written by
// hand with the awkward cases: a group whose last record lies inside the limits and its components outside
// (and the other way round), batches that part between groups, components with no record to end their
// group, a line that does not read inside a group, and one that does not read before the first record, which
// may have been a component of the first group. What comes out is regrouped here from the batch column
// and held against the groups of the input, each kept or left out as worked out here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ccdpanel/reflection_files.hpp"
#include "orvex/absorption/needle.hpp"
#include "orvex/absorption/shape_correction.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/cif_reflections_import.hpp"
#include "orvex/reflections/hkl_filters.hpp"
#include "orvex/reflections/sort_merge.hpp"
#include "orvex/reflections/unimerge_files.hpp"
#include "orvex/reflections/xd_file.hpp"
#include "orvex/symmetry/lepage_apply.hpp"
#include "orvex/symmetry/transform.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "twinwriter/hklf5_writer.hpp"
#include "xtalmath/unit_cell.hpp"

namespace {

namespace fs = std::filesystem;
using Group = std::vector<std::string>;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

int field(const std::string& line, std::size_t first) {
  return line.size() > first ? std::atoi(line.substr(first, 4).c_str()) : 0;
}

// The records of a SHELX file up to its end record, blank lines passed over, grouped by the sign of the
// batch number in columns 29-32: components (negative) and the record that ends their group.
std::vector<Group> regroup(const std::string& text) {
  std::vector<Group> groups;
  Group open;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (field(line, 0) == 0 && field(line, 4) == 0 && field(line, 8) == 0) break;
    open.push_back(line);
    if (field(line, 28) >= 0) groups.push_back(std::exchange(open, {}));
  }
  EXPECT_TRUE(open.empty()) << "the output ends inside a group: " << open.front();
  return groups;
}

// sin(theta)/lambda in sucrose's monoclinic cell (b unique): 1/d^2 = (h^2/a^2 + l^2/c^2 - 2hl cos(beta)/(ac)) /
// sin^2(beta) + k^2/b^2.
double sin_theta_over_lambda(const std::string& line) {
  const double a = 7.7160, b = 8.6638, c = 10.8118, beta = 102.982 * std::numbers::pi / 180.0;
  const double h = field(line, 0), k = field(line, 4), l = field(line, 8);
  const double s2 = std::sin(beta) * std::sin(beta);
  return 0.5 *
         std::sqrt((h * h / (a * a) + l * l / (c * c) - 2.0 * h * l * std::cos(beta) / (a * c)) / s2 + k * k / (b * b));
}

const xtalmath::UnitCell& sucrose_cell() {
  static const xtalmath::UnitCell cell(7.7160, 8.6638, 10.8118, 90.0, 102.982, 90.0);
  return cell;
}

// The published file twinned by the law (-h, -k, h/2 + l), as twinwriter makes it.
const std::string& sucrose_hklf5() {
  static const std::string text = [] {
    orvex_test::TempFolder dir("twin-groups-fixture");
    twinwriter::Hklf5Settings s;
    xtalmath::el(s.twin, 1, 1) = -1;
    xtalmath::el(s.twin, 2, 2) = -1;
    xtalmath::el(s.twin, 3, 1) = 0.5f;
    xtalmath::el(s.twin, 3, 3) = 1;
    const auto g = sucrose_cell().reciprocal_metric();
    for (std::size_t i = 0; i < 9; ++i) s.g_star[i] = static_cast<float>(g[i]);
    std::string why;
    const auto n = twinwriter::write_hklf5(orvex_test::structure_file("sucrose", "hkl"), dir / "sucrose.hkl", s, &why);
    EXPECT_TRUE(n) << why;
    return read_file(dir / "sucrose.hkl");
  }();
  return text;
}

constexpr const char* end_record = "   0   0   0    0.00    0.00   0\n";

// Good groups with the awkward cases: line 3 alone; lines 4-6 a group whose components lie beyond 0.5 in
// sin(theta)/lambda while the record that ends it lies within; lines 7-8 the other way round, one
// component with an odd l; batches 1 and 2 part between groups.
constexpr const char* awkward_lines =
    "   1   0   2  100.00    2.00  -2\n"
    "   2   0   2  100.00    2.00   1\n"
    "   3   0   0   50.00    1.00   1\n"
    "  10   0   0   80.00    2.00  -2\n"
    "   0   0  12   80.00    2.00  -3\n"
    "   4   0   0   80.00    2.00   1\n"
    "   2   0   1   40.00    1.00  -2\n"
    "   9   0   0   40.00    1.00   2\n"
    "   0   2   0   30.00    1.00   2\n";

struct Input {
  const char* name;  // the file's name: the words name it
  std::string text;
  // For a file whose groups cannot be told: what the programs that keep groups say of it.
  const char* refused = nullptr;
  // The line of the first record that reads as a component, where a line before it that does not read
  // shows a minus sign in the batch columns too (0: the first line that shows one).
  long first_component = 0;
};

const std::vector<Input>& inputs() {
  static const std::vector<Input> all = {
      {"sucrose.hkl", sucrose_hklf5()},
      {"awkward.hkl", std::string(awkward_lines) + end_record},
      {"unclosed.hkl", std::string(awkward_lines) + "   5   0   0   20.00    1.00  -2\n" + end_record,
       "unclosed.hkl line 10 is a twin component (a negative batch number) whose group no record ends (one with a "
       "batch number of 0 or more) before the end record at line 11: the group cannot be judged"},
      {"cut.hkl", std::string(awkward_lines) + "   5   0   0   20.00    1.00  -2\n   6   0   0   20.00    1.00  -3\n",
       "cut.hkl lines 10 to 11 are twin components (negative batch numbers) whose group no record ends (one with a "
       "batch number of 0 or more) before the end of the file: the group cannot be judged"},
      {"damaged.hkl",
       "   1   0   2  100.00    2.00  -2\n   2   0   2  1O0.00    2.00   1\n" + std::string(awkward_lines).substr(66) +
           end_record,
       "damaged.hkl line 2 cannot be read (cannot read \"  1O0.00\" as a real (F8.0)), and the file holds twin "
       "groups (HKLF 5), the first component at line 1: the group that line belongs to cannot be told, so the "
       "groups cannot be judged"},
      // Line 1 was the component of the group that line 2 ends: read as a header, it would leave line 2 a
      // group of one that passes for a whole one.
      {"damaged-first.hkl", "   1   0   2  1O0.00    2.00  -2\n" + std::string(awkward_lines).substr(33) + end_record,
       "damaged-first.hkl line 1, before the first record, cannot be read (cannot read \"  1O0.00\" as a real "
       "(F8.0)), and the file holds twin groups (HKLF 5), the first component at line 4: that line may be a "
       "component of the first group, so the groups cannot all be judged and the file is refused",
       4},
  };
  return all;
}

// What a program made of a file: the reflection file it wrote (none when it wrote none), and what it said.
struct Outcome {
  std::optional<std::string> written;
  std::string said;
};

std::optional<std::string> file_if_there(const fs::path& path) {
  if (!fs::exists(path)) return std::nullopt;
  return read_file(path);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The record with l halved, as TRANSFORM and the LePage cell write it for the axes (a, b, c/2); nullopt
// when l is odd.
std::optional<std::string> halved_l(const std::string& line) {
  if (field(line, 8) % 2 != 0) return std::nullopt;
  char indices[40];
  std::snprintf(indices, sizeof indices, "%4d%4d%4d", field(line, 0), field(line, 4), field(line, 8) / 2);
  std::string rest = line.substr(12, 20);
  rest.resize(20, ' ');
  return indices + rest;
}

// A program that keeps or leaves out groups: how one input group comes out (nullopt: left out), and the
// words of its count after "<file> holds twin groups (HKLF 5), each kept or left out whole " (none for a
// program that keeps every group and says nothing of them).
struct Keeps {
  std::function<std::optional<Group>(const Group&)> group;
  const char* how = nullptr;
  // The program writes each record anew with I and sigma of its own (corrected, or in other columns): the
  // indices and the batch number are what is held against the input.
  bool indices_and_batch = false;
};

// Columns 1-12 and 29-32 of each record: the indices and the batch number.
std::vector<Group> indices_and_batches(std::vector<Group> groups) {
  for (Group& g : groups)
    for (std::string& line : g) {
      line.resize(32, ' ');
      line = line.substr(0, 12) + line.substr(28, 4);
    }
  return groups;
}

const char* const by_last_record =
    "as its last record (the one with a batch number of 0 or more) lies inside or outside the limits";

// Each record of the group through `record`; the group goes when any record does.
std::optional<Group> each(const Group& g, const std::function<std::optional<std::string>(const std::string&)>& record) {
  Group out;
  for (const std::string& line : g) {
    const auto r = record(line);
    if (!r) return std::nullopt;
    out.push_back(*r);
  }
  return out;
}

struct Program {
  const char* name;
  std::function<Outcome(const fs::path& hkl, const fs::path& folder)> run;
  std::optional<Keeps> keeps;  // nullopt: the program takes no twin components
  const char* refusal = "";    // its words after "<file> holds twin components (HKLF 5), the first at line N: "
};

class TwinGroupsEverywhere : public ::testing::Test {
 protected:
  void SetUp() override {
    int mode = 2;
    orvex::load_shelx_model(mode, {{}, orvex_test::structure_file("sucrose", "res"), {}});
    model_ = orvex::STRUCTURE_MODEL;
  }

  Outcome filter(const fs::path& hkl, const fs::path& folder, const orvex::ReflectionLimits& limits) {
    const orvex::FilterResult f = orvex::filter_reflection_file(hkl, folder / "filtered.hkl", model_.cell, limits);
    return {file_if_there(folder / "filtered.hkl"), f.error + "\n" + joined(f.left_out) + f.twin_groups};
  }

  std::vector<Program> programs() {
    orvex::ReflectionLimits resolution;
    resolution.max_stol = 0.5;
    orvex::ReflectionLimits batch_1, batches_1_to_9999;
    batch_1.min_batch = batch_1.max_batch = 1;
    batches_1_to_9999.min_batch = 1;
    batches_1_to_9999.max_batch = 9999;
    const auto same = [](const Group& g) { return std::optional<Group>(g); };
    return {
        {"filtersl (sin(theta)/lambda up to 0.5)",
         [this, resolution](const fs::path& hkl, const fs::path& folder) { return filter(hkl, folder, resolution); },
         Keeps{[](const Group& g) {
                 return sin_theta_over_lambda(g.back()) <= 0.5 ? std::optional<Group>(g) : std::nullopt;
               },
               by_last_record}},
        {"filterbn (batches 1 to 9999, its default)",
         [this, batches_1_to_9999](const fs::path& hkl, const fs::path& folder) {
           return filter(hkl, folder, batches_1_to_9999);
         },
         Keeps{same, by_last_record}},
        {"filterbn (batch 1)",
         [this, batch_1](const fs::path& hkl, const fs::path& folder) { return filter(hkl, folder, batch_1); },
         Keeps{[](const Group& g) { return field(g.back(), 28) == 1 ? std::optional<Group>(g) : std::nullopt; },
               by_last_record}},
        {"Data > HKL EDIT > Remove Direction Cosines",
         [](const fs::path& hkl, const fs::path& folder) {
           const orvex::StripResult s = orvex::strip_direction_cosines(hkl, folder / "file.tmp");
           return Outcome{file_if_there(folder / "file.tmp"), s.error + "\n" + joined(s.left_out)};
         },
         Keeps{[](const Group& g) { return each(g, [](const std::string& l) { return l.substr(0, 32); }); }}},
        {"Absorb > SPHERICAL",
         [this](const fs::path& hkl, const fs::path& folder) {
           const orvex::ShapeCorrectionResult r = orvex::correct_for_shape(
               orvex::CrystalShape::sphere, 0.2, model_.cell, model_.wavelength, hkl, folder / "spherical.hkl");
           return Outcome{file_if_there(folder / "spherical.hkl"), r.message + "\n" + joined(r.left_out)};
         },
         Keeps{same, nullptr, true}},
        {"File > Import > CIF reflections (_shelx_hkl_file)",
         [](const fs::path& hkl, const fs::path& folder) {
           // The file as a published CIF carries it; the import names the text field where the others name
           // the file, and the lines are numbered alike from the field's first.
           const fs::path cif = folder / (hkl.stem().string() + ".cif");
           write_file(cif, "data_twin\n_shelx_hkl_file\n;" + read_file(hkl) + ";\n");
           const fs::path imports = folder / "imports";
           fs::create_directories(imports);
           const orvex::CifReflectionsResult r =
               orvex::import_cif_reflections(cif, imports, [](std::string_view) { return true; });
           std::string said = r.error + "\n" + joined(r.left_out);
           const std::string field = cif.filename().string() + " (_shelx_hkl_file)";
           for (std::size_t at; (at = said.find(field)) != std::string::npos;)
             said.replace(at, field.size(), hkl.filename().string());
           return Outcome{file_if_there(imports / "import01.hkl"), said};
         },
         Keeps{same, nullptr, true}},
        {"Data > TRANSFORM (c halved)",
         [](const fs::path& hkl, const fs::path&) {
           std::ifstream in(hkl, std::ios::binary);
           orvex::TransformMatrices t;
           t.m = {1, 0, 0, 0, 1, 0, 0, 0, 0.5};
           t.cosines = t.m;
           const orvex::ReflectionTransform r = orvex::transform_reflections(in, t, hkl.filename().string());
           return Outcome{r.error.empty() ? std::optional<std::string>(r.fitting) : std::nullopt,
                          r.error + "\n" + joined(r.notes)};
         },
         Keeps{[](const Group& g) { return each(g, halved_l); },
               "in new.hkl, as all its records have whole indices in the new cell or not (those left out are in "
               "nonfit.hkl)"}},
        {"Symmetry > LePage cell (c halved)",
         [this](const fs::path& hkl, const fs::path& folder) {
           orvex::StructureModel model = model_;
           const xtalmath::UnitCell halved(7.7160, 8.6638, 10.8118 / 2, 90.0, 102.982, 90.0);
           std::vector<std::string> notes;
           orvex::apply_lepage_cell({1, 0, 0, 0, 1, 0, 0, 0, 0.5}, halved, 'm', {hkl, {}, {}, {}}, model, notes);
           // The file is rewritten in place, the old one kept under the next number.
           const fs::path backup = folder / (hkl.stem().string() + "001.hkl");
           return Outcome{fs::exists(backup) ? file_if_there(hkl) : std::nullopt, joined(notes)};
         },
         Keeps{[](const Group& g) { return each(g, halved_l); },
               "in the new cell, as all its records have whole indices there or not"}},
        {"Data > HKL EDIT > Sort and Merge",
         [this](const fs::path& hkl, const fs::path& folder) {
           std::ostringstream listing;
           try {
             orvex::sort_merge_file(model_, hkl, folder / "merged.hks", folder / "file3.tmp", {}, {{}, &listing});
             return Outcome{file_if_there(folder / "merged.hks"), listing.str()};
           } catch (const std::exception& e) {
             return Outcome{file_if_there(folder / "merged.hks"), e.what()};
           }
         },
         std::nullopt, "the symmetry equivalents of twin groups cannot be merged, so nothing was sorted or merged"},
        {"Data > EXPORT Refln > XD File",
         [](const fs::path& hkl, const fs::path& folder) {
           const orvex::XdExport x = orvex::write_xd_file(hkl, folder / "xd.hkl", {"X", 0.4, true});
           return Outcome{file_if_there(folder / "xd.hkl"), x.error};
         },
         std::nullopt,
         "an XD reflection file has no place for twin components, whose groups would become reflections of their "
         "own"},
        {"Data > EXPORT Refln > Unimerge File",
         [](const fs::path& hkl, const fs::path& folder) {
           const orvex::UnimergeConversion c = orvex::export_unimerge(hkl, folder / "export_hkl.unimerge", {});
           return Outcome{file_if_there(folder / "export_hkl.unimerge"), c.error};
         },
         std::nullopt,
         "a UNIMERGE record has no twin components (its batch number is a batch of the measurement), so no "
         "UNIMERGE file was written"},
        {"ccdpanel (EvalCCD's SHELX file to UNIMERGE)",
         [](const fs::path& hkl, const fs::path& folder) {
           std::string error;
           ccdpanel::convert_shelx_to_unimerge(hkl, folder / "nanny_hkl.unimerge", nullptr, &error);
           return Outcome{file_if_there(folder / "nanny_hkl.unimerge"), error};
         },
         std::nullopt,
         "UNIMERGE merges symmetry equivalents, which cannot be done on twin groups, so the file was not converted "
         "to UNIMERGE records"},
        {"twinwriter",
         [](const fs::path& hkl, const fs::path& folder) {
           twinwriter::Hklf5Settings s;
           s.twin = {1, 0, 0, 0, -1, 0, 0, 0, -1};
           std::string why;
           twinwriter::write_hklf5(hkl, folder / "twin.hkl", s, &why);
           return Outcome{file_if_there(folder / "twin.hkl"), why};
         },
         std::nullopt,
         "twinwriter makes twin groups from the reflections of an HKLF 4 file, and a file that holds them already is "
         "not turned again; nothing was written"},
        {"Absorb > NEEDLE",
         [](const fs::path& hkl, const fs::path& folder) {
           orvex::NeedleControls controls;
           controls.mu = 1.0;
           controls.radial_points = controls.length_points = 8;
           const xtalmath::Mat3 ub{0.13, 0, 0, 0, 0.115, 0, 0, 0, 0.095};
           const orvex::NeedleResult r = orvex::ABSCYL_MAIN(controls, ub, hkl, folder / "needle.lst",
                                                            folder / "needle.hkl", [](std::string_view) {});
           EXPECT_EQ(r.status, orvex::NeedleResult::Status::twin_groups);
           return Outcome{file_if_there(folder / "needle.hkl"), joined(r.left_out)};
         },
         std::nullopt,
         "the corrected file gives every reflection batch number 1, which would make each twin component a reflection "
         "of its own; nothing was written"},
    };
  }

  orvex::StructureModel model_;
};

std::string counted(long n, const char* one, const char* more) { return std::to_string(n) + (n == 1 ? one : more); }

TEST_F(TwinGroupsEverywhere, EveryProgramKeepsGroupsWholeOrRefusesTheFile) {
  orvex_test::TempFolder dir("twin-groups");
  // The large file is what the programs are tried on: groups of two and of one, in numbers.
  const std::vector<Group> sucrose = regroup(sucrose_hklf5());
  long pairs = 0;
  for (const Group& g : sucrose) pairs += g.size() == 2 ? 1 : 0;
  EXPECT_GT(pairs, 40000);
  EXPECT_GT(static_cast<long>(sucrose.size()) - pairs, 40000);

  int n = 0;
  for (const Program& program : programs()) {
    SCOPED_TRACE(program.name);
    for (const Input& input : inputs()) {
      SCOPED_TRACE(input.name);
      const fs::path folder = dir / ("p" + std::to_string(++n));
      fs::create_directories(folder);
      const fs::path hkl = folder / input.name;
      write_file(hkl, input.text);
      const Outcome o = program.run(hkl, folder);
      if (!program.keeps) {
        // The line of the first component, counted here.
        long first = input.first_component;
        if (first == 0) {
          std::istringstream lines(input.text);
          for (std::string line; std::getline(lines, line) && (++first, field(line, 28) >= 0);) {}
        }
        const std::string words = input.name + std::string(" holds twin components (HKLF 5), the first at line ") +
                                  std::to_string(first) + ": " + program.refusal;
        EXPECT_NE(o.said.find(words), std::string::npos) << words << "\n" << o.said;
        EXPECT_FALSE(o.written) << *o.written;
        continue;
      }
      if (input.refused) {
        EXPECT_NE(o.said.find(input.refused), std::string::npos) << o.said;
        EXPECT_FALSE(o.written) << *o.written;
        continue;
      }
      ASSERT_TRUE(o.written) << o.said;
      std::vector<Group> expected;
      long kept = 0, left = 0, kept_records = 0, left_records = 0;
      for (const Group& g : regroup(input.text)) {
        const std::optional<Group> out = program.keeps->group(g);
        (out ? kept : left) += 1;
        (out ? kept_records : left_records) += static_cast<long>(g.size());
        if (out) expected.push_back(*out);
      }
      if (program.keeps->indices_and_batch)
        EXPECT_EQ(indices_and_batches(regroup(*o.written)), indices_and_batches(expected));
      else
        EXPECT_EQ(regroup(*o.written), expected);
      if (program.keeps->how) {
        EXPECT_NE(o.said.find(input.name + std::string(" holds twin groups (HKLF 5), each kept or left out whole ") +
                              program.keeps->how + ": " + counted(kept, " group (", " groups (") +
                              counted(kept_records, " record) kept, ", " records) kept, ") +
                              counted(left, " group (", " groups (") +
                              counted(left_records, " record) left out", " records) left out")),
                  std::string::npos)
            << o.said;
      }
    }
  }
}

// The awkward file is awkward: a filter that judged each record by itself would break its groups.
TEST_F(TwinGroupsEverywhere, TheSmallFileHoldsGroupsThatARecordByRecordFilterBreaks) {
  long broken_by_resolution = 0, broken_by_batch = 0, broken_by_halving = 0;
  for (const Group& g : regroup(inputs()[1].text)) {
    long inside = 0, batch_1 = 0, even_l = 0;
    for (const std::string& line : g) {
      inside += sin_theta_over_lambda(line) <= 0.5 ? 1 : 0;
      batch_1 += field(line, 28) == 1 ? 1 : 0;
      even_l += field(line, 8) % 2 == 0 ? 1 : 0;
    }
    const auto parted = [&g](long n) { return n > 0 && n < static_cast<long>(g.size()) ? 1 : 0; };
    broken_by_resolution += parted(inside);
    broken_by_batch += parted(batch_1);
    broken_by_halving += parted(even_l);
  }
  EXPECT_EQ(broken_by_resolution, 2);
  EXPECT_EQ(broken_by_batch, 2);
  EXPECT_EQ(broken_by_halving, 1);
}

}  // namespace
