// Every absorption correction reads a reflection file as the rest of the suite does. A blank line, or a line
// of only a tab, among the records is passed over: the records after it are corrected all the same, and
// the user reads of the line. CRLF line ends give the same records, and the corrected file keeps them and
// what follows the input's end record. A UNIMERGE file (the suite's export of the same data) is refused with
// the reader's words, and nothing is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "generated_inputs.hpp"
#include "orvex/absorption/camel_input.hpp"
#include "orvex/absorption/needle.hpp"
#include "orvex/absorption/psi_scan.hpp"
#include "orvex/absorption/shape_correction.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/unimerge_files.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace {

namespace fs = std::filesystem;

// Records of a file, its end line and what follows it.
struct Source {
  std::vector<std::string> records;
  std::string end, trailer;
};

// The first `n` reflections of the published sucrose data, then the file's own end record and the text
// after it.
Source sucrose_part(std::size_t n) {
  const std::string text = orvex_test::read_file(orvex_test::structure_file("sucrose", "hkl"));
  Source s;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t nl = text.find('\n', at);
    const std::string line = text.substr(at, nl - at);
    at = nl + 1;
    if (line.rfind("   0   0   0", 0) == 0) {
      s.end = line;
      s.trailer = text.substr(at);
      break;
    }
    if (s.records.size() < n) s.records.push_back(line);
  }
  return s;
}

// The same reflections as RUDOD ODUZUV's main lines (3I4,5F8.2,F12.2,F10.2) at psi 0, each at a setting of
// its own, closed by the end line 999.
Source camel_lines_of(const Source& shelx) {
  Source s{{}, " 999", shelx.trailer};
  for (std::size_t i = 0; i < shelx.records.size(); ++i) {
    orvex::HklRecord r;
    EXPECT_TRUE(orvex::read_hkl_record(shelx.records[i], r)) << shelx.records[i];
    const double tt = 10 + static_cast<double>(i * 37 % 50);
    std::string line = absorption_test::line_text({r.h, r.k, r.l, tt, tt / 2, -80 + static_cast<double>(i * 53 % 160),
                                                   static_cast<double>(i * 71 % 360), 0, r.intensity, r.sigma});
    line.pop_back();
    s.records.push_back(line);
  }
  return s;
}

enum class Variant { clean, blank_line, tab_line, crlf, unimerge };

// Where the blank line goes: among the records, after the 150th (the file's line 151).
constexpr std::size_t blank_at = 150;

// The text of `s` as `variant` lays it out (the UNIMERGE variant is made by the export, not here).
std::string text_of(const Source& s, Variant variant) {
  std::vector<std::string> lines = s.records;
  if (variant == Variant::blank_line) lines.insert(lines.begin() + blank_at, "");
  if (variant == Variant::tab_line) lines.insert(lines.begin() + blank_at, "\t");
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  text += s.end + "\n" + s.trailer;
  return variant == Variant::crlf ? orvex::with_line_ends(text, "\r\n") : text;
}

// A corrected file: its records (without line ends), its text up to the end of its end record's line, and
// what follows.
struct Corrected {
  std::vector<std::string> records;
  std::string head, trailer;
  bool end_record = false;
};

Corrected split(const std::string& text) {
  Corrected c;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t nl = text.find('\n', at);
    const std::size_t next = nl == std::string::npos ? text.size() : nl + 1;
    std::string line = text.substr(at, next - at);
    at = next;
    if (line.rfind("   0   0   0", 0) == 0) {
      c.head = text.substr(0, at);
      c.trailer = text.substr(at);
      c.end_record = true;
      return c;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    c.records.push_back(line);
  }
  c.head = text;
  return c;
}

// What a run left: whether it refused the file, the reflections it corrected, what it told the user of the
// reading (its listing's or summary's lines of it, or why it refused the file), the corrected file.
struct Outcome {
  bool refused = false;
  long count = 0;
  std::vector<std::string> told;
  std::string output;
};

const std::string earlier = "an earlier corrected file\n";

