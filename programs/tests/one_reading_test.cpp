// A reflection file read the same way, and whole, by every program of the suite that reads one: the
// published sucrose.hkl (119,065 records before its end record, then SADABS's notes) as it stands, with a
// blank line before its line 50001 (or a line of a tab, or one blank in a record's columns with a character
// after them), with CR LF line ends, with a byte-order mark, without its end record and with 0, 19, 20 or 40
// lines of text after the records, with 20 damaged lines among the records, after a header of 3 or 19 lines of
// text, and as an HKLF 5 file of twin components. Every reader takes every good record of each and says what it
// passed over (but for the HKLF 5 file, which the programs that cannot keep its twin groups refuse, naming its
// first component); a file of another layout (the UNIMERGE export, or one that opens with 20 lines of text) is
// refused whole by every reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include "ccdpanel/reflection_files.hpp"
#include "gaussian/gaussian.hpp"
#include "hkl/analysis.hpp"
#include "orvex/absorption/shape_correction.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/estats.hpp"
#include "orvex/reflections/hkl_filters.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/hkl_stats.hpp"
#include "orvex/reflections/reciprocal_plot.hpp"
#include "orvex/reflections/sort_merge.hpp"
#include "orvex/reflections/unimerge_files.hpp"
#include "orvex/reflections/xd_file.hpp"
#include "orvex/symmetry/reflection_list.hpp"
#include "orvex/symmetry/transform.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "twinwriter/hklf5_writer.hpp"
#include "wkob92/data.hpp"
#include "wkob92/job.hpp"
#include "xtalinfo/summary.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The published file's lines, and the count of records before its end record, counted here by the
// columns of the end record alone.
struct Published {
  std::vector<std::string> lines;
  long records = 0;
};

const Published& published() {
  static const Published p = [] {
    Published out;
    std::istringstream in(read_file(orvex_test::structure_file("sucrose", "hkl")));
    for (std::string line; std::getline(in, line);) out.lines.push_back(line);
    while (out.lines[static_cast<std::size_t>(out.records)].rfind("   0   0   0", 0) != 0) ++out.records;
    return out;
  }();
  return p;
}

// gaussian corrects along the direction cosines of each record, which the published file does not carry:
// it reads 60,000 records of (2 0 0) at a theta of 20 degrees in a cubic cell of 10 A instead, their
// cosines worked out here, then an end record.
const std::vector<std::string>& with_cosines() {
  static const std::vector<std::string> lines = [] {
    const double th = 20 * std::acos(-1.0) / 180;
    char record[128];
    std::snprintf(record, sizeof record, "   2   0   0   12.50    1.00   1%8.5f%8.5f%8.5f%8.5f%8.5f%8.5f", std::sin(th),
                  std::sin(th), std::cos(th), -std::cos(th), 0.0, 0.0);
    std::vector<std::string> out(60000, record);
    out.emplace_back("   0   0   0    0.00    0.00   0");
    return out;
  }();
  return lines;
}

// The variants of a file: its lines joined with `end`, and `inserted` before line 50001 unless empty.
std::string variant(const std::string& inserted, const std::string& end,
                    const std::vector<std::string>& lines = published().lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == 50000 && !inserted.empty()) text += inserted + end;
    text += lines[i] + end;
  }
  return text;
}

// What one reader made of a file: the reflections it took (in its own count), and everything it said.
struct Outcome {
  long count = -1;
  std::string said;
};

struct Reader {
  const char* name;
  std::function<Outcome(const fs::path& hkl, const fs::path& folder)> read;
  const std::vector<std::string>* lines = &published().lines;  // of the file it reads
  // What a reader that keeps or leaves out twin groups whole says of an HKLF 5 file besides (or instead
  // of) the reading's note; or, with `takes_no_twins`, why it refuses the file.
  const char* twin_words = nullptr;
  bool takes_no_twins = false;
};

