// The input files of LAZY PULVERIX, SYMMOL, ROTAX, VOLCAL, DRAWxtl and CACAO for the cases a small
// hand-made model makes plain (folded coordinates, riding hydrogens, labels cut to their fields, the
// centroid, the vertex limit, bond limits from the bonding radii), TWINDEX's arguments and the XTAL
// interface's command blocks, import and clean-up with the stand-in in XTAL's place.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geometry_tools_project.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/refine/drawxtl_cacao.hpp"
#include "orvex/refine/xtal.hpp"
#include "refine_test_text.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using orvex_test::read_file;

// A model of three atoms: C1 (anisotropic), O1 of type O, H1 riding (Uiso -1.2), in C2/c.
std::unique_ptr<StructureModel> small_model() {
  auto m = std::make_unique<StructureModel>();
  m->title = "small";
  m->cell = xtalmath::UnitCell(10, 11, 12, 90, 100, 90);
  m->sfac_count = 3;
  m->sfac_names[0] = "C";
  m->sfac_names[1] = "O";
  m->sfac_names[2] = "H";
  // sfac() counts the scattering factors from 1 while sfac_names counts from 0, so sfac(1) belongs
  // to the name at index 0. The atom_type values follow the count from 1.
  m->sfac(1)[sfac::COVALENT_RADIUS] = 0.77;
  m->sfac(2)[sfac::COVALENT_RADIUS] = 0.66;
  m->sfac(3)[sfac::COVALENT_RADIUS] = 0.32;
  m->operator_count = 2;
  // The second operator is -x, y, 1/2 - z. The C-centring goes into lattice_translations and the
  // centre into acentric = 0, so neither adds to operator_count.
  m->op(2) = xtalmath::RealSymOp::from_rows({{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0.5}}});
  m->lattice_point_count = 2;
  m->lattice_translations[1] = {0.5, 0.5, 0};
  m->acentric = 0;
  m->atom_count = 3;
  m->labels[0] = "C1LONGER";
  m->atom_type[0] = 1;
  // x and y lie outside the cell: the LAZY cards must fold them, whereas the CACAO file and the
  // VOLCAL centroid take them as they stand.
  m->xyz[0] = {1.25, -1.5, 0.5};
  m->u[0] = {0.02, 0.03, 0.04, 0.001, 0.002, 0.003};
  m->occupancy[0] = 1;
  m->labels[1] = "O1";
  m->atom_type[1] = 2;
  m->xyz[1] = {0.1, 0.2, 0.3};
  // This value does not reach the DRAWxtl file as it stands: the card for O is expected with
  // 0.0300 on the diagonal.
  m->u[1] = {2.5, 0, 0, 0, 0, 0};
  m->occupancy[1] = 0.5;
  m->labels[2] = "H1";
  m->atom_type[2] = 3;
  m->xyz[2] = {0.15, 0.25, 0.35};
  // A negative value marks a riding atom. The expected B rests on a U of 0.08, not on 1.2 times
  // the 0.03 of C1, which would be 0.036.
  m->u[2] = {-1.2, 0, 0, 0, 0, 0};
  m->occupancy[2] = 1;
  return m;
}

// The whole line has to agree, trailing blanks included, so a field of the wrong width fails as
// surely as a wrong number.
bool has_line(const std::string& text, const std::string& line) {
  for (const std::string& l : test::lines_of(text))
    if (l == line) return true;
  return false;
}