// The lines of `text` that are no figure of the run: those naming the input (leading blanks dropped).
std::vector<std::string> lines_naming(const std::vector<std::string>& lines, std::string_view name) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    const std::string text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    if (text.rfind(name, 0) == 0) out.push_back(text);
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Outcome psi_scans(const fs::path& input, const orvex_test::TempFolder& folder) {
  absorption_test::PsiJob job(absorption_test::synthetic_scans(2, 10, 0));
  EXPECT_EQ(orvex::PSI_CHECK(job.s), 0);
  orvex::PSI_PROCESS(job.s);
  Outcome o;
  o.refused = orvex::PSI_APPLY(input, folder / "out.hkl", folder / "psi_scan.cif", "sucrose", job.s) != 0;
  o.count = job.s.reflections;
  o.told = o.refused ? job.boxes : lines_naming(lines_of(job.s.summary[28]), "in.hkl");
  // The summary's lines stand in the listing too.
  const std::string listing = job.folder.read("psi_scan.lst");
  for (const std::string& line : o.told) EXPECT_NE(listing.find(" " + line + "\n"), std::string::npos) << line;
  EXPECT_EQ(fs::exists(folder / "psi_scan.cif"), !o.refused);
  return o;
}

Outcome needle(const fs::path& input, const orvex_test::TempFolder& folder) {
  orvex::NeedleControls controls;
  controls.mu = 1.0;
  controls.radial_points = controls.length_points = 8;
  const xtalmath::Mat3 ub{0.13, 0, 0, 0, 0.115, 0, 0, 0, 0.095};
  std::vector<std::string> window;
  const orvex::NeedleResult r = orvex::ABSCYL_MAIN(controls, ub, input, folder / "needle.lst", folder / "out.hkl",
                                                   [&](std::string_view line) { window.emplace_back(line); });
  Outcome o{
      r.status == orvex::NeedleResult::Status::other_layout || r.status == orvex::NeedleResult::Status::twin_groups,
      r.reflections,
      r.left_out,
      {}};
  EXPECT_TRUE(o.refused || r.status == orvex::NeedleResult::Status::done);
  // Told in the listing and the window alike.
  const std::vector<std::string> listing = lines_of(folder.read("needle.lst"));
  EXPECT_EQ(lines_naming(listing, "in.hkl"), o.told);
  EXPECT_EQ(lines_naming(window, "in.hkl"), o.told);
  return o;
}

Outcome shape(orvex::CrystalShape shape, const fs::path& input, const orvex_test::TempFolder& folder) {
  const auto r = orvex::correct_for_shape(shape, 1.2, xtalmath::UnitCell(7.716, 8.6638, 10.8118, 90, 102.982, 90),
                                          0.71073, input, folder / "out.hkl");
  const bool refused = r.status != orvex::ShapeCorrectionResult::Status::done;
  return {refused, r.corrected, refused ? std::vector<std::string>{r.message} : r.left_out, {}};
}

Outcome rudod_oduzuv(const fs::path& input, const orvex_test::TempFolder& folder) {
  std::string psi_text;
  for (const orvex::CamelLine& l : absorption_test::generated_lines(0.05)) psi_text += absorption_test::line_text(l);
  std::istringstream psi(psi_text + " 999\n");
  std::istringstream ins(orvex::camel_input_text("SUCROSE", 3, 10.0, 1.0, psi));
  orvex::CamelInput camel;
  std::string error;
  EXPECT_TRUE(orvex::camel_read_input(ins, camel, error)) << error;
  camel.main_name = input.filename().string();
  std::ifstream main_lines(input, std::ios::binary);
  std::string corrected;
  orvex::CamelListing listing;
  orvex::CamelScaling scaling;
  Outcome o;
  o.refused = !orvex::camel_run(camel, main_lines, corrected, listing, scaling);
  if (!o.refused) folder.write("out.hkl", corrected);
  o.count = static_cast<long>(scaling.count);
  o.told = lines_naming(o.refused ? std::vector<std::string>{listing.back()} : listing, "in.hkl");
  return o;
}

