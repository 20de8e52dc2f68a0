// The reduction on a project's files: nothing is touched before the data file has been found and read,
// appending goes before the one end record and keeps what follows it, and the model receives the wavelength
// and the diffractometer's cell.
#include <gemmi/cif.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include <filesystem>
#include <fstream>
#include <array>
#include <cmath>
#include <map>
#include <sstream>

#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reduction/xcad4_job.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "reduction_fixture.hpp"
#include "syskit/process.hpp"
#include "syskit/resolve.hpp"

namespace orvex::xcad4 {
namespace {

namespace fs = std::filesystem;

class Xcad4Job : public reduction_test::SucroseProject {
 protected:
  // The earlier outputs of a project, each with text of its own.
  std::map<std::string, std::string> earlier_outputs() const {
    std::map<std::string, std::string> files;
    for (const char* name : {"sucrose.hkl", "sucrose.unc", "sucrose.st", "sucrose.omx", "xcad4.lst", "dreduc.cif"}) {
      files[name] = std::string("earlier ") + name + "\n";
      put(name, files[name]);
    }
    return files;
  }
  static Context context() {
    Context c;
    c.interactive = false;
    c.structure_name = "sucrose";
    return c;
  }
};

TEST_F(Xcad4Job, AMissingOrDamagedDataFileLeavesEveryEarlierFileAsItWas) {
  const auto earlier = earlier_outputs();
  const Files files = project_files("sucrose.dat", "sucrose.hkl");
  EXPECT_FALSE(run_reduction(files, Options{}, context()));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_.front().text, "There is no CAD4 data file sucrose.dat in " + folder_.string() +
                                     ".%nlXCAD4 reduces the data file that the CAD4 diffractometer wrote (name.dat): "
                                     "copy it into that folder, or name it in the XCAD4 Control Panel.");
  // A folder of that name is no data file either.
  fs::create_directory(folder_ / "sucrose.dat");
  boxes_.clear();
  EXPECT_FALSE(run_reduction(files, Options{}, context()));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_.front().text.starts_with("sucrose.dat in " + folder_.string() +
                                              " is not a file: it cannot be the CAD4 data file.%nl"))
      << boxes_;
  fs::remove(folder_ / "sucrose.dat");

  // A bad number on the 13th line (the angle record of the first measurement).
  std::string text = reduction_test::sucrose_file().text;
  std::size_t at = 0;
  for (int i = 1; i < 13; ++i) at = text.find('\n', at) + 1;
  text[at + 14] = 'x';
  put("sucrose.dat", text);
  boxes_.clear();
  EXPECT_FALSE(run_reduction(files, Options{}, context()));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_.front().text.find("sucrose.dat, line 13: angle record"), std::string::npos) << boxes_;
  for (const auto& [name, content] : earlier) EXPECT_EQ(read(name), content) << name;
}

// A file of the intensity-control standards alone, which the default options leave out of the reflection
// file: the run keeps no reflection, says so and changes no file, whether it would replace or add to the output.
TEST_F(Xcad4Job, ARunThatKeepsNoReflectionChangesNoFile) {
  std::string standards_only;
  long standards = 0;
  {
    std::istringstream in(reduction_test::sucrose_file().text);
    bool keep = true;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("   1")) keep = line.size() > 26 && line[26] == 'I';
      if (line.starts_with("   1") && keep) ++standards;
      if (!(line.starts_with("   1") || line.starts_with("   2")) || keep) standards_only += line + "\n";
    }
  }
  ASSERT_GT(standards, 10);
  put("sucrose.dat", standards_only);
  for (const char overwrite : {'y', 'n'}) {
    SCOPED_TRACE(overwrite);
    const auto earlier = earlier_outputs();
    Options options;
    options.overwrite = overwrite;
    boxes_.clear();
    EXPECT_FALSE(run_reduction(project_files("sucrose.dat", "sucrose.hkl"), options, context()));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_.front().text, "XCAD4 kept no reflection of sucrose.dat (" + std::to_string(standards) + " read, " +
                                       std::to_string(standards) +
                                       " of them standards), so nothing was written:%nlsucrose.hkl and the other "
                                       "files of the run are left as they were.");
    for (const auto& [name, content] : earlier) EXPECT_EQ(read(name), content) << name;
    EXPECT_FALSE(fs::exists(folder_ / "sucrose001.hkl"));
  }
}