TEST(GeometryPrograms, LazyPulverixInput) {
  const auto m = small_model();
  LazyPulverixSettings s;
  const std::string text = lazyp_ins_text(*m, s);
  EXPECT_TRUE(has_line(text, "CONDIT        0.7107  1.0 20.0   5    ")) << text;
  EXPECT_TRUE(has_line(text, "LATICE  C  C")) << text;  // centrosymmetric, C-centred
  int symmetry_cards = 0;
  for (const std::string& line : test::lines_of(text)) symmetry_cards += line.rfind("SYMTRY ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(symmetry_cards, 2);  // the model's two operators, the centring not among them
  // x = 1.25 -> 0.25, y = -1.5 -> -0.5; B of the anisotropic atom 8 pi^2 (0.02 + 0.03 + 0.04) / 3 = 2.37.
  EXPECT_TRUE(has_line(text, "ATOM   C       0.2500 -0.5000  0.5000  2.371.000")) << text;
  // The riding hydrogen: B = 8 pi^2 x 0.08 = 6.32.
  EXPECT_TRUE(has_line(text, "ATOM   H       0.1500  0.2500  0.3500  6.321.000")) << text;
  EXPECT_EQ(text.substr(text.size() - 11), "END\nFINISH\n");

  struct Camera {
    LazyCamera camera;
    int lp;
    const char* code;
  };
  // With the Lorentz-polarisation setting at 1 the code follows the camera; at 0 it is " 1" even
  // for the Guinier-Haegg camera, which otherwise gives GH.
  const Camera cameras[] = {{LazyCamera::debye_scherrer, 1, "  "},
                            {LazyCamera::guinier_de_wolff, 1, "GN"},
                            {LazyCamera::guinier_haegg, 1, "GH"},
                            {LazyCamera::neutron, 1, "NE"},
                            {LazyCamera::guinier_haegg, 0, " 1"}};
  for (const Camera& c : cameras) {
    s.camera = c.camera;
    s.lorentz_polarisation = c.lp;
    EXPECT_EQ(lazy_camera_code(s), c.code);
  }
  s.anomalous_dispersion = 0;
  EXPECT_EQ(lazy_anomalous_code(s), "N");
}

TEST(GeometryPrograms, SymmolRotaxAndTwindexInputs) {
  const auto m = small_model();
  const std::vector<std::string> symmol = test::lines_of(symmol_ins_text(*m));
  ASSERT_EQ(symmol.size(), 5u);
  EXPECT_EQ(symmol[1], "   1   1  0.90  1.80");
  EXPECT_EQ(symmol[2].substr(0, 8), "C1LONG 1");  // label cut to six characters
  EXPECT_EQ(symmol[4].substr(0, 8), "H1     0");  // hydrogen flagged 0

  RotaxSettings r;
  // Without the two-fold restriction the angle is taken from the settings and proper = 0 is
  // written as -1. Once two_fold_only is set, the card has 180 and 1, although angle is still 120
  // and proper still 0.
  r.two_fold_only = 0;
  r.proper = 0;
  r.angle = 120;
  r.max_fom = 4;
  EXPECT_EQ(test::lines_of(rotax_ins_text("abc", r)).back(), " 120.000  -1   4.000   2.000    15");
  r.two_fold_only = 1;
  EXPECT_EQ(test::lines_of(rotax_ins_text("abc", r)).back(), " 180.000   1   4.000   2.000    15");
  EXPECT_EQ(test::lines_of(rotax_ins_text("abc", r))[0], "abc" + std::string(77, ' '));

  // The folder is cut from the path and the file passed by its bare name. Choices 1 to 3 pick the
  // switch; 0 and 4 lie outside and give an empty list.
  EXPECT_EQ(twindex_arguments(1, "/p/abc/abc.hkl"), (std::vector<std::string>{"-s", "abc.hkl"}));
  EXPECT_EQ(twindex_arguments(2, "/p/abc/abc.hkl"), (std::vector<std::string>{"-r", "abc.hkl"}));
  EXPECT_EQ(twindex_arguments(3, "/p/abc/abc.hkl"), (std::vector<std::string>{"-o", "abc.hkl"}));
  EXPECT_TRUE(twindex_arguments(4, "/p/abc/abc.hkl").empty());
  EXPECT_TRUE(twindex_arguments(0, "/p/abc/abc.hkl").empty());
}

TEST(GeometryPrograms, VolcalCentroidAndRealCentre) {
  const auto m = small_model();
  // The first number picks the centre, 0 for the centroid; the list holds atom indices from 0.
  const std::vector<std::string> centroid = test::lines_of(volcal_ins_text(*m, {0, {0, 1, 2}}));
  // Ten lines come before the vertices, the centre's card being at index 8, and two lines follow
  // for each of the three vertices.
  ASSERT_EQ(centroid.size(), 2u + 6u + 2u + 6u);
  // The centroid is the plain mean of the unfolded coordinates: x = (1.25 + 0.1 + 0.15) / 3 = 0.5,
  // y = (-1.5 + 0.2 + 0.25) / 3 = -0.35. The occupancy of 0.5 for O1 carries no weight. The
  // closing 3 is the number of vertices.
  EXPECT_EQ(centroid[8], "cent    CT   0.50000  -0.35000   0.38333   3");
  EXPECT_EQ(centroid[9], "    0.0000    0.0000    0.0000");
  EXPECT_EQ(centroid[10].substr(0, 10), "C1LO  C   ");
  // A centre above 0 counts the atoms from 1, so 2 is O1, the atom at index 1, while the vertices
  // 0 and 2 are C1 and H1.
  const std::vector<std::string> real = test::lines_of(volcal_ins_text(*m, {2, {0, 2}}));
  EXPECT_EQ(real[8].substr(0, 10), "O1    O   ");
  EXPECT_EQ(real[8].substr(real[8].size() - 4), "   2");
}

TEST(GeometryPrograms, DrawxtlAndCacaoFiles) {
  const auto m = small_model();
  const std::string str = drawxtl_text(*m, "unknown");
  EXPECT_TRUE(has_line(str, "spgr   P 1         ")) << str;
  EXPECT_TRUE(has_line(str, "uij    O    1  0.0300  0.0300  0.0300  0.0000  0.0000  0.0000 DarkOrchid")) << str;
  // The anisotropic atom in DRAWxtl's order U11 U22 U33 U12 U13 U23.
  EXPECT_TRUE(has_line(str, "uij    C    1  0.0200  0.0300  0.0400  0.0030  0.0020  0.0010 DarkOrchid")) << str;
  // C-C: 0.77 + 0.77 - 0.4 = 1.14 and + 0.3 = 1.84.
  EXPECT_NE(str.find("bond   C   C    0.075  1.14  1.84 DkGreenCopper"), std::string::npos) << str;
  EXPECT_TRUE(has_line(str, "sphere  H    0.10 Red")) << str;
  EXPECT_EQ(str.find("uij    H"), std::string::npos);
  EXPECT_TRUE(has_line(str, "lookat   0  0  1  0  1  0"));
  EXPECT_TRUE(has_line(str, "magnification   1.00"));

  const std::vector<std::string> cacao = test::lines_of(cacao_text(*m));
  EXPECT_EQ(cacao[1], "PAR 0 d");
  EXPECT_EQ(cacao[3], "CELL   10.000  11.000  12.000   90.00  100.00   90.00");
  EXPECT_EQ(cacao[4], "ATOM C    1.2500 -1.5000  0.5000");
  EXPECT_EQ(cacao.back(), "END");
}

class GeometryProgramRuns : public test::GeometryToolsProject {};

// After a structure solution the project's instruction file holds the crystal data alone and the model loaded
// with the project has no atoms: the export takes the newer .res, whose atoms the solution wrote. A .res that
// cannot be read gives way to the instruction file.
TEST_F(GeometryProgramRuns, TheCacaoFileTakesTheSolutionOfTheNewerResult) {
  write(folder_ / "abc.ins",
        "TITL abc\nCELL 0.71073 7.716 8.6638 10.8118 90 102.982 90\nZERR 2 0 0 0 0 0 0\nLATT -1\n"
        "SYMM -X, 1/2+Y, -Z\nSFAC C H O\nUNIT 24 44 22\nTREF  50\nHKLF 4\nEND\n");
  // The .ins has just been rewritten and is the newer file, so the .res is dated one second after
  // it to make it the one chosen.
  fs::last_write_time(folder_ / "abc.res", fs::last_write_time(folder_ / "abc.ins") + std::chrono::seconds(1));
  int mode = 1;
  SXMDLIN(mode);
  ASSERT_EQ(STRUCTURE_MODEL.atom_count, 0);
  WRITECACAOFILE();
  EXPECT_TRUE(boxes_.has("CACAO.IN file written")) << boxes_;
  const std::vector<std::string> lines = test::lines_of(read_file(folder_ / "CACAO.IN"));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("ATOM "); }),
            45);  // the 23 atoms and 22 hydrogen atoms of the published sucrose

  boxes_.clear();
  fs::remove(folder_ / "CACAO.IN");
  // The unreadable .res is again the newer one; the fallback .ins has no atoms, so nothing can be
  // exported and the earlier CACAO.IN, removed above, must not reappear.
  write(folder_ / "abc.res", "not a result\n");
  fs::last_write_time(folder_ / "abc.res", fs::last_write_time(folder_ / "abc.ins") + std::chrono::seconds(1));
  WRITECACAOFILE();
  EXPECT_TRUE(boxes_.has("Cannot open CACAO.IN")) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "CACAO.IN"));
}