TEST(ReflectionReading, EveryCorrectionPassesOverBlankLinesKeepsLineEndsAndRefusesAnotherLayout) {
  constexpr std::size_t reflections = 300;
  const Source sucrose = sucrose_part(reflections);
  ASSERT_EQ(sucrose.records.size(), reflections);
  ASSERT_FALSE(sucrose.trailer.empty());
  const Source camel = camel_lines_of(sucrose);
  struct Reader {
    const char* name;
    const Source& source;
    std::function<Outcome(const fs::path&, const orvex_test::TempFolder&)> run;
  };
  const Reader readers[] = {
      {"psi scans", sucrose, psi_scans},
      {"needle", sucrose, needle},
      {"sphere", sucrose, [](auto& in, auto& f) { return shape(orvex::CrystalShape::sphere, in, f); }},
      {"cylinder", sucrose, [](auto& in, auto& f) { return shape(orvex::CrystalShape::cylinder, in, f); }},
      {"RUDOD ODUZUV", camel, rudod_oduzuv},
  };
  const std::string note =
      "in.hkl line 151 is blank: it was passed over and the reflections after it read (a "
      "refinement program may take a blank line for the end of the data)";
  const std::string other_layout =
      "in.hkl line 1 is a UNIMERGE record (3I5,2F10.0,I5), not a SHELX HKLF 4 record (3I4,2F8.0,I4): the file is of "
      "another layout and was not read";
  const struct {
    const char* name;
    Variant variant;
  } variants[] = {{"blank line", Variant::blank_line},
                  {"tab-only line", Variant::tab_line},
                  {"CRLF line ends", Variant::crlf},
                  {"UNIMERGE file", Variant::unimerge}};

  for (const Reader& reader : readers) {
    SCOPED_TRACE(reader.name);
    // The clean file gives the records every other layout is held to.
    orvex_test::TempFolder clean_folder;
    const Outcome clean =
        reader.run(clean_folder.write("in.hkl", text_of(reader.source, Variant::clean)), clean_folder);
    ASSERT_FALSE(clean.refused);
    EXPECT_EQ(clean.count, static_cast<long>(reflections));
    EXPECT_TRUE(clean.told.empty());
    const Corrected expected = split(clean_folder.read("out.hkl"));
    ASSERT_TRUE(expected.end_record);
    EXPECT_EQ(expected.records.size(), reflections);
    EXPECT_EQ(expected.trailer, sucrose.trailer);
    EXPECT_EQ(expected.head.find('\r'), std::string::npos);

    for (const auto& v : variants) {
      SCOPED_TRACE(v.name);
      orvex_test::TempFolder folder;
      fs::path input = folder / "in.hkl";
      if (v.variant == Variant::unimerge) {
        const orvex::UnimergeConversion export_ =
            orvex::export_unimerge(folder.write("shelx.hkl", text_of(sucrose, Variant::clean)), input, {});
        ASSERT_TRUE(export_.written) << export_.error;
      } else {
        folder.write("in.hkl", text_of(reader.source, v.variant));
      }
      folder.write("out.hkl", earlier);
      const std::string before = folder.read("in.hkl");
      const Outcome o = reader.run(input, folder);
      EXPECT_EQ(folder.read("in.hkl"), before);
      if (v.variant == Variant::unimerge) {
        // Refused whole, in the reader's words; the earlier corrected file stays as it was.
        EXPECT_TRUE(o.refused);
        ASSERT_FALSE(o.told.empty());
        EXPECT_EQ(o.told.front().rfind(other_layout, 0), 0u) << o.told.front();
        EXPECT_EQ(folder.read("out.hkl"), earlier);
        continue;
      }
      ASSERT_FALSE(o.refused) << (o.told.empty() ? "" : o.told.front());
      EXPECT_EQ(o.count, clean.count);
      const bool blank = v.variant == Variant::blank_line || v.variant == Variant::tab_line;
      EXPECT_EQ(o.told, blank ? std::vector<std::string>{note} : std::vector<std::string>{});
      const Corrected got = split(folder.read("out.hkl"));
      EXPECT_EQ(got.records, expected.records);
      ASSERT_TRUE(got.end_record);
      if (v.variant == Variant::crlf) {
        // Every line up to the end record ends CR LF, and the text after it stands as the input has it.
        std::size_t bare = 0, crlf = 0;
        for (std::size_t i = 0; i < got.head.size(); ++i)
          if (got.head[i] == '\n') ++(i > 0 && got.head[i - 1] == '\r' ? crlf : bare);
        EXPECT_EQ(bare, 0u);
        EXPECT_EQ(crlf, reflections + 1);
        EXPECT_EQ(got.trailer, orvex::with_line_ends(sucrose.trailer, "\r\n"));
      } else {
        EXPECT_EQ(got.head.find('\r'), std::string::npos);
        EXPECT_EQ(got.trailer, sucrose.trailer);
      }
    }
  }
}

