// Test frame for the solver's driver, instruction reader and run-time routines: a scratch
// structure folder, a state whose host records what the run shows, and helpers to read files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "orvex/solve/phases.hpp"
#include "orvex/solve/solver.hpp"
#include "orvex/solve/state.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex::core_test {

namespace fs = std::filesystem;

using orvex_test::read_file;

inline void write_text(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) lines.push_back(l);
  return lines;
}

inline bool contains_line(const std::vector<std::string>& lines, const std::string& wanted) {
  for (const auto& l : lines)
    if (l == wanted) return true;
  return false;
}

// Crystal data of the published structures, each with the .res it came from.
inline fs::path testdata(const std::string& name, const std::string& ext) {
  return orvex_test::structure_file(name, ext.substr(ext.find('.') + 1));
}

// shelxs.ins from a SHELXL result file: its crystal-data cards, then TREF and HKLF 4.
inline std::string ins_from_res(const fs::path& res) {
  std::istringstream in(read_file(res));
  std::string out, line;
  static const char* keep[] = {"TITL", "CELL", "ZERR", "LATT", "SYMM", "SFAC", "UNIT"};
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (const char* k : keep)
      if (line.rfind(k, 0) == 0) out += line + "\n";
  }
  return out + "TREF\nHKLF 4\nEND\n";
}

// A structure folder of its own per test, removed afterwards.
class SolverFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch.emplace("orvex-solve-core");
    folder = scratch->path();
    make_state("test");
  }
  void TearDown() override {
    st.reset();
    scratch.reset();
  }

  void make_state(const std::string& structure_name) {
    SolverHost h;
    h.folder = folder;
    h.structure_name = structure_name;
    h.reflection_file = folder / "test.hkl";
    h.job = &job;
    h.window = [this](std::string_view l) { window.emplace_back(l); };
    h.info_box = [this](const std::string& t) { boxes.push_back(t); };
    h.clock = [this]() { return clock_now; };
    h.date_text = []() { return std::string("Sat Dec 12 19:13:05 2026"); };
    // The suite runs many solver tests side by side; the threaded trials have their own test.
    h.threads = 1;
    st = std::make_unique<SolverState>(std::move(h));
  }

  void write_ins(const std::string& text) { write_text(folder / "shelxs.ins", text); }

  // A Patterson run on a published structure: its crystal data with PATT instead of TREF, and its
  // reflections; measured at `wavelength` (the CELL card's) where one is given, so that only the
  // reflections that wavelength reaches are used.
  void run_patterson(const std::string& name, const std::string& wavelength = {}) {
    std::string ins = ins_from_res(testdata(name, ".res"));
    ins.replace(ins.find("TREF\n"), 4, "PATT");
    if (!wavelength.empty()) {
      const std::size_t at = ins.find("CELL") + 4, from = ins.find_first_not_of(' ', at);
      ins.replace(from, ins.find(' ', from) - from, wavelength);
    }
    write_ins(ins);
    fs::copy_file(testdata(name, ".hkl"), folder / "test.hkl", fs::copy_options::overwrite_existing);
    run_shelxs(*st, {});
  }

  // The driver's preparation for phase 1: cleared storage, units, job name, the instruction file
  // and the listing opened.
  void prepare_run() {
    ZERO_SXS97(*st);
    SolverControl& c = st->ctl;
    st->text.line_end = ' ';
    c.time_limit = 9999999.0;
    c.assign_run_units();
    SXNM_S97(*st);
    st->open_instructions(folder / "shelxs.ins");
    st->open_listing(folder / "shelxs.lst");
  }

  // The driver's preparation, then phase 1 alone. Returns false when the run ended (an error,
  // through SXER_S97).
  bool run_phase1(const std::string& ins) {
    write_ins(ins);
    prepare_run();
    st->open_result(folder / (st->text.job_name + ".res"));
    bool ok = true;
    try {
      SX2A(*st);
    } catch (const SolverRunEnded&) {
      ok = false;
    }
    st->close_listing();
    st->close_result();
    return ok;
  }

  // Phases 1 to 4 (instructions, reflections, normalisation, phase relations) on a published
  // structure's crystal data and reflections, with `tref` in place of its plain TREF card when
  // given; the listing and result file stay open for the phases after.
  void run_to_relations(const std::string& name, const std::string& tref = "") {
    std::string ins = ins_from_res(testdata(name, ".res"));
    if (!tref.empty()) ins.replace(ins.find("TREF\n"), 4, tref);
    write_ins(ins);
    fs::copy_file(testdata(name, ".hkl"), folder / "test.hkl");
    prepare_run();
    st->open_result(folder / "test.res");
    SX2A(*st);
    st->close_instructions();
    st->open_reflections(folder / "test.hkl");
    SX2B(*st);
    st->close_reflections();
    SX2C(*st);
    SX2D(*st);
  }

  std::vector<std::string> listing() const { return lines_of(read_file(folder / "shelxs.lst")); }

  std::optional<orvex_test::TempFolder> scratch;
  fs::path folder;
  SolverJobControl job;
  std::unique_ptr<SolverState> st;
  std::vector<std::string> window;
  std::vector<std::string> boxes;
  double clock_now = 100.0;
};

}  // namespace orvex::core_test
