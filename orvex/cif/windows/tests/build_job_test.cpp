// Publish > "ARCHIVE", "ACTA-C", "CCDC" driven through their windows: the panel, the secondary CIFs, the
// absolute configuration of a non-centrosymmetric group, and the CIF they leave.
#include <gtest/gtest.h>

#include <gemmi/cif.hpp>

#include <chrono>
#include <filesystem>

#include "build_job_fixture.hpp"
#include "orvex/cif/build_job.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
namespace cif = gemmi::cif;

// Adds to the project folder what the archive jobs read: the published instruction file and CIF,
// and a small struct.cif to serve as secondary CIF.
class CifBuilderJob : public test::CifJobFolder {
 protected:
  void SetUp() override {
    // The base must run first: it creates the project folder and sets project_, which the copies
    // and writes below use.
    CifJobFolder::SetUp();
    fs::copy_file(orvex_test::structure_file("sucrose", "res"), project_ / "sucrose.ins");
    fs::copy_file(orvex_test::structure_file("sucrose", "cif"), project_ / "sucrose.cif");
    // The block has the name of the structure, and its two items carry real values, so a test can
    // tell whether struct.cif was merged.
    write("struct.cif", "data_sucrose\n_exptl_crystal_colour colourless\n_exptl_crystal_description block\n");
    write("tiny.cif", "data_x\n");  // ten bytes or fewer: never offered
  }
};

TEST_F(CifBuilderJob, ArchiveFromTheProjectCifAndStructCif) {
  // The script is laid down before the job starts: the driver then answers each window as
  // RUN_CIF_ARCHIVE opens it. A step that goes wrong is collected as a driver error, which
  // TearDown checks for.
  gui::driver()
      .wait_for("CIF ARCHIVE Control Panel")
      .expect_unclipped()
      .grab(png("archive_panel"))
      .press("&OK")
      .wait_for("Select Secondary CIFs")
      .expect_unclipped()
      .grab(png("secondary"))
      .select(1, 1)
      .press("&OK")
      .wait_for("Absolute Configuration")
      .expect_unclipped()
      .grab(png("absolute"))
      .toggle("established by anomalous dispersion effects in this structure")
      .press("&OK");
  RUN_CIF_ARCHIVE();
  for (const char* name : {"archive_panel", "secondary", "absolute"}) keep_png(name);
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  ASSERT_TRUE(fs::exists(project_ / "archive.cif"));
  EXPECT_FALSE(fs::exists(project_ / "temp.cif"));
  EXPECT_TRUE(fs::exists(project_ / "archive.log"));
  const cif::Document doc = cif::read_file(project_file("archive.cif"));
  const cif::Block& b = doc.blocks.at(0);
  EXPECT_EQ(b.name, "sucrose");
  EXPECT_EQ(*b.find_value("_exptl_crystal_colour"), "colourless");  // "?" in the primary, real in struct.cif
  // The code belongs to the button toggled above; the later test walks through the codes of four
  // other buttons.
  EXPECT_EQ(*b.find_value("_chemical_absolute_configuration"), "ad");
  const cif::Document source = cif::read_file(project_file("sucrose.cif"));
  // Both sides are the raw text of the item, so a change in the digits or in the bracketed
  // uncertainty would fail here, not just a change in the number.
  EXPECT_EQ(*b.find_value("_cell_length_c"), *source.blocks.at(0).find_value("_cell_length_c"));
}