// An HKLF 5 file: the published reflections, every third preceded by a twin component (batch -2, the
// indices (-h, -k, l)). A correction that keeps every record keeps every group: the same records, in the same
// order, as the indices and batch numbers show. NEEDLE, which writes every record with batch 1, refuses it;
// and every correction refuses a file whose groups cannot be told (a line that does not read inside a group,
// components with no record to end their group), naming the file and the line, the earlier output kept.
TEST(ReflectionReading, EveryCorrectionKeepsTwinGroupsOrRefusesTheFile) {
  const Source sucrose = sucrose_part(300);
  Source twinned{{}, sucrose.end, sucrose.trailer};
  for (std::size_t i = 0; i < sucrose.records.size(); ++i) {
    if (i % 3 == 0) {
      std::string component = sucrose.records[i];
      char indices[32];
      std::snprintf(indices, sizeof indices, "%4d%4d", -std::stoi(component.substr(0, 4)),
                    -std::stoi(component.substr(4, 4)));
      component.replace(0, 8, indices);
      twinned.records.push_back(component.replace(28, 4, "  -2"));
    }
    twinned.records.push_back(sucrose.records[i]);
  }
  Source damaged = twinned;  // the record that ends the group of line 10 cannot be read
  damaged.records[10].replace(13, 1, "x");
  Source open = twinned;  // the data end after a component
  open.records.push_back(twinned.records[0]);
  const std::size_t lines = twinned.records.size();
  const std::vector<std::pair<const Source*, std::string>> refused = {
      {&damaged, "in.hkl line 11 cannot be read (cannot read"},
      {&open, "in.hkl line " + std::to_string(lines + 1) +
                  " is a twin component (a negative batch number) whose group no record ends (one with a batch "
                  "number of 0 or more) before the end record at line " +
                  std::to_string(lines + 2) + ": the group cannot be judged"}};
  // The indices and the batch number of each record.
  const auto marks = [](const std::vector<std::string>& records) {
    std::vector<std::string> out;
    for (const std::string& r : records) out.push_back(r.substr(0, 12) + r.substr(28, 4));
    return out;
  };
  const struct {
    const char* name;
    std::function<Outcome(const fs::path&, const orvex_test::TempFolder&)> run;
    const char* refusal;  // for one that takes no twin components
  } readers[] = {
      {"psi scans", psi_scans, nullptr},
      {"sphere", [](auto& in, auto& f) { return shape(orvex::CrystalShape::sphere, in, f); }, nullptr},
      {"cylinder", [](auto& in, auto& f) { return shape(orvex::CrystalShape::cylinder, in, f); }, nullptr},
      {"needle", needle,
       "in.hkl holds twin components (HKLF 5), the first at line 1: the corrected file gives every reflection batch "
       "number 1, which would make each twin component a reflection of its own; nothing was written"},
  };
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.name);
    orvex_test::TempFolder folder;
    folder.write("out.hkl", earlier);
    const Outcome o = reader.run(folder.write("in.hkl", text_of(twinned, Variant::clean)), folder);
    if (reader.refusal) {
      EXPECT_TRUE(o.refused);
      ASSERT_FALSE(o.told.empty());
      EXPECT_EQ(o.told.front(), reader.refusal);
      EXPECT_EQ(folder.read("out.hkl"), earlier);
    } else {
      ASSERT_FALSE(o.refused) << (o.told.empty() ? "" : o.told.front());
      EXPECT_EQ(marks(split(folder.read("out.hkl")).records), marks(twinned.records));
      // What the user reads of the components says that they stay with their groups.
      const std::string said = ::testing::PrintToString(o.told);
      EXPECT_NE(said.find("100 of its 400 records are components (a negative batch number), each kept with its group"),
                std::string::npos)
          << said;
      EXPECT_EQ(said.find("reflection of its own"), std::string::npos) << said;
    }
    for (const auto& [source, words] : refused) {
      orvex_test::TempFolder bad;
      bad.write("out.hkl", earlier);
      const Outcome r = reader.run(bad.write("in.hkl", text_of(*source, Variant::clean)), bad);
      // (The reading of a file read to its end has told of its components before.)
      EXPECT_TRUE(r.refused) << words;
      ASSERT_FALSE(r.told.empty());
      EXPECT_EQ(r.told.back().rfind(reader.refusal ? reader.refusal : words, 0), 0u)
          << ::testing::PrintToString(r.told);
      EXPECT_EQ(bad.read("out.hkl"), earlier);
    }
  }
}

