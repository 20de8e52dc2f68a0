// AUTO-START always ends: the suite's main job headless through the repository's driver script, run after run
// on a twinned P -1 crystal while every core of the machine is kept busy, each run reaching the program's
// closing question within its time. The crystal: the ordered atoms of the published alert structure (P -1),
// its reflections computed and two domains of it summed, the second (30 %) turned by the two-fold axis along
// c*, which makes the E-map fit less well than a single crystal's and so takes the run through both solution
// runs. A run that does not end within its time is stopped and named with the last lines it wrote.
#include "orvex32_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include "computed_data.hpp"
#include "orvex_test/structure_match.hpp"
#include "syskit/process.hpp"

namespace {

using namespace orvex32_test;
namespace match_test = orvex::match_test;

// The element of a published atom by its scattering weight (the atomic number of an ordered site).
const char* element_of(const match_test::Atom& a) {
  const long z = std::lround(a.weight / std::max(a.occupancy, 1e-6));
  return z == 7 ? "N" : z == 8 ? "O" : "C";
}

class AutostartSoak : public Orvex32 {
 protected:
  // The project of the twinned crystal: its .ins (cell, Z, contents), .hkl and the sheet's crystal data.
  fs::path twinned_project() {
    const match_test::Structure alert = match_test::read_res(orvex_test::structure_file("alert", "res"));
    computed_data::Model model;
    model.title = "twin";
    model.group = "P -1";
    model.cell =
        xtalmath::UnitCell(alert.cell[0], alert.cell[1], alert.cell[2], alert.cell[3], alert.cell[4], alert.cell[5]);
    std::map<std::string, int> count;
    for (const match_test::Atom& a : alert.atoms) {
      if (a.part > 1) continue;  // one of the alternatives of a disordered site
      model.atoms.push_back({a.name, element_of(a), {a.x[0], a.x[1], a.x[2]}, 0.03});
      count[element_of(a)] += 2;
    }
    computed_data::DataOptions options;
    options.d_min = 0.8;
    options.indices = computed_data::Indices::full_sphere;
    options.noise = computed_data::Noise::counting;
    options.mean_isigma = 15;
    options.seed = 11;
    computed_data::Data data = computed_data::compute(model, options);
    std::map<std::tuple<int, int, int>, double> single;
    for (const computed_data::Reflection& r : data.reflections) single[{r.h, r.k, r.l}] = r.intensity;
    constexpr double second_domain = 0.3;
    for (computed_data::Reflection& r : data.reflections)
      if (const auto turned = single.find({-r.h, -r.k, r.l}); turned != single.end())
        r.intensity = (1 - second_domain) * r.intensity + second_domain * turned->second;

    const fs::path folder = root_ / "twin";
    fs::create_directories(folder);
    computed_data::write_hkl(folder / "twin.hkl", data);
    std::ostringstream ins, formula;
    ins << "TITL twin\nCELL 0.71073";
    for (const double v : model.cell.parameters()) ins << ' ' << v;
    ins << "\nZERR 2 0.001 0.001 0.001 0.01 0.01 0.01\nLATT -1\nSFAC";
    for (const auto& [element, n] : count) ins << ' ' << element;
    ins << "\nUNIT";
    for (const auto& [element, n] : count) {
      ins << ' ' << n;
      formula << element << n / 2 << ' ';
    }
    ins << "\nHKLF 4\nEND\n";
    write(folder / "twin.ins", ins.str());
    write(folder / "struct.cif", "data_twin\n_chemical_formula_sum '" + formula.str() +
                                     "'\n_exptl_crystal_colour colourless\n_exptl_crystal_description block\n"
                                     "_exptl_crystal_size_max 0.30\n_exptl_crystal_size_mid 0.20\n"
                                     "_exptl_crystal_size_min 0.10\n");
    return folder;
  }
};

TEST_F(AutostartSoak, EveryRunOnATwinnedCrystalOfABusyMachineReachesItsClosingQuestion) {
  const fs::path source = twinned_project();
  set("ORVEX_DRIVER_SCRIPT", (fs::path(ORVEX_TEST_DIR) / ".." / "examples" / "autostart.driver").string());
  set("DISPLAY", std::nullopt);
  set("WAYLAND_DISPLAY", std::nullopt);

  // Every core busy with a plain loop, as other work would keep it, while the runs go on (each loop is
  // stopped and joined however the test ends).
  std::vector<std::jthread> load;
  for (unsigned k = 0; k < std::max(2u, std::thread::hardware_concurrency()); ++k)
    load.emplace_back([](const std::stop_token& stop) {
      volatile unsigned long spin = 0;
      while (!stop.stop_requested()) spin = spin + 1;
    });

  constexpr int runs = 12;
  // A run takes seconds on a busy machine; one that has not ended after this waits for nothing that comes.
  constexpr auto limit = std::chrono::seconds(120);
  int ended = 0;
  for (int run = 1; run <= runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const fs::path folder = root_ / ("run" + std::to_string(run));
    fs::create_directories(folder);
    for (const char* file : {"twin.ins", "twin.hkl", "struct.cif"}) fs::copy_file(source / file, folder / file);
    syskit::Command command(ORVEX32_PROGRAM, {(folder / "twin.ins").string()});
    command.working_folder = root_;
    command.output_file = folder / "output.txt";
    command.error_to_output = true;
    syskit::Process process = syskit::start_process(command);
    const auto until = std::chrono::steady_clock::now() + limit;
    std::optional<syskit::ExitStatus> status;
    while (!(status = process.poll()) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!status) {
      process.kill(SIGKILL);
      process.wait();
    }
    const std::string output = read_file(folder / "output.txt");
    const std::string tail = output.substr(output.size() > 2000 ? output.size() - 2000 : 0);
    ASSERT_TRUE(status.has_value()) << "still running after " << limit.count() << " s; its last lines:\n" << tail;
    EXPECT_EQ(status->code, 0) << tail;
    EXPECT_NE(output.find("Do you really wish to quit Orvex ?"), std::string::npos) << tail;
    EXPECT_NE(read_file(folder / "orvex.log").find("--->>> AUTO-START result: " + (folder / "twin.res").string()),
              std::string::npos);
    ended += status->code == 0 ? 1 : 0;
  }
  load.clear();
  RecordProperty("runs_ended", ended);
  EXPECT_EQ(ended, runs);
}

}  // namespace