TEST_F(GeometryProgramRuns, SymmolKeepsAnExistingInputWhenAskedAndVolcalAsksForFourVertices) {
  write(folder_ / "symmol.ins", "the user's own\n");
  boxes_.answer = 1;
  RUN_SYMMOL();
  EXPECT_TRUE(boxes_.has("Use existing symmol.ins ?"));
  EXPECT_EQ(read_file(folder_ / "symmol.ins"), "the user's own\n");
  EXPECT_EQ(started("symmol"), std::vector<std::string>{folder_.string()});

  int shown = 0;
  volcal_panel() = [&shown](int& central, std::vector<int>& selected) {
    ++shown;
    central = 1;
    if (shown == 1) {
      selected[0] = selected[1] = 1;  // two atoms: refused
    } else {
      std::fill(selected.begin(), selected.end(), 0);
      // Entries 3 to 24 make 22 atoms; with a limit of 20 the centre's card ends in 20 and the
      // file has 10 + 2 x 20 = 50 lines.
      for (std::size_t i = 3; i < 25; ++i) selected[i] = 1;  // twenty-two atoms: the last two dropped
    }
    return true;
  };
  RUN_VOLCAL();
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(boxes_.has("More than 3 vertex atoms needed !"));
  EXPECT_TRUE(boxes_.has("Too many atoms - some ignored i !"));
  const std::vector<std::string> ins = test::lines_of(read_file(folder_ / "volcal.ins"));
  EXPECT_EQ(ins[8].substr(0, 10), "cent    CT");
  EXPECT_EQ(ins[8].substr(ins[8].size() - 4), "  20");
  EXPECT_EQ(ins.size(), 10u + 2u * 20u);
}