TEST_F(Xcad4Job, ASecondRunAppendsAfterTheFirstWithOneEndLine) {
  put("sucrose.dat", reduction_test::sucrose_file().text);
  const Files files = project_files("sucrose.dat", "sucrose.hkl");
  Result first, second;
  ASSERT_TRUE(run_reduction(files, Options{}, context(), &first)) << boxes_;
  const std::string once = read("sucrose.hkl");
  Options append;
  append.overwrite = 'n';
  ASSERT_TRUE(run_reduction(files, append, context(), &second)) << boxes_;
  const std::string twice = read("sucrose.hkl");
  const std::string end_line = "   0   0   0    0.00    0.00   1 0.00000 0.00000 0.00000 0.00000 0.00000 0.00000\n";
  ASSERT_GT(once.size(), end_line.size());
  EXPECT_EQ(once.substr(once.size() - end_line.size()), end_line);
  EXPECT_EQ(twice, once.substr(0, once.size() - end_line.size()) + once);
  EXPECT_EQ(read("sucrose.unc").size(), 2 * first.unc.size());
  EXPECT_EQ(read("sucrose.st").size(), 2 * first.st.size());
  // The data-reduction CIF passes the suite's syntax checker.
  syskit::Command vcifs(ORVEX_VCIFS_PROGRAM, {"dreduc.cif"});
  vcifs.working_folder = folder_;
  vcifs.output_file = folder_ / "vcifs.txt";
  syskit::run_process(vcifs);
  EXPECT_EQ(read("vcif.out").substr(0, read("vcif.out").find_first_not_of(" 0123456789")), "0") << read("vcifs.txt");
  EXPECT_EQ(read("xcad4.lst"), second.listing);
  // The .omx file: the mean wavelength, then UB row by row.
  const auto& ub = reduction_test::sucrose_file().ub;
  char omx[128];
  std::snprintf(omx, sizeof omx, "%10.5f\n%12.6f%12.6f%12.6f\n", 0.71073, xtalmath::el(ub, 1, 1),
                xtalmath::el(ub, 1, 2), xtalmath::el(ub, 1, 3));
  EXPECT_EQ(read("sucrose.omx").substr(0, std::string(omx).size()), omx);
  // The model had no cell: it takes the diffractometer's.
  EXPECT_NEAR(STRUCTURE_MODEL.a(), 7.7160, 2e-4);
  EXPECT_NEAR(STRUCTURE_MODEL.cell.beta(), 102.982, 1e-3);
  EXPECT_NEAR(STRUCTURE_MODEL.wavelength, 0.71073, 1e-6);
}

