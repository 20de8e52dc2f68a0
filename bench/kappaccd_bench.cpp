// The KappaCCD import of a million reflections (sucrose's, repeated with other batch numbers), beside a
// plain read of the same file: the import should cost about what the disk does, not a toolbox call per
// item and row.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "bench_data.hpp"
#include "import_files.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/kappaccd_import.hpp"

namespace {

namespace fs = std::filesystem;

// Writes a CIF of a million reflections to a temporary folder and times two ways of going through
// it: a plain buffered read and the KappaCCD import. The file is made on the first call, which
// both benchmarks place before their timed loops. Both report bytes from the same file size, so
// their rates compare directly.
const fs::path& import_cif() {
  static const fs::path file = [] {
    const fs::path folder = fs::temp_directory_path() / "orvex-kappaccd-bench";
    fs::create_directories(folder);
    auto source = import_files::read_source(orvex::bench::structure_file("sucrose", "cif"),
                                            orvex::bench::structure_file("sucrose", "hkl"), 0);
    // A separate copy is needed because the loop below appends to source.reflections, and growing
    // that vector would invalidate iterators into it.
    const auto one = source.reflections;
    for (int copy = 1; source.reflections.size() < 1'000'000; ++copy)
      for (auto r : one) {
        // Cuts the last copy short so that the total stops at exactly a million.
        if (source.reflections.size() == 1'000'000) break;
        // The shift grows with the copy: batch 3 becomes 103 in the first and 203 in the second.
        r.batch += 100 * copy;
        source.reflections.push_back(r);
      }
    std::ofstream out(folder / "import.cif");
    import_files::write_kappaccd_cif(source, {}, out);
    return folder / "import.cif";
  }();
  return file;
}

void BM_ReadTheFile(benchmark::State& state) {
  const fs::path& file = import_cif();
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    std::size_t bytes = 0;
    // The last block is usually short, which makes read fail although bytes arrived; gcount still
    // adds them. The next read on the failed stream yields zero and ends the loop.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
      bytes += static_cast<std::size_t>(in.gcount());
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
}
BENCHMARK(BM_ReadTheFile)->Unit(benchmark::kMillisecond);

void BM_KappaccdImportMillion(benchmark::State& state) {
  const fs::path& file = import_cif();
  const fs::path folder = file.parent_path();
  const orvex::KappaccdFiles files{file, folder / "import_hkl.unimerge", folder / "import.hkl", folder / "dreduc.cif",
                                   folder};
  long reflections = 0;
  for (auto _ : state) {
    // Clears the global model so that a pass does not start from what the previous one left there;
    // the reset is part of the measured time.
    orvex::STRUCTURE_MODEL.reset();
    const auto result = orvex::import_kappaccd(files, "bench", {});
    if (result.outcome != orvex::KappaccdOutcome::finished) state.SkipWithError(result.error.c_str());
    reflections = result.reflections;
  }
  state.counters["reflections"] = static_cast<double>(reflections);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
}
BENCHMARK(BM_KappaccdImportMillion)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