// A reader's outcome, what it throws taken as what it says.
Outcome run(const Reader& reader, const fs::path& hkl, const fs::path& folder) {
  try {
    return reader.read(hkl, folder);
  } catch (const std::exception& e) {
    return Outcome{-1, e.what()};
  }
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class OneReading : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = orvex::set_hkl_notice_sink([this](const std::string& text) { told_ += text + "\n"; });
    int mode = 2;
    orvex::load_shelx_model(mode, {{}, orvex_test::structure_file("sucrose", "res"), {}});
    model_ = orvex::STRUCTURE_MODEL;
  }
  void TearDown() override { orvex::set_hkl_notice_sink(previous_); }

  std::vector<Reader> readers() {
    const orvex::StructureModel& model = model_;
    return {
        {"the reflection list (space-group assignment, E statistics, LePage)",
         [](const fs::path& hkl, const fs::path&) {
           orvex::ReflectionList list;
           const orvex::ReflectionReadResult r = orvex::read_reflection_file(hkl.string(), list);
           return Outcome{r.count, r.why};
         }},
        {"hkl",
         [](const fs::path& hkl, const fs::path&) {
           const auto ins = hkl::read_instructions(orvex_test::structure_file("sucrose", "res"));
           const hkl::ReadOutcome r = hkl::read_reflections(hkl, *ins);
           return Outcome{static_cast<long>(r.reflections.size()), joined(r.notes)};
         }},
        {"xtalinfo",
         [](const fs::path& hkl, const fs::path&) {
           const xtalinfo::CellReport cell = xtalinfo::read_cell(orvex_test::structure_file("sucrose", "res"));
           const xtalinfo::ReflectionReport r = xtalinfo::read_reflections(hkl, cell);
           return Outcome{r.records, xtalinfo::format_report(cell, r)};
         }},
        {"Data > HKL STATS",
         [](const fs::path& hkl, const fs::path&) {
           const orvex::HklStatsData d = orvex::read_hkl_stats_data(hkl.string(), 1);
           return Outcome{static_cast<long>(d.size()), joined(d.left_out)};
         }},
        {"Data > HKL EDIT > Sort and Merge",
         [&model](const fs::path& hkl, const fs::path& folder) {
           std::ostringstream listing;
           const orvex::SortMergeCounts c =
               orvex::sort_merge_file(model, hkl, folder / "merged.hks", folder / "file3.tmp", {}, {{}, &listing});
           return Outcome{c.read, listing.str()};
         },
         &published().lines,
         " holds twin components (HKLF 5), the first at line 1: the symmetry equivalents of twin groups cannot be "
         "merged",
         true},
        {"Data > E-STATISTICS (its merge)",
         [&model](const fs::path& hkl, const fs::path& folder) {
           std::string listing, message;
           std::vector<orvex::EstatsReflection> merged;
           const auto to = [&listing](std::string_view line) { listing.append(line).push_back('\n'); };
           orvex::estats_merge(model, hkl.string(), (folder / "estats.tmp").string(), to, merged, message);
           return Outcome{static_cast<long>(merged.size()), listing + message};
         }},
        {"Data > HKL PLOT",
         [](const fs::path& hkl, const fs::path&) {
           orvex::RlPlotData d;
           std::string message;
           orvex::read_rl_reflection_file(hkl, 0, d, &message);
           return Outcome{d.n, message};
         }},
        {"Data > EXPORT Refln > XD File",
         [](const fs::path& hkl, const fs::path& folder) {
           const orvex::XdExport x = orvex::write_xd_file(hkl, folder / "xd.hkl", {"X", 0.4, true});
           return Outcome{x.written, x.error + joined(x.left_out)};
         },
         &published().lines,
         " holds twin components (HKLF 5), the first at line 1: an XD reflection file has no place for twin components",
         true},
        {"Data > EXPORT Refln > Unimerge File",
         [](const fs::path& hkl, const fs::path& folder) {
           const orvex::UnimergeConversion c = orvex::export_unimerge(hkl, folder / "export_hkl.unimerge", {});
           return Outcome{c.count, c.error + joined(c.left_out)};
         },
         &published().lines,
         " holds twin components (HKLF 5), the first at line 1: a UNIMERGE record has no twin components", true},
        {"Data > HKL EDIT > Remove Direction Cosines",
         [](const fs::path& hkl, const fs::path& folder) {
           const orvex::StripResult s = orvex::strip_direction_cosines(hkl, folder / "file.tmp");
           return Outcome{s.records, s.error + joined(s.left_out)};
         }},
        {"filtersl (Data > HKL EDIT > Filter by Sin(theta)/lambda)",
         [&model](const fs::path& hkl, const fs::path& folder) {
           const orvex::FilterResult f = orvex::filter_reflection_file(hkl, folder / "filtered.hkl", model.cell, {});
           return Outcome{f.kept + f.dropped, f.error + joined(f.left_out) + f.twin_groups};
         },
         &published().lines, " holds twin groups (HKLF 5), each kept or left out whole as its last record"},
        {"Data > TRANSFORM (new.hkl)",
         [](const fs::path& hkl, const fs::path&) {
           std::ifstream in(hkl, std::ios::binary);
           orvex::TransformMatrices t;
           t.m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
           t.cosines = t.m;
           const orvex::ReflectionTransform r = orvex::transform_reflections(in, t, hkl.filename().string());
           return Outcome{r.processed, r.error + joined(r.notes)};
         },
         &published().lines, " holds twin groups (HKLF 5), each kept or left out whole in new.hkl"},
        {"ccdpanel (EvalCCD's SHELX file to UNIMERGE)",
         [](const fs::path& hkl, const fs::path& folder) {
           std::vector<std::string> notes;
           std::string error;
           const long n = ccdpanel::convert_shelx_to_unimerge(hkl, folder / "nanny_hkl.unimerge", &notes, &error);
           return Outcome{n, error + joined(notes)};
         },
         &published().lines,
         " holds twin components (HKLF 5), the first at line 1: UNIMERGE merges symmetry equivalents", true},
        {"twinwriter",
         [&model](const fs::path& hkl, const fs::path& folder) {
           twinwriter::Hklf5Settings s;
           s.twin = {1, 0, 0, 0, -1, 0, 0, 0, -1};
           const auto g = model.cell.reciprocal_metric();
           for (std::size_t i = 0; i < 9; ++i) s.g_star[i] = static_cast<float>(g[i]);
           std::string why;
           const auto n = twinwriter::write_hklf5(hkl, folder / "twin.hkl", s, &why);
           return n ? Outcome{n->read, joined(n->left_out)} : Outcome{-1, why};
         },
         &published().lines,
         " holds twin components (HKLF 5), the first at line 1: twinwriter makes twin groups from the reflections of "
         "an HKLF 4 file",
         true},
        {"Absorb > SPHERICAL",
         [&model](const fs::path& hkl, const fs::path& folder) {
           const orvex::ShapeCorrectionResult r = orvex::correct_for_shape(
               orvex::CrystalShape::sphere, 0.2, model.cell, model.wavelength, hkl, folder / "spherical.hkl");
           return Outcome{r.status == orvex::ShapeCorrectionResult::Status::done ? r.corrected : -1,
                          r.message + joined(r.left_out)};
         }},
        {"wkob92 %data",
         [&model](const fs::path& hkl, const fs::path& folder) {
           // The independent reflections in P 21 up to the default resolution, and the closing words.
           std::ostringstream commands;
           commands << "%structure sucrose\n%data\ncell";
           for (double v : model.cell.parameters()) commands << ' ' << v;
           commands << "\nspacegroup p 21\ncontent c 24 h 44 o 22\nreflections " << hkl.string()
                    << "\nformat (3i4,2f8.2)\nfosq\n%end\n";
           std::istringstream in(commands.str());
           std::ostringstream listing;
           wkob92::Run run(in, listing, folder);
           run.form_dat = orvex_test::data_file("form.dat");
           run.install(wkob92::cmd_data, wkob92::DATAKOB);
           if (run.KOB92() != 0) return Outcome{-1, listing.str() + joined(run.closing_notes())};
           const std::string said = joined(run.closing_notes());
           const std::string marker = "  independent input reflections";
           const std::size_t at = listing.str().find(marker);
           if (at == std::string::npos) return Outcome{-1, listing.str() + said};
           const std::size_t from = listing.str().rfind('\n', at) + 1;
           return Outcome{std::stol(listing.str().substr(from, at - from)), said};
         }},
        {"gaussian",
         [](const fs::path& hkl, const fs::path& folder) {
           std::ostringstream faces;
           faces << "CELL 10 10 10 90 90 90\nFACE 1 0 0 0.1\nFACE -1 0 0 0.1\nFACE 0 1 0 0.1\nFACE 0 -1 0 0.1\n"
                 << "FACE 0 0 1 0.1\nFACE 0 0 -1 0.1\nMUAB 0.1\nGRID 2 2 2\n";
           write_file(folder / "faces.def", faces.str());
           fs::copy_file(hkl, folder / "in.hkl", fs::copy_options::overwrite_existing);
           std::string log;
           const gaussian::RunOutcome r =
               gaussian::run_gaussian(folder, {"in.hkl", "x", "SHELX"}, [&log](const std::string& l) { log += l; });
           return Outcome{r.message == 0 ? static_cast<long>(r.corrected) : -1, r.detail + log};
         },
         &with_cosines()},
    };
  }

  orvex::StructureModel model_;
  std::string told_;
  orvex::HklNoticeSink previous_;
};