// The records of a reflection file as every reader of the suite reads them, in order.
std::vector<HklRecord> records_read(const std::string& text) {
  std::istringstream in(text);
  HklRecordReader reader(in, "sucrose.hkl", text.size());
  std::vector<HklRecord> records;
  for (HklRecord r; reader.next(r) == HklLine::record;) records.push_back(r);
  return records;
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// Records added to a project's reflection file go before its end record, and what followed the end record (a
// trailer of notes) stays after the new one, byte for byte; the added lines take the file's line ends. Every
// reader then reads the earlier records and the new ones.
TEST_F(Xcad4Job, AppendingGoesBeforeTheEndRecordAndKeepsTheTrailer) {
  put("sucrose.dat", reduction_test::sucrose_file().text);
  const std::string records = "   1   0   0  100.00    1.00\n   2   0   0   50.00    2.00\n";
  const std::string end = "   0   0   0    0.00    0.00\n";
  const std::string trailer = "TITL sucrose in P2(1)\nREM measured twice\n\n   0   0   0 notes end\n";
  struct Case {
    const char* what;
    std::string earlier;
    std::string head;     // what the new file starts with
    std::string trailer;  // and ends with
    bool crlf = false;
  };
  const Case cases[] = {
      {"an end record and a trailer", records + end + trailer, records, trailer},
      {"CRLF line ends", crlf(records + end + trailer), crlf(records), crlf(trailer), true},
      {"a trailer without its last line end", records + end + "REM last", records, "REM last"},
      {"no end record, blank lines after the records", records + "\n  \n", records, ""},
      {"no end record, no last line end", records.substr(0, records.size() - 1), records, ""},
  };
  // The new records as a reduction into a new file writes them, before its end record.
  const Files files = project_files("sucrose.dat", "sucrose.hkl");
  fs::remove(folder_ / "sucrose.hkl");
  Result alone;
  ASSERT_TRUE(run_reduction(files, Options{}, context(), &alone)) << boxes_;
  const std::vector<HklRecord> added = records_read(alone.hkl);
  ASSERT_GT(added.size(), 100u);
  Options append;
  append.overwrite = 'n';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("sucrose.hkl", c.earlier);
    Result r;
    ASSERT_TRUE(run_reduction(files, append, context(), &r)) << boxes_;
    const std::string now = read("sucrose.hkl");
    ASSERT_GE(now.size(), c.head.size() + c.trailer.size());
    EXPECT_EQ(now.substr(0, c.head.size()), c.head);
    EXPECT_EQ(now.substr(now.size() - c.trailer.size()), c.trailer);
    // Between them the new records, then one end record.
    const std::string added_text = now.substr(c.head.size(), now.size() - c.head.size() - c.trailer.size());
    const std::string end_line = c.crlf ? "\r\n" : "\n";
    std::size_t lines = 0;
    for (std::size_t at = 0; at < added_text.size(); ++lines) {
      const std::size_t next = added_text.find('\n', at);
      ASSERT_NE(next, std::string::npos) << added_text.substr(at);
      EXPECT_EQ(added_text[next - 1] == '\r', c.crlf) << added_text.substr(at, next - at);
      at = next + 1;
    }
    EXPECT_EQ(lines, added.size() + 1);
    EXPECT_TRUE(added_text.ends_with(end_line)) << added_text.substr(added_text.size() - 100);
    HklRecord last;
    EXPECT_TRUE(read_hkl_record(added_text.substr(added_text.rfind('\n', added_text.size() - 2) + 1), last));
    EXPECT_TRUE(last.is_end());
    // Read as every program reads it: the two earlier records, then the new ones.
    const std::vector<HklRecord> read_back = records_read(now);
    ASSERT_EQ(read_back.size(), 2 + added.size());
    EXPECT_EQ(read_back[0].h, 1);
    EXPECT_EQ(read_back[1].h, 2);
    for (std::size_t i = 0; i < added.size(); ++i) {
      const HklRecord& a = read_back[2 + i];
      EXPECT_TRUE(a.h == added[i].h && a.k == added[i].k && a.l == added[i].l && a.intensity == added[i].intensity &&
                  a.sigma == added[i].sigma)
          << i;
    }
    EXPECT_EQ(r.hkl, now);
  }
}