TEST_F(GeometryProgramRuns, RotaxNeedsTheStructureFactorsAndRunsOnTheStructureName) {
  rotax_panel() = [](RotaxSettings&) { return true; };
  RUN_ROTAX();
  EXPECT_TRUE(boxes_.contains("This program requires an FCF file written by SHELXL%nl"));
  EXPECT_FALSE(fs::exists(folder_ / "rotax.ins"));
  // The presence of the file is enough here; unlike the FFT, ROTAX does not ask for a list code.
  write(folder_ / "abc.fcf", "data_abc\n");
  RUN_ROTAX();
  EXPECT_EQ(started("rotax"), (std::vector<std::string>{folder_.string(), "abc"}));
  EXPECT_EQ(started("editor"), (std::vector<std::string>{folder_.string(), "rotax.lst", "-f"}));
}

// Named before the panel, so that nothing is asked for a program that cannot run, and nothing is written.
TEST_F(GeometryProgramRuns, AMissingProgramIsNamedAndNothingIsWritten) {
  write(folder_ / "abc.fcf", "data_abc\n_shelx_refln_list_code          3\n");
  // The panels count their showings and all accept, so a front end that looked for its program too
  // late would go on and be caught by the count or by its input file.
  int panels = 0;
  fft_panel() = [&panels](FftSettings&) { return ++panels > 0; };
  lazy_pulverix_panel() = [&panels](LazyPulverixSettings&) { return ++panels > 0; };
  rotax_panel() = [&panels](RotaxSettings&) { return ++panels > 0; };
  volcal_panel() = [&panels](int&, std::vector<int>& selected) {
    std::fill(selected.begin(), selected.end(), 1);
    return ++panels > 0;
  };
  struct Case {
    const char* program;
    std::function<void()> run;
    const char* notice;
    const char* input;
  };
  // FFT and LAZY each stand twice, since either front end needs two programs: the lack of the
  // second must stop it before its input is written.
  const Case cases[] = {
      {"fft", [] { RUN_FFT(); }, "Program FFT not available", "fft.ins"},
      {"search", [] { RUN_FFT(); }, "Program SEARCH not available", "fft.ins"},
      {"lazy", RUN_LAZY_PULVERIX, "Program LAZY not available", "lazyp.ins"},
      {"pulverix", RUN_LAZY_PULVERIX, "Program PULVERIX not available", "lazyp.ins"},
      {"symmol", RUN_SYMMOL, "Program SYMMOL not available", "symmol.ins"},
      {"rotax", RUN_ROTAX, "Program ROTAX not available", "rotax.ins"},
      {"volcal", RUN_VOLCAL, "Program VOLCAL not available", "volcal.ins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    fs::rename(bin_ / c.program, bin_ / "away");
    boxes_.clear();
    c.run();
    EXPECT_TRUE(boxes_.contains(std::string(c.notice) + "%nlInstall it as ")) << boxes_;
    EXPECT_FALSE(fs::exists(folder_ / c.input));
    fs::rename(bin_ / "away", bin_ / c.program);
  }
  EXPECT_EQ(panels, 0);
}

TEST_F(GeometryProgramRuns, XtalImportsRunsBlocksAndCleansUp) {
  const fs::path system = root_ / "system";
  fs::create_directories(system);
  // The front end looks for xtalcom.dat in the system files folder, so that is turned to a folder
  // of the test's own.
  PROJECT_STATE.system_files_folder = system.string() + "/";
  write(system / "xtalcom.dat",
        "# ready-made blocks\n$COM refine\nCRYLSQ\n  Bond\n$comend\n$COM append\nadd\n$COMEND\n");
  // Block names and the $comend line are matched whatever their case. The lines come back in lower
  // case, padded to 80 columns with their leading blanks kept; an unknown block gives an empty
  // list.
  EXPECT_EQ(xtal_command_block(system / "xtalcom.dat", "REFINE"),
            (std::vector<std::string>{xtalmath::padded("crylsq", 80), xtalmath::padded("  bond", 80)}));
  EXPECT_TRUE(xtal_command_block(system / "xtalcom.dat", "SORTRF").empty());

  EXTERNAL_PROGRAM_TABLE[program_slot::Xtal] = (bin_ / "xtal").string();
  fs::create_directories(folder_ / "xtal");
  // A command block needs the data file that an import leaves; without one it is refused. The same
  // call succeeds below, after the import.
  RUN_XTAL("REFINE", false);
  EXPECT_TRUE(boxes_.has("No BDF file found for this structure")) << boxes_;

  RUN_XTAL("Import SHELX", false);
  const fs::path xtal = folder_ / "xtal";
  EXPECT_EQ(read_file(xtal / "shelx.ins"), read_file(folder_ / "abc.ins"));
  EXPECT_EQ(read_file(xtal / "xtal.dat"), "compid xtal\nshelin file shelx.ins\npig dbuf input\n");
  EXPECT_EQ(test::recorded(xtal / "xtal-args.txt"), (std::vector<std::string>{xtal.string(), "xtal"}));
  EXPECT_TRUE(fs::exists(xtal / "xtal.aaa"));
  EXPECT_EQ(started("editor"), (std::vector<std::string>{folder_.string(), (xtal / "xtal.lst").string(), "-f"}));
  for (const char* scratch : {"xtal.xx1", "xtal.xxq", "xtal.cp3"}) EXPECT_FALSE(fs::exists(xtal / scratch));

  // Removed so that the record read next can only come from the second run, whose argument is
  // xtal.dat where the import passed xtal.
  fs::remove(xtal / "xtal-args.txt");
  RUN_XTAL("REFINE", false);
  EXPECT_EQ(test::recorded(xtal / "xtal-args.txt"), (std::vector<std::string>{xtal.string(), "xtal.dat"}));
  EXPECT_EQ(read_file(xtal / "xtal.dat"),
            xtalmath::padded("crylsq", 80) + "\n" + xtalmath::padded("  bond", 80) + "\n");
  EXPECT_TRUE(fs::exists(xtal / "xtal.aaa"));
  EXPECT_FALSE(fs::exists(xtal / "xtal.xx1"));
  // XTAL runs in its own subfolder, yet the front end must leave the process in the structure
  // folder.
  EXPECT_EQ(fs::current_path(), folder_);
}

}  // namespace
}  // namespace orvex