// One row of the table: a file made from a reader's lines (`records` of them before the end record), the
// records a counting reader takes from it, and what the reader (or the notice sink) must say of it, each
// text after the file's name.
struct Row {
  const char* name;
  std::function<std::string(const std::vector<std::string>& lines, long records)> text;
  std::function<long(long records)> count;
  std::function<std::vector<std::string>(long records)> said;
  std::vector<std::string> unsaid = {};  // what no reader may say of it
};

long all_records(long records) { return records; }

std::string joined_lines(const std::vector<std::string>& lines, std::size_t from, std::size_t to, const char* end) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) text += lines[i] + end;
  return text;
}

// The records without their end record, then `n` lines of an integration program's summary.
std::string without_end_record(const std::vector<std::string>& lines, long records, int n) {
  std::string text = joined_lines(lines, 0, static_cast<std::size_t>(records), "\n");
  for (int i = 0; i < n; ++i)
    text += "Integration summary, frame batch " + std::to_string(i + 1) + ": 1200 frames, mean I/sigma 24.3\n";
  return text;
}

// Every tenth record preceded by a twin component of itself (batch -2), as an HKLF 5 file gives them.
std::string twin_components(const std::vector<std::string>& lines, long records) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (static_cast<long>(i) < records && i % 10 == 0) {
      std::string component = lines[i];
      component.resize(std::max<std::size_t>(component.size(), 32), ' ');
      text += component.replace(28, 4, "  -2") + "\n";
    }
    text += lines[i] + "\n";
  }
  return text;
}