// A reflection file of another layout (the UNIMERGE records of the CCD chain) takes no SHELX records: the
// user is told, and nothing is written.
TEST_F(Xcad4Job, NothingIsAddedToAFileOfAnotherLayout) {
  put("sucrose.dat", reduction_test::sucrose_file().text);
  const auto earlier = earlier_outputs();
  const std::string unimerge =
      "    1    0    0    100.00      1.00    1  0.10000  0.20000  0.30000  0.40000  0.50000  0.60000\n";
  put("sucrose.hkl", unimerge);
  Options append;
  append.overwrite = 'n';
  EXPECT_FALSE(run_reduction(project_files("sucrose.dat", "sucrose.hkl"), append, context()));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_.front().text.starts_with("XCAD4 cannot add its reflections to sucrose.hkl:%nl")) << boxes_;
  EXPECT_NE(boxes_.front().text.find("UNIMERGE"), std::string::npos) << boxes_;
  EXPECT_EQ(read("sucrose.hkl"), unimerge);
  for (const auto& [name, content] : earlier) {
    if (name != "sucrose.hkl") {
      EXPECT_EQ(read(name), content) << name;
    }
  }
}

// A run that replaces the reflection file keeps the earlier one under the next free number, said in the
// listing; one that appends to it carries its lines along and keeps none, and so do the extraction runs of
// the absorption corrections, whose lists are made afresh from the data file each time.
TEST_F(Xcad4Job, AReplacedReflectionFileIsKeptNumbered) {
  put("sucrose.dat", reduction_test::sucrose_file().text);
  put("sucrose.hkl", "   1   0   0  100.00    1.00\n   0   0   0    0.00    0.00\n");
  const Files files = project_files("sucrose.dat", "sucrose.hkl");
  Result first;
  ASSERT_TRUE(run_reduction(files, Options{}, context(), &first)) << boxes_;
  EXPECT_EQ(read("sucrose001.hkl"), "   1   0   0  100.00    1.00\n   0   0   0    0.00    0.00\n");
  EXPECT_EQ(read("sucrose.hkl"), first.hkl);
  EXPECT_NE(read("xcad4.lst").find("\n The earlier sucrose.hkl is kept as sucrose001.hkl\n"), std::string::npos);
  ASSERT_TRUE(run_reduction(files, Options{}, context())) << boxes_;
  EXPECT_EQ(read("sucrose002.hkl"), first.hkl);

  Options append;
  append.overwrite = 'n';
  ASSERT_TRUE(run_reduction(files, append, context())) << boxes_;
  Context extraction = context();
  extraction.extraction = Extraction::psi_scan;
  ASSERT_TRUE(run_reduction(files, Options{}, extraction)) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "sucrose003.hkl"));
}

TEST_F(Xcad4Job, TheAbsorptionCorrectionsGetUbThenTheirLines) {
  put("psi.dat", reduction_test::sucrose_file().text);
  const auto& ub = reduction_test::sucrose_file().ub;
  char ub_line[100];
  std::snprintf(ub_line, sizeof ub_line, "%10.6f%10.6f%10.6f%10.6f%10.6f%10.6f%10.6f%10.6f%10.6f\n", ub[0], ub[3],
                ub[6], ub[1], ub[4], ub[7], ub[2], ub[5], ub[8]);  // row by row
  ASSERT_TRUE(XCAD4_EXTRACT("psi.dat", "psi_hkl.psi", 0)) << boxes_;
  const std::string psi = read("psi_hkl.psi");
  EXPECT_EQ(psi.substr(0, std::string(ub_line).size()), ub_line);
  // One line per reflection that is not a standard, none at the end; the first is the first data reflection.
  const auto& m = reduction_test::sucrose_file().measurements[3];
  char first[40];
  std::snprintf(first, sizeof first, "%4d%4d%4d", m.h, m.k, m.l);
  EXPECT_EQ(psi.substr(std::string(ub_line).size(), 12), first);
  const int lines = static_cast<int>(std::count(psi.begin(), psi.end(), '\n'));
  EXPECT_EQ(lines, 1 + static_cast<int>(reduction_test::sucrose_file().measurements.size()) -
                       3 * reduction_test::sucrose_file().standards_groups);
  EXPECT_TRUE(read("file31.tmp").empty());
  EXPECT_NE(read("file11.tmp").find(" *****XCAD4*(011096)*****"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder_ / "sucrose.omx"));
  ASSERT_TRUE(XCAD4_EXTRACT("psi.dat", "psi.hkl", 1)) << boxes_;
  const std::string rudod = read("psi.hkl");
  EXPECT_EQ(rudod.substr(rudod.size() - 5), " 999\n");
  EXPECT_EQ(std::count(rudod.begin(), rudod.end(), '\n'), lines + 1);
}

