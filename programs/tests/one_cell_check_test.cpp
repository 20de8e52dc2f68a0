// One CELL card, with a cosine typed for alpha, a beta of 0, an a of 0, a wavelength of 0 or of 11 A (its numbers
// parted by blanks, or by tabs, which every reader takes as blanks), given to
// every reader of such a card in the suite: the model reader, the instruction file's cell of the jobs (HKL
// STATS, faces.def), xtalinfo, hkl, gaussian's and the absorption module's faces.def, CIF to SHELX, the KOB
// command file of wkob92, SHELXD's panel, MERAKINI, SCANRED's instructions and the GX file. Each refuses it
// with the same reason, naming the card, the file and the line.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ciftbx/ciftbx.hpp"
#include "gaussian/gaussian.hpp"
#include "hkl/analysis.hpp"
#include "orvex/absorption/crystal_faces.hpp"
#include "orvex/cif/to_shelx_convert.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/model/crystal_data.hpp"
#include "orvex/model/gx_model.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reduction/merak.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "scanred/scanred.hpp"
#include "solvepanel/shelxd_files.hpp"
#include "wkob92/data.hpp"
#include "wkob92/job.hpp"
#include "xtalinfo/summary.hpp"

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string shown(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

struct Row {
  const char* what;
  double wavelength;
  std::array<double, 6> cell;
  std::string reason;  // what follows the card, its file and its line
  bool of_wavelength;  // the words begin with "the wavelength ... on"
  // What parts the keyword and the numbers: a blank, or a tab as an editor may put there.
  std::string blank = " ";
};

// The numbers of a card, parted as the row parts them.
std::string numbers(const Row& r, bool with_wavelength = true) {
  std::string s = with_wavelength ? shown(r.wavelength) : std::string();
  for (double v : r.cell) s += (s.empty() ? "" : r.blank) + shown(v);
  return s;
}

// The row's CELL card (without a wavelength: the cell alone).
std::string cell_card(const Row& r, bool with_wavelength = true) {
  return "CELL" + r.blank + numbers(r, with_wavelength);
}

const std::array<double, 6> good{10, 11, 12, 90, 100, 90};

const Row rows[] = {
    {"alpha 0.5",
     0.71073,
     {10, 11, 12, 0.5, 90, 90},
     "gives no cell (a cell angle given as a cosine, not in degrees: alpha = 0.5)",
     false},
    {"beta 0",
     0.71073,
     {10, 11, 12, 90, 0, 90},
     "gives no cell (a cell angle outside 0 to 180 degrees: beta = 0)",
     false},
    {"a = 0", 0.71073, {0, 11, 12, 90, 100, 90}, "gives no cell (a cell edge of 0 or less: a = 0)", false},
    {"wavelength 0", 0, good, "is not above 0 A", true},
    {"wavelength 11", 11, good, "is beyond 10 A", true},
    // Tabs read as blanks: the numbers are read, and judged as ever.
    {"alpha 0.5, parted by tabs",
     0.71073,
     {10, 11, 12, 0.5, 90, 90},
     "gives no cell (a cell angle given as a cosine, not in degrees: alpha = 0.5)",
     false,
     "\t"},
    {"wavelength 11, parted by tabs", 11, good, "is beyond 10 A", true, "\t"},
};

// The words every reader gives for the row, with its card, file and line.
std::string expected(const Row& r, const std::string& card, const std::string& file, long line) {
  const std::string place = card + " of " + file + " (line " + std::to_string(line) + ") ";
  return r.of_wavelength ? "the wavelength " + shown(r.wavelength) + " A on " + place + r.reason : place + r.reason;
}

// A SHELX instruction file with the row's CELL card on line 2.
std::string instruction_file(const Row& r) {
  return "TITL x\n" + cell_card(r) +
         "\nZERR 2 0.001 0.001 0.001 0.01 0.01 0.01\n"
         "LATT -1\nSFAC C\nUNIT 4\nHKLF 4\nEND\n";
}

struct Reader {
  const char* name;
  bool wavelength_rows = true;  // a reader of the cell alone (faces.def of six numbers) has no wavelength rows
  std::function<std::string(const Row&, const fs::path&)> said;
  std::function<std::string(const Row&, const fs::path&)> words;  // what it should say
};

std::string boxes_swallowed(const std::function<void()>& run) {
  std::string said;
  const orvex::ScopedMessageObserver boxes([&said](char, std::string_view text) {
    said += std::string(text);
    return 1;
  });
  run();
  return said;
}

TEST(OneCellCheck, EveryReaderOfTheCardGivesTheSameReasonWithFileAndLine) {
  const auto shelx = [](const Row& r, const fs::path&) { return expected(r, "the CELL card", "a.ins", 2); };
  const std::vector<Reader> readers = {
      {"the model reader", true,
       [](const Row& r, const fs::path& dir) {
         write_file(dir / "a.ins", instruction_file(r));
         orvex::STRUCTURE_MODEL.quiet = 1;
         orvex::ShelxFiles files;
         files.ins = dir / "a.ins";
         int mode = 1;
         orvex::reset_model_file_notices();
         boxes_swallowed([&] { orvex::load_shelx_model(mode, files); });
         return orvex::STRUCTURE_MODEL.reader_message;
       },
       shelx},
      {"the jobs' cell of the instruction file (HKL STATS, RoduZede)", true,
       [](const Row& r, const fs::path& dir) {
         write_file(dir / "a.ins", instruction_file(r));
         xtalmath::UnitCell cell;
         std::array<double, 6> su{};
         return orvex::read_ins_cell(dir / "a.ins", cell, su).problem;
       },
       shelx},
      {"xtalinfo", true,
       [](const Row& r, const fs::path& dir) {
         write_file(dir / "a.ins", instruction_file(r));
         try {
           boxes_swallowed([&] { xtalinfo::read_cell(dir / "a.ins"); });
         } catch (const xtalinfo::Failure& e) {
           return std::string(e.what());
         }
         return std::string();
       },
       // xtalinfo names the file as its command line gave it, here with its folder.
       [](const Row& r, const fs::path& dir) { return expected(r, "the CELL card", (dir / "a.ins").string(), 2); }},
      {"hkl", true,
       [](const Row& r, const fs::path& dir) {
         write_file(dir / "a.ins", instruction_file(r));
         return hkl::cell_fault(*hkl::read_instructions(dir / "a.ins"), "a.ins").value_or("");
       },
       [](const Row& r, const fs::path&) { return expected(r, "the CELL card", "a.ins", 2); }},
      {"SHELXD's panel", true,
       [](const Row& r, const fs::path& dir) {
         write_file(dir / "a.ins", instruction_file(r));
         solvepanel::SxdSettings settings;
         settings.project_id = "a";
         solvepanel::SxdModel model;
         std::string problem;
         solvepanel::SXD_READINS(1, settings, model, dir, &problem);
         return problem;
       },
       shelx},
      {"MERAKINI", true,
       [](const Row& r, const fs::path&) {
         std::vector<std::string> lines;
         std::istringstream in(instruction_file(r));
         for (std::string l; std::getline(in, l);) lines.push_back(l);
         return orvex::merak::read_instruction_cards(lines, "a.ins").cell_fault;
       },
       shelx},
      {"faces.def of the absorption module, with a wavelength", true,
       [](const Row& r, const fs::path& dir) {
         write_file(dir / "faces.def", "TITL x\n" + cell_card(r) + "\nFACE 1 0 0 0.1\nFACE -1 0 0 0.1\nABSC 1.0\n");
         const orvex::FacesRead read = orvex::read_faces_def(dir / "faces.def");
         return read.ok ? std::string() : read.status;
       },
       [](const Row& r, const fs::path&) { return expected(r, "the CELL card", "faces.def", 2); }},
      {"gaussian's faces.def, without a wavelength", false,
       [](const Row& r, const fs::path&) {
         const gaussian::FacesCards cards =
             gaussian::read_faces_cards("TITL x\n" + cell_card(r, false) + "\nFACE 1 0 0 0.1\nMUAB 0.1\n");
         return cards.detail;
       },
       [](const Row& r, const fs::path&) { return expected(r, "the CELL card", "faces.def", 2); }},
      {"gaussian's faces.def, with a wavelength", true,
       [](const Row& r, const fs::path&) {
         const gaussian::FacesCards cards =
             gaussian::read_faces_cards("TITL x\n" + cell_card(r) + "\nFACE 1 0 0 0.1\nMUAB 0.1\n");
         return cards.detail;
       },
       [](const Row& r, const fs::path&) { return expected(r, "the CELL card", "faces.def", 2); }},
      {"the KOB command file", true,
       [](const Row& r, const fs::path& dir) {
         std::istringstream in("%data\nwave" + r.blank + shown(r.wavelength) + "\ncell" + r.blank + numbers(r, false) +
                               "\nspac p 21/c\ncont c 8 o 4\n%end\n");
         std::ostringstream listing;
         wkob92::Run run(in, listing, dir);
         run.set_input_name("kob92.ins");
         run.form_dat = orvex_test::data_file("form.dat");
         run.install(wkob92::cmd_data, wkob92::DATAKOB);
         run.KOB92();
         return run.first_fault();
       },
       [](const Row& r, const fs::path&) {
         return r.of_wavelength ? expected(r, "the wave directive", "kob92.ins", 2)
                                : expected(r, "the cell directive", "kob92.ins", 3);
       }},
      {"CIF to SHELX", true,
       [](const Row& r, const fs::path& dir) {
         const std::array<double, 6>& c = r.cell;
         const std::string& b = r.blank;
         write_file(dir / "import.cif", "data_x\n_cell_length_a" + b + shown(c[0]) + "\n_cell_length_b" + b +
                                            shown(c[1]) + "\n_cell_length_c" + b + shown(c[2]) + "\n_cell_angle_alpha" +
                                            b + shown(c[3]) + "\n_cell_angle_beta" + b + shown(c[4]) +
                                            "\n_cell_angle_gamma" + b + shown(c[5]) + "\n_diffrn_radiation_wavelength" +
                                            b + shown(r.wavelength) +
                                            "\n_cell_formula_units_Z 2\n_symmetry_space_group_name_H-M 'P 21'\n"
                                            "loop_\n_symmetry_equiv_pos_as_xyz\n'x, y, z'\n'-x, y+1/2, -z'\n");
         const auto blocks = orvex::cif_import::import_block_names(dir / "import.cif");
         if (blocks.empty()) return std::string("no block");
         const auto result = orvex::cif_import::convert_block(blocks.front(), dir / "import.cif");
         return result.messages.empty() ? std::string() : result.messages.back();
       },
       [](const Row& r, const fs::path&) {
         // The item that holds the number: lines 2 to 7 the cell, line 8 the wavelength.
         if (r.of_wavelength) return expected(r, "the item _diffrn_radiation_wavelength", "import.cif", 8);
         const bool alpha = r.cell[3] != 90, beta = r.cell[4] == 0;
         return alpha  ? expected(r, "the item _cell_angle_alpha", "import.cif", 5)
                : beta ? expected(r, "the item _cell_angle_beta", "import.cif", 6)
                       : expected(r, "the item _cell_length_a", "import.cif", 2);
       }},
      {"SCANRED's instructions", false,
       [](const Row& r, const fs::path&) {
         std::vector<std::string> lines = {"12:00:00", "01-01-2026", "title", "profiles.dat", "corrected.dat"};
         char cell[128];
         std::snprintf(cell, sizeof cell, " %10.5f%10.5f%10.5f%10.5f%10.5f%10.5f", r.cell[0], r.cell[1], r.cell[2],
                       r.cell[3], r.cell[4], r.cell[5]);
         lines.emplace_back(cell);
         try {
           scanred::read_instructions(lines, "scanred.dat", 1);
         } catch (const scanred::InputError& e) {
           return std::string(e.what());
         }
         return std::string();
       },
       [](const Row& r, const fs::path&) { return expected(r, "the cell line", "scanred.dat", 6); }},
  };
  for (const Reader& reader : readers)
    for (const Row& r : rows) {
      if (r.of_wavelength && !reader.wavelength_rows) continue;
      SCOPED_TRACE(std::string(reader.name) + ": " + r.what);
      orvex_test::TempFolder dir("one-cell-check");
      const std::string said = reader.said(r, dir.path());
      EXPECT_NE(said.find(reader.words(r, dir.path())), std::string::npos) << said;
    }
}

// The GX file gives its angles as cosines where they are 1 or less, by its own convention: a card of 0.5 and
// 0 there is the cell of 60 and 90 degrees. An edge of 0 and a wavelength of its LAMBDA card are refused in
// the same words as everywhere.
TEST(OneCellCheck, TheGxFileInItsOwnConvention) {
  const auto read = [](const std::string& text) {
    std::istringstream in(text);
    return boxes_swallowed([&] { orvex::MDLIN(in, "x.ma"); });
  };
  EXPECT_EQ(read(" CELL 10 11 12 0.5 0 90\n LAMBDA 0.71073\n"), "");
  EXPECT_NEAR(orvex::STRUCTURE_MODEL.cell.alpha(), 60, 1e-9);
  EXPECT_EQ(read(" CELL 0 11 12 90 100 90\n"),
            "The CELL card of x.ma (line 1) gives no cell (a cell edge of 0 or less: a = 0)");
  EXPECT_EQ(read(" CELL\t0\t11\t12\t90\t100\t90\n"),
            "The CELL card of x.ma (line 1) gives no cell (a cell edge of 0 or less: a = 0)");
  EXPECT_EQ(read(" CELL 10 11 12 90 100 90\n LAMBDA 11\n"),
            "The wavelength 11 A on the LAMBDA card of x.ma (line 2) is beyond 10 A");
  EXPECT_EQ(read(" CELL 10 11 12 90 100 90\n LAMBDA 0\n"),
            "The wavelength 0 A on the LAMBDA card of x.ma (line 2) is not above 0 A");
}

}  // namespace