long components(long records) { return (records + 9) / 10; }

// `n` lines of a program's header before the records, as an export may write them.
std::string with_header(const std::vector<std::string>& lines, int n) {
  std::string text;
  for (int i = 0; i < n; ++i)
    text += "Reflections of sucrose, header line " + std::to_string(i + 1) + " of the export\n";
  return text + variant("", "\n", lines);
}

std::string number(long n) { return std::to_string(n); }

const std::vector<Row>& rows() {
  static const std::vector<Row> table = [] {
    using Lines = const std::vector<std::string>&;
    const auto none = [](long) { return std::vector<std::string>{}; };
    const auto blank = [](long) {
      return std::vector<std::string>{" line 50001 is blank: it was passed over and the reflections after it read"};
    };
    // (The file's missing end record is told by the readers that tell the notice sink, once a job.)
    const auto text_after = [](int n) {
      return [n](long records) {
        return std::vector<std::string>{" lines " + number(records + 1) + " to " + number(records + n) +
                                        " follow the last record and are not records: they were passed over"};
      };
    };
    const auto header = [](int n) { return [n](Lines l, long) { return with_header(l, n); }; };
    const auto header_said = [](int n) {
      return [n](long) {
        return std::vector<std::string>{": the " + number(n) +
                                        " lines before the first record are not records (lines 1 to " + number(n) +
                                        "): they were passed over"};
      };
    };
    return std::vector<Row>{
        {"published", [](Lines l, long) { return variant("", "\n", l); }, all_records, none},
        {"blank", [](Lines l, long) { return variant(" ", "\n", l); }, all_records, blank},
        {"tab", [](Lines l, long) { return variant("\t", "\n", l); }, all_records, blank},
        {"crlf", [](Lines l, long) { return variant("", "\r\n", l); }, all_records, none},
        // Blank in the 80 columns of a record, a character after them.
        {"past80", [](Lines l, long) { return variant(std::string(80, ' ') + "x", "\n", l); }, all_records, blank},
        // As some Windows editors save a file.
        {"bom", [](Lines l, long) { return "\xEF\xBB\xBF" + variant("", "\n", l); }, all_records, none},
        {"noend0", [](Lines l, long n) { return without_end_record(l, n, 0); }, all_records, none},
        {"noend19", [](Lines l, long n) { return without_end_record(l, n, 19); }, all_records, text_after(19)},
        {"noend20", [](Lines l, long n) { return without_end_record(l, n, 20); }, all_records, text_after(20)},
        {"noend40", [](Lines l, long n) { return without_end_record(l, n, 40); }, all_records, text_after(40)},
        // Twenty damaged lines (a block of a disk gone bad) before line 50001, among the records.
        {"damaged",
         [](Lines l, long) {
           std::string damage;
           for (int i = 0; i < 20; ++i) damage += std::string(i == 0 ? "" : "\n") + std::string(40, '\0');
           return variant(damage, "\n", l);
         },
         all_records,
         [](long) {
           return std::vector<std::string>{" line 50001: ", "20 records of ", " could not be used and were left out"};
         }},
        // A header of 3 or 19 lines of text (20 make a file of another layout): read as the records after it,
        // and said to be no records, not counted as records left out.
        {"header3", header(3), all_records, header_said(3), {"could not be used", "left out"}},
        {"header19", header(19), all_records, header_said(19), {"could not be used", "left out"}},
        {"hklf5", [](Lines l, long n) { return twin_components(l, n); },
         [](long records) { return records + components(records); },
         [](long records) {
           return std::vector<std::string>{
               " holds twin components (HKLF 5), the first at line 1: " + number(components(records)) + " of its " +
               number(records + components(records)) + " records are components"};
         }},
    };
  }();
  return table;
}