// The RUDOD ODUZUV line holds 2theta, omega, chi, phi and psi, as the correction reads it; chi and phi
// are those of the Eulerian setting in which the generator measured each reflection.
TEST_F(Xcad4Job, TheRudodLineHoldsChiBeforePhi) {
  put("psi.dat", reduction_test::sucrose_file().text);
  ASSERT_TRUE(XCAD4_EXTRACT("psi.dat", "psi.hkl", 1)) << boxes_;
  // By indices and psi: a reflection may be measured again at another psi.
  std::map<std::array<int, 4>, const cad4_data::Measurement*> measured;
  for (const cad4_data::Measurement& m : reduction_test::sucrose_file().measurements)
    if (m.role != cad4_data::Role::standard) measured[{m.h, m.k, m.l, static_cast<int>(std::lround(m.psi))}] = &m;
  std::istringstream lines(read("psi.hkl"));
  std::string line;
  std::getline(lines, line);  // the orientation matrix
  auto same_angle = [](double a, double b) { return std::abs(std::remainder(a - b, 360.0)) < 0.05; };
  int compared = 0, chi_apart_from_phi = 0;
  while (std::getline(lines, line) && line != " 999") {
    const auto it =
        measured.find({std::stoi(line.substr(0, 4)), std::stoi(line.substr(4, 4)), std::stoi(line.substr(8, 4)),
                       static_cast<int>(std::lround(std::stod(line.substr(44, 8))))});
    ASSERT_NE(it, measured.end()) << line;
    const cad4_data::Measurement& m = *it->second;
    const double chi = std::stod(line.substr(28, 8)), phi = std::stod(line.substr(36, 8));
    const double euler_phi = m.phi + (m.euler_omega - m.omega);
    EXPECT_NEAR(std::stod(line.substr(12, 8)), 2 * m.theta, 0.02) << line;
    // The generator turns its circles in the opposite sense, so both angles may change sign together;
    // (omega, chi, phi) and (omega + 180, -chi, phi + 180) are one setting.
    bool same = false;
    for (const double sense : {1.0, -1.0})
      same = same || (same_angle(chi, sense * m.chi) && same_angle(phi, sense * euler_phi)) ||
             (same_angle(chi, -sense * m.chi) && same_angle(phi, sense * euler_phi + 180));
    EXPECT_TRUE(same) << line << " chi " << m.chi << " phi " << euler_phi;
    chi_apart_from_phi += !same_angle(m.chi, euler_phi);
    ++compared;
  }
  EXPECT_GT(compared, 100);
  EXPECT_GT(chi_apart_from_phi, compared / 2);
}

TEST_F(Xcad4Job, TheModelTakesTheCellOnlyWhileItHasNone) {
  XCAD4_UPDATE_CELL(10.003, 10.008, 14.200, 90.04, 89.97, 119.95);
  EXPECT_DOUBLE_EQ(STRUCTURE_MODEL.a(), 10.003);
  EXPECT_DOUBLE_EQ(STRUCTURE_MODEL.b(), 10.003);
  EXPECT_DOUBLE_EQ(STRUCTURE_MODEL.c(), 14.200);
  EXPECT_DOUBLE_EQ(STRUCTURE_MODEL.cell.alpha(), 90.0);
  EXPECT_DOUBLE_EQ(STRUCTURE_MODEL.cell.beta(), 90.0);
  EXPECT_DOUBLE_EQ(STRUCTURE_MODEL.cell.gamma(), 120.0);
  XCAD4_UPDATE_CELL(5, 6, 7, 90, 90, 90);
  EXPECT_DOUBLE_EQ(STRUCTURE_MODEL.a(), 10.003);
}