// A non-centrosymmetric structure (sucrose, P 21) with the absolute-configuration choice made: whatever the
// chosen CIFs held of the item, archive.cif carries the code chosen, once.
TEST_F(CifBuilderJob, TheChosenAbsoluteConfigurationReachesTheArchiveWhateverTheCifsHeld) {
  const std::string published = read("sucrose.cif");
  const std::string held = "_chemical_absolute_configuration  ?\n";
  // The later cases depend on this exact line, spacing included. Were it absent, find would give
  // npos and the replace in the lambda would throw out_of_range.
  ASSERT_NE(published.find(held), std::string::npos);
  // Gives the published CIF with the held line exchanged for another; an empty string takes the
  // item out altogether, as in a CIF that never had it.
  auto with = [&](const std::string& line) {
    std::string text = published;
    text.replace(text.find(held), held.size(), line);
    return text;
  };
  const std::string plain_struct = read("struct.cif");
  struct Case {
    const char* what;
    std::string primary, secondary;  // sucrose.cif and struct.cif
    bool choose_secondary;
    const char* button;
    const char* code;
  };
  // The cases vary where an older value sits, and the button always asks for something else. In
  // the third, sucrose.cif lacks the item, struct.cif says ad and is chosen as secondary, and the
  // button for both methods must still give rmad.
  const Case cases[] = {
      {"primary holds ?", published, plain_struct, false, "known only from the synthetic sequence", "syn"},
      {"primary holds ad", with("_chemical_absolute_configuration  ad\n"), plain_struct, false,
       "known by relation to a reference-molecule structure", "rm"},
      {"a secondary CIF holds it", with(""), plain_struct + "_chemical_absolute_configuration ad\n", true,
       "established by both above methods", "rmad"},
      {"an older CIF without it", with(""), plain_struct, false, "unknown and undetermined from this analysis", "unk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("sucrose.cif", c.primary);
    write("struct.cif", c.secondary);
    // The archive of the case before would satisfy the existence check below even if this run
    // wrote nothing. In the first pass there is no file, and remove then simply returns false.
    fs::remove(project_ / "archive.cif");
    gui::driver().wait_for("CIF ARCHIVE Control Panel").press("&OK").wait_for("Select Secondary CIFs");
    // Without this step the secondary dialog is accepted with no CIF picked, so struct.cif stays
    // out of the merge.
    if (c.choose_secondary) gui::driver().select(1, 1);
    gui::driver().press("&OK").wait_for("Absolute Configuration").toggle(c.button).press("&OK");
    boxes_.clear();
    RUN_CIF_ARCHIVE();
    EXPECT_TRUE(boxes_.empty()) << boxes_;
    ASSERT_TRUE(fs::exists(project_ / "archive.cif"));
    const std::string text = read("archive.cif");
    // First and last position agree when the item occurs once, but also when it is missing and
    // both are npos; the null check on value below rules out the second.
    EXPECT_EQ(text.find("_chemical_absolute_configuration"), text.rfind("_chemical_absolute_configuration"));
    const cif::Document doc = cif::read_file(project_file("archive.cif"));
    const std::string* value = doc.blocks.at(0).find_value("_chemical_absolute_configuration");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, c.code);
    EXPECT_EQ(read("sucrose.cif"), c.primary);  // the sources are read, never changed
    EXPECT_FALSE(fs::exists(project_ / "temp.cif"));
  }
}

// Cancel in the absolute configuration window does not end the job: the first missing item is
// still asked for, and the archive is still written.
TEST_F(CifBuilderJob, KeyboardInputAsksForAMissingItemUntilAuto) {
  gui::driver()
      .wait_for("CIF ARCHIVE Control Panel")
      .toggle("Enable keyboard input of individual items")
      .press("&OK")
      .wait_for("Select Secondary CIFs")
      .press("&OK")
      .wait_for("Absolute Configuration")
      .press("&Cancel")
      .wait_for("Missing CIF Item")
      .expect_unclipped()
      .grab(png("keyboard"))
      .type(gui::FieldKind::Text, 1, "Auto")
      .press("&OK");
  RUN_CIF_ARCHIVE();
  keep_png("keyboard");
  ASSERT_TRUE(fs::exists(project_ / "archive.cif")) << boxes_;
  // After "Auto" nothing more is asked: the other missing items are only listed.
  EXPECT_TRUE(gui::driver().take_errors().empty());
}