// The independent reflections of sucrose in P 1 21 1 as wkob92 takes them (Friedel pairs one, absences and
// reflections beyond its default s^2 of 1.98 left out), found by gemmi's reciprocal asymmetric unit.
std::size_t independent_reflections(const std::array<double, 6>& cell) {
  const gemmi::UnitCell uc(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
  const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name("P 1 21 1");
  const gemmi::GroupOps ops = sg->operations();
  const gemmi::ReciprocalAsu asu(sg);
  std::set<gemmi::Miller> unique;
  for (long i = 0; i < published().records; ++i) {
    const std::string& line = published().lines[static_cast<std::size_t>(i)];
    const gemmi::Miller m{{std::stoi(line.substr(0, 4)), std::stoi(line.substr(4, 4)), std::stoi(line.substr(8, 4))}};
    if (ops.is_systematically_absent(m) || uc.calculate_1_d2(m) / 4.0 >= 1.98) continue;
    unique.insert(asu.to_asu(m, ops).first);
  }
  return unique.size();
}

class EveryRow : public OneReading {
 protected:
  // Each reader on each of `names`' rows, in a folder of its own under a name of its own (the notes of one
  // file are told once while a program runs). A reader that counts records takes every good record; one
  // that counts otherwise (E-STATISTICS' merge, wkob92's independent reflections) takes as many from every
  // row as from the published file; each says what the row asks, and none speaks of another layout.
  void check(const std::vector<std::string>& names) {
    orvex_test::TempFolder dir;
    const std::size_t independent = independent_reflections(model_.cell.parameters());
    EXPECT_EQ(independent, 9632u);
    int n = 0;
    for (const Reader& reader : readers()) {
      SCOPED_TRACE(reader.name);
      ++n;
      const long records = reader.lines == &published().lines ? published().records : 60000;
      const bool counting =
          std::string(reader.name) != "Data > E-STATISTICS (its merge)" && std::string(reader.name) != "wkob92 %data";
      std::optional<long> published_count;
      if (!counting) {
        const fs::path folder = dir / ("r" + std::to_string(n) + "_as_published");
        fs::create_directories(folder);
        write_file(folder / "first.hkl", variant("", "\n", *reader.lines));
        published_count = run(reader, folder / "first.hkl", folder).count;
        fs::remove_all(folder);
        if (std::string(reader.name) == "wkob92 %data") {
          EXPECT_EQ(*published_count, static_cast<long>(independent));
        }
      }
      for (const Row& row : rows()) {
        if (std::find(names.begin(), names.end(), row.name) == names.end()) continue;
        SCOPED_TRACE(row.name);
        const std::string name = "r" + std::to_string(n) + "_" + row.name;
        const fs::path folder = dir / name;
        fs::create_directories(folder);
        const fs::path hkl = folder / (name + ".hkl");
        write_file(hkl, row.text(*reader.lines, records));
        told_.clear();
        orvex::reset_hkl_notices();
        const Outcome o = run(reader, hkl, folder);
        const std::string said = o.said + told_;
        if (std::string(row.name) == "hklf5" && reader.twin_words) {
          // The groups told of in the reader's words, or the file refused with nothing written.
          EXPECT_NE(said.find(reader.twin_words), std::string::npos) << reader.twin_words << "\n" << said;
          if (reader.takes_no_twins) {
            EXPECT_LE(o.count, 0) << said;
            fs::remove_all(folder);
            continue;
          }
        }
        EXPECT_EQ(o.count, counting ? row.count(records) : *published_count) << said;
        if (std::string(row.name) != "hklf5" || !reader.twin_words) {
          for (const std::string& text : row.said(records))
            EXPECT_NE(said.find(text), std::string::npos) << text << "\n" << said;
        }
        EXPECT_EQ(said.find("another layout"), std::string::npos) << said;
        for (const std::string& text : row.unsaid)
          EXPECT_EQ(said.find(text), std::string::npos) << text << "\n" << said;
        EXPECT_EQ(said.find("\xEF\xBB\xBF"), std::string::npos) << said;
        fs::remove_all(folder);
      }
    }
  }
};

TEST_F(EveryRow, TheLayoutOfTheLinesChangesNothing) { check({"published", "blank", "tab", "crlf", "past80", "bom"}); }

TEST_F(EveryRow, TextAfterTheRecordsOfAFileWithoutItsEndRecordIsNamedAsThat) {
  check({"noend0", "noend19", "noend20", "noend40"});
}

TEST_F(EveryRow, DamagedLinesAndTwinComponentsAreNamed) { check({"damaged", "hklf5"}); }

TEST_F(EveryRow, AHeaderBeforeTheRecordsIsNamedAsNoRecords) { check({"header3", "header19"}); }

// A UNIMERGE file, a file of text, and the published records after twenty lines of text, handed to each
// reader: refused whole, in the reader's words (but for the filters, which take UNIMERGE files as well). The
// layout is judged where a file begins.
TEST_F(OneReading, AFileOfAnotherLayoutIsRefusedByEveryReader) {
  orvex_test::TempFolder dir;
  std::string unimerge;
  for (std::size_t i = 0; i < 200; ++i) {
    const std::string& line = published().lines[i];
    char record[64];
    std::snprintf(record, sizeof record, "%5d%5d%5d%10.2f%10.2f%5d\n", std::stoi(line.substr(0, 4)),
                  std::stoi(line.substr(4, 4)), std::stoi(line.substr(8, 4)), std::stod(line.substr(12, 8)),
                  std::stod(line.substr(20, 8)), std::stoi(line.substr(28, 4)));
    unimerge += record;
  }
  std::string words, opening;
  for (int i = 0; i < 40; ++i) words += "This is the listing of a program, line " + std::to_string(i) + ".\n";
  for (int i = 0; i < 20; ++i) opening += "Integration summary, line " + std::to_string(i) + "\n";
  opening += variant("", "\n");
  for (const auto& [name, text, why] :
       {std::tuple<std::string, std::string, std::string>{
            "u_hkl.unimerge", unimerge, " line 1 is a UNIMERGE record (3I5,2F10.0,I5), not a SHELX HKLF 4 record"},
        {"words.hkl", words, "are not SHELX HKLF 4 records (3I4,2F8.0,I4): the file is of another layout"},
        {"opening.hkl", opening, "lines 1 to 20 of "}}) {
    for (const Reader& reader : readers()) {
      SCOPED_TRACE(reader.name + std::string(" on ") + name);
      const fs::path folder = dir / (std::string(reader.name).substr(0, 8) + "_" + name);
      fs::create_directories(folder);
      write_file(folder / name, text);
      told_.clear();
      const Outcome o = run(reader, folder / name, folder);
      // The filters take the CCD chain's UNIMERGE files too.
      if (std::string(reader.name).starts_with("filtersl") && name == "u_hkl.unimerge") {
        EXPECT_EQ(o.count, 200) << o.said;
        continue;
      }
      EXPECT_LE(o.count, 0);
      EXPECT_NE((o.said + told_).find(why), std::string::npos) << o.said << told_;
      EXPECT_NE((o.said + told_).find("of another layout and was not read"), std::string::npos) << o.said << told_;
    }
  }
}

}  // namespace