// The sucrose data file measured with another tube: each reflection's theta at that wavelength.
std::string data_file_at(double wavelength) {
  cad4_data::Source source = reduction_test::sucrose_source();
  source.wavelength = wavelength;
  for (auto& r : source.reflections)
    r.theta = std::asin(wavelength * std::sqrt(source.cell.inverse_d2(r.h, r.k, r.l)) / 2) * 180 / M_PI;
  return cad4_data::make_cad4_file(source, {}).text;
}

// A data file measured with Cu K-alpha while the project's CELL card states Mo K-alpha: the reduction, the .omx
// and dreduc.cif are the data file's; the model keeps the CELL card's wavelength, which the crystal-data sheet
// takes first; the run says both on its screen and in xcad4.lst. A CELL card of the same tube, or none, says
// nothing.
TEST_F(Xcad4Job, ADataFileOfAnotherTubeThanTheCellCardIsSaid) {
  const std::string cu = data_file_at(1.54184);
  const std::string said =
      " The data file's wavelength, 1.54184 A (Cu K-alpha), is not that of the CELL card of sucrose.ins, 0.71073 A "
      "(Mo K-alpha): the reduction and dreduc.cif take the data file's; the project keeps the CELL card's, which "
      "the crystal-data sheet takes first. Mend the CELL card if the crystal was measured with the data file's";
  struct Case {
    std::string cell;  // the CELL card's wavelength, "" for no instruction file
    bool told;
    double model;
  } cases[] = {{"0.71073", true, 0.71073}, {"1.54178", false, 1.54178}, {"", false, 1.54184}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    for (const auto& f : fs::directory_iterator(folder_)) fs::remove_all(f);
    STRUCTURE_MODEL.reset();
    put("sucrose.dat", cu);
    if (!c.cell.empty())
      put("sucrose.ins", "TITL sucrose\nCELL " + c.cell +
                             " 7.7160 8.6638 10.8118 90 102.982 90\n"
                             "ZERR 2 0.0027 0.0024 0.0037 0 0.009 0\nLATT -1\nSYMM -X, 1/2+Y, -Z\nSFAC C H O\n"
                             "UNIT 24 44 22\nHKLF 4\nEND\n");
    std::vector<std::string> screen;
    Context context = Xcad4Job::context();
    context.screen = [&](std::string_view line) { screen.emplace_back(line); };
    Result r;
    ASSERT_TRUE(run_reduction(project_files("sucrose.dat", "sucrose.hkl"), Options{}, context, &r)) << boxes_;
    EXPECT_EQ(std::count(screen.begin(), screen.end(), said), c.told ? 1 : 0);
    EXPECT_EQ(read("xcad4.lst").find(said + "\n") != std::string::npos, c.told);
    EXPECT_EQ(read("sucrose.omx").substr(0, 11), "   1.54184\n");
    const gemmi::cif::Document doc = gemmi::cif::read_string(read("dreduc.cif"));
    EXPECT_EQ(*doc.blocks.at(0).find_value("_diffrn_radiation_type"), "Cuk\\a");
    EXPECT_EQ(*doc.blocks.at(0).find_value("_diffrn_radiation_wavelength"), "1.54184");
    EXPECT_NEAR(STRUCTURE_MODEL.wavelength, c.model, 1e-9);
  }
  // Silver is named silver, not molybdenum (both below 1 A).
  put("sucrose.dat", data_file_at(0.56087));
  ASSERT_TRUE(run_reduction(project_files("sucrose.dat", "sucrose.hkl"), Options{}, context())) << boxes_;
  EXPECT_EQ(*gemmi::cif::read_string(read("dreduc.cif")).blocks.at(0).find_value("_diffrn_radiation_type"), "Agk\\a");
}

}  // namespace
}  // namespace orvex::xcad4