TEST_F(CifBuilderJob, NoToOverwriteLeavesTheDepositionCifAndTheOthersAlone) {
  // Both targets hold different text beforehand, so a write to either one, or a mix-up of the two
  // jobs, shows in the comparisons at the end.
  write("cifdep.cif", "data_earlier\n_cell_length_a 1\n");
  write("archive.cif", "data_archive\n_cell_length_a 2\n");
  boxes_.answer = 2;
  // The script ends with the panel, because the answer No to the overwrite question must end the
  // job before a secondary dialog opens.
  gui::driver().wait_for("CIF CCDC Control Panel").expect_unclipped().grab(png("ccdc_panel")).press("&OK");
  RUN_CIF_DEP();
  keep_png("ccdc_panel");
  // Comparing the whole list also proves that no second message followed the question.
  EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"Target file cifdep.cif already exists. Overwrite?"});
  EXPECT_EQ(read("cifdep.cif"), "data_earlier\n_cell_length_a 1\n");
  EXPECT_EQ(read("archive.cif"), "data_archive\n_cell_length_a 2\n");
}

TEST_F(CifBuilderJob, WithoutTheRefinementCifTheUserLearnsWhereItComesFromBeforeAnyDialog) {
  // After AUTO-START there is no refinement yet: sucrose.cif is missing.
  fs::remove(project_ / "sucrose.cif");
  boxes_.answer = 2;  // No: no CIF of an unrefined structure
  RUN_CIF_ARCHIVE();
  ASSERT_EQ(boxes_.texts().size(), 1u) << boxes_;
  const std::string text = boxes_.texts().front();
  // rfind with position 0 can match only at the start of the text, so a result of 0 means that the
  // message begins with these words.
  EXPECT_EQ(text.rfind("There is no refined structure in this project: sucrose.cif, the CIF of the refinement, is not "
                       "in the project folder.",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("SHELXL writes it (Refine > SHELXL-97)"), std::string::npos) << text;
  EXPECT_NE(text.find("refine the structure first"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(project_ / "archive.cif"));

  // Yes: the panel offers the CIFs that are there, and only those.
  boxes_.clear();
  boxes_.answer = 1;
  // The same published CIF under another name: sucrose.cif stays missing, yet there is a file that
  // can act as the primary CIF.
  fs::copy_file(orvex_test::structure_file("sucrose", "cif"), project_ / "refined.cif");
  gui::driver()
      .wait_for("CIF ARCHIVE Control Panel")
      .grab(png("archive_panel_other_primary"))
      .press("&OK")
      .wait_for("Select Secondary CIFs")
      .press("&OK")
      .wait_for("Absolute Configuration")
      .press("&Cancel");
  RUN_CIF_ARCHIVE();
  keep_png("archive_panel_other_primary");
  EXPECT_TRUE(gui::driver().take_errors().empty());
  // The question, and no "Cannot open sucrose.cif": the first CIF there was the primary one.
  EXPECT_EQ(boxes_.texts().size(), 1u) << boxes_;
  ASSERT_TRUE(fs::exists(project_ / "archive.cif"));
  const cif::Document doc = cif::read_file(project_file("archive.cif"));
  EXPECT_NE(doc.blocks.at(0).find_value("_cell_length_c"), nullptr);
}

// After AUTO-START: the crystal data in the instruction file, the solution's atoms in the newer .res, the
// solver's listing, no refinement. Asked and told, the user builds the archive of what the project knows.
TEST_F(CifBuilderJob, AnUnrefinedSolutionGivesAnArchiveOfTheCrystalDataAndTheSolutionsAtoms) {
  fs::remove(project_ / "sucrose.cif");
  // Only crystal data and solution instructions, with no atoms: the atoms have to come from
  // sucrose.res. ZERR gives 2 formula units in the cell, and UNIT lists the cell contents as 24 C,
  // 44 H and 22 O.
  write("sucrose.ins",
        "TITL sucrose\nCELL 0.71073 7.7160 8.6638 10.8118 90 102.982 90\nZERR 2 0.0027 0.0024 0.0037 0 0.009 0\n"
        "LATT -1\nSYMM -X, 1/2+Y, -Z\nSFAC C H O\nUNIT 24 44 22\nTREF  50\nHKLF 4\nEND\n");
  write("shelxs.lst", " the solver's listing\n");
  // The solver's input is made identical to the project's instruction file, so the listing beside
  // it belongs to this structure.
  write("shelxs.ins", read("sucrose.ins"));
  fs::copy_file(orvex_test::structure_file("sucrose", "res"), project_ / "sucrose.res");
  // Files written in quick succession can carry the same time, so the .res is set one second later
  // to make it newer for certain.
  fs::last_write_time(project_ / "sucrose.res",
                      fs::last_write_time(project_ / "sucrose.ins") + std::chrono::seconds(1));
  boxes_.answer = 1;
  gui::driver()
      .wait_for("CIF ARCHIVE Control Panel")
      .press("&OK")
      .wait_for("Select Secondary CIFs")
      .press("&OK")
      .wait_for("Absolute Configuration")
      .press("&OK");
  RUN_CIF_ARCHIVE();
  ASSERT_EQ(boxes_.texts().size(), 1u) << boxes_;
  EXPECT_EQ(boxes_.texts().front().rfind("There is no refined structure in this project", 0), 0u);
  ASSERT_TRUE(fs::exists(project_ / "archive.cif"));
  cif::Document doc = cif::read_file(project_file("archive.cif"));
  cif::Block& b = doc.blocks.at(0);
  EXPECT_EQ(b.name, "sucrose");
  // The number agrees with the cell contents above: 24 + 44 + 22 = 90 atoms for 2 formula units,
  // so 45 in one.
  EXPECT_EQ(b.find_values("_atom_site_label").length(), 45u);  // the published model's atoms, H included
  // The identity and the one SYMM line make two; the negative LATT adds no inversion and 1 no
  // centring.
  EXPECT_EQ(b.find_values("_symmetry_equiv_pos_as_xyz").length(), 2u);
  EXPECT_NE(b.find_values("_geom_bond_distance").length(), 0u);
  EXPECT_EQ(*b.find_value("_exptl_crystal_colour"), "colourless");  // struct.cif's, after the solution's block
  EXPECT_NE(b.find_value("_exptl_crystal_density_diffrn"), nullptr);
  // as_string takes off the CIF quoting, which the raw value still has; without it the prefix
  // would not stand at position 0.
  EXPECT_EQ(cif::as_string(*b.find_value("_computing_structure_solution")).rfind("SHELXS-97 (", 0), 0u);
  // Null means that the item is absent from the block, not merely unknown: no refinement program
  // may be named for an unrefined solution.
  EXPECT_EQ(b.find_value("_computing_structure_refinement"), nullptr);
  // The dictionary installed with the suite, by its own version.
  EXPECT_EQ(*b.find_value("_audit_conform_dict_version"), "2.4.5");
}

TEST_F(CifBuilderJob, CancelInThePanelWritesNothing) {
  // The panel is the first window of the job, so cancelling here must leave neither the target nor
  // the working file temp.cif.
  gui::driver().wait_for("CIF ACTA-C Control Panel").grab(png("actac_panel")).press("&Cancel");
  RUN_CIF_DOC();
  keep_png("actac_panel");
  EXPECT_FALSE(fs::exists(project_ / "cifdoc.cif"));
  EXPECT_FALSE(fs::exists(project_ / "temp.cif"));
}

TEST_F(CifBuilderJob, JournalCifCarriesTheGlobalBlock) {
  gui::driver()
      .wait_for("CIF ACTA-C Control Panel")
      .press("&OK")
      .wait_for("Select Secondary CIFs")
      .press("&OK")
      .wait_for("Absolute Configuration")
      .press("&Cancel");
  RUN_CIF_DOC();
  ASSERT_TRUE(fs::exists(project_ / "cifdoc.cif")) << boxes_;
  const cif::Document doc = cif::read_file(project_file("cifdoc.cif"));
  // The journal CIF has one block more than the structure: the global block with the publication
  // items comes first, so the crystal data is at index 1 here.
  ASSERT_EQ(doc.blocks.size(), 2u);
  EXPECT_EQ(doc.blocks[0].name, "global");
  EXPECT_NE(doc.blocks[0].find_value("_publ_contact_author_name"), nullptr);
  EXPECT_EQ(doc.blocks[1].name, "sucrose");
  EXPECT_EQ(doc.blocks[1].find_value("_exptl_crystal_colour"), nullptr);  // "?" only, and no secondary CIF chosen
}

}  // namespace
}  // namespace orvex
