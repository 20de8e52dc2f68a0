// The tangent stage of wkob92 on p21c: the published reflections normalised and their triplets formed
// once; each iteration runs the default 100 random trials, refined in parallel, scored and ranked into
// list 16.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <array>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "bench_data.hpp"
#include "wkob92/data.hpp"
#include "wkob92/invariants.hpp"
#include "wkob92/job.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/normal.hpp"
#include "wkob92/tangen.hpp"

namespace {

struct Prepared {
  std::filesystem::path folder;
  wkob92::PhasingProblem problem;
  wkob92::TangentSettings settings;
};

const Prepared& p21c() {
  static const std::unique_ptr<Prepared> prepared = [] {
    auto p = std::make_unique<Prepared>();
    std::string pattern = (std::filesystem::temp_directory_path() / "wkob92_phase_XXXXXX").string();
    p->folder = mkdtemp(pattern.data());
    std::ostringstream job;
    job << "%structure p21c\n%data\ncell 10.5086 20.9035 20.5072 90 94.13 90\nspacegroup p 21/c\n"
        << "content c 136 h 96 o 16 f 144 al 4 ga 4\nreflections "
        << orvex::bench::structure_file("p21c", "hkl").string()
        << "\nformat (3i4,2f8.2)\nfosq\n%normal\n%invariants\n%end\n";
    std::istringstream in(job.str());
    std::ostringstream listing;
    wkob92::Run run(in, listing, p->folder);
    run.form_dat = std::filesystem::path(ORVEX_DATA_DIR) / "form.dat";
    run.install(wkob92::cmd_data, wkob92::DATAKOB);
    run.install(wkob92::cmd_normal, wkob92::NORMAL);
    run.install(wkob92::cmd_invariants, wkob92::INVAR);
    run.KOB92();
    wkob92::StructureFile file;
    std::string reason, title;
    file.open(p->folder / "p21c.bin", reason);
    file.set_up(title, false);
    const wkob92::ReflectionList list7 = wkob92::read_reflections(file);
    const wkob92::RelationshipList list8 = wkob92::SFLXX(file, 8);
    const wkob92::RelationshipList list9 = wkob92::SFLXX(file, 9);
    const int n = std::min({list7.header.largest_e_count, list8.p[1], 500});
    p->problem = wkob92::problem_from_lists(list7, list8, &list9, n, true);
    p->settings.random_mode = true;
    p->settings.random_phases = n / 2;
    p->settings.cfom_limit = 2.0f;
    for (int i = 1; i <= n; ++i) {
      wkob92::TangentReflection& r = p->problem.reflections[static_cast<std::size_t>(i - 1)];
      r.start_code = i <= n / 2 ? -1 : -100;
      r.z = i <= n / 2 ? -1.0f : 0.0f;
    }
    return p;
  }();
  return *prepared;
}

void BM_PhaseP21c(benchmark::State& state) {
  const Prepared& p = p21c();
  wkob92::StructureFile file;
  std::string reason, title;
  file.open(p.folder / "p21c.bin", reason);
  file.set_up(title, false);
  for (auto _ : state) {
    wkob92::TangentSettings settings = p.settings;
    settings.threads = static_cast<int>(state.range(0));
    std::ostringstream out;
    const wkob92::TangentOutcome outcome = wkob92::TANGEN(out, file, p.problem, settings, {});
    benchmark::DoNotOptimize(outcome.cfom_by_rank.data());
  }
  state.counters["relationships"] = static_cast<double>(p.problem.relations.size());
  state.counters["reflections"] = p.problem.size();
}
BENCHMARK(BM_PhaseP21c)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