// A corrected intensity beyond a record's columns is left out of an HKLF 4 file and counted; in an HKLF 5 file
// leaving it out would break its twin group, so the psi-scan correction (whose factors pass 1) refuses the file,
// the earlier output kept.
TEST(ReflectionReading, PsiScansRefuseToBreakATwinGroupWithARecordTooLargeToWrite) {
  const Source sucrose = sucrose_part(30);
  Source twinned{{}, sucrose.end, sucrose.trailer};
  for (std::size_t i = 0; i < sucrose.records.size(); ++i) {
    std::string record = sucrose.records[i];
    // Every intensity at the top of the columns: the correction lifts at least one of them past it.
    record.replace(12, 8, "99999900");
    if (i % 2 == 0) {
      std::string component = record;
      twinned.records.push_back(component.replace(28, 4, "  -2"));
    }
    twinned.records.push_back(record);
  }
  Source plain = twinned;
  for (std::string& record : plain.records) record.replace(28, 4, "   1");
  orvex_test::TempFolder folder;
  const Outcome kept = psi_scans(folder.write("in.hkl", text_of(plain, Variant::clean)), folder);
  ASSERT_FALSE(kept.refused);
  ASSERT_LT(split(folder.read("out.hkl")).records.size(), plain.records.size())
      << "no corrected intensity passed the columns";
  orvex_test::TempFolder bad;
  bad.write("out.hkl", earlier);
  const Outcome r = psi_scans(bad.write("in.hkl", text_of(twinned, Variant::clean)), bad);
  EXPECT_TRUE(r.refused);
  ASSERT_FALSE(r.told.empty());
  EXPECT_EQ(r.told.back().rfind("in.hkl holds twin components (HKLF 5), the first at line 1: ", 0), 0u)
      << r.told.back();
  EXPECT_NE(r.told.back().find("left out they would break their twin groups; nothing was written"), std::string::npos)
      << r.told.back();
  EXPECT_EQ(bad.read("out.hkl"), earlier);
}

// The psi file of the psi-scan correction is read the same way: a blank or tab-only line among the scan
// points is passed over and noted in the listing and the summary, CRLF line ends give the same curves, and a
// file of another layout is refused with the reader's words.
TEST(ReflectionReading, PsiFileAlike) {
  const std::string scans = absorption_test::synthetic_scans(2, 10, 0);
  std::vector<std::string> lines = lines_of(scans);
  ASSERT_EQ(lines.size(), 76u);  // the matrix, 2 x 37 points, the end record
  const auto with = [&](const char* inserted) {
    std::vector<std::string> l = lines;
    l.insert(l.begin() + 20, inserted);  // line 21, among the points of the first scan
    std::string text;
    for (const std::string& line : l) text += line + "\n";
    return text;
  };
  absorption_test::PsiJob clean(scans);
  ASSERT_EQ(orvex::PSI_CHECK(clean.s), 0);
  orvex::PSI_PROCESS(clean.s);
  ASSERT_EQ(clean.s.accepted_sets, 2);
  EXPECT_EQ(clean.s.summary[2], "");

  const std::string note =
      "psi_hkl.psi line 21 is blank: it was passed over and the reflections after it read (a "
      "refinement program may take a blank line for the end of the data)";
  const struct {
    const char* name;
    std::string text, summary;
  } cases[] = {{"blank line", with(""), " " + note},
               {"tab-only line", with("\t"), " " + note},
               {"CRLF line ends", orvex::with_line_ends(scans, "\r\n"), ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    absorption_test::PsiJob job(c.text);
    ASSERT_EQ(orvex::PSI_CHECK(job.s), 0);
    EXPECT_EQ(job.s.summary[2], c.summary);
    if (!c.summary.empty()) {
      EXPECT_NE(job.folder.read("psi_scan.lst").find(" " + note + "\n"), std::string::npos);
    }
    orvex::PSI_PROCESS(job.s);
    EXPECT_EQ(job.s.accepted_sets, clean.s.accepted_sets);
    EXPECT_EQ(job.s.raw_curve, clean.s.raw_curve);
  }

  // The orientation matrix, then the suite's UNIMERGE export of sucrose reflections.
  orvex_test::TempFolder folder;
  std::string shelx;
  for (const std::string& record : sucrose_part(30).records) shelx += record + "\n";
  const orvex::UnimergeConversion export_ =
      orvex::export_unimerge(folder.write("shelx.hkl", shelx + "   0   0   0\n"), folder / "u.unimerge", {});
  ASSERT_TRUE(export_.written) << export_.error;
  absorption_test::PsiJob job(lines.front() + "\n" + folder.read("u.unimerge"));
  EXPECT_EQ(orvex::PSI_CHECK(job.s), 1);
  ASSERT_EQ(job.boxes.size(), 1u);
  EXPECT_EQ(job.boxes.front().rfind("psi_hkl.psi line 2 is a UNIMERGE record (3I5,2F10.0,I5)", 0), 0u)
      << job.boxes.front();
  EXPECT_NE(job.folder.read("psi_scan.lst").find(job.boxes.front()), std::string::npos);
}

}  // namespace
