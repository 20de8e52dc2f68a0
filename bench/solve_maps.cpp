// The solver's map phase on sucrose: an E-map on the automatic grid from the structure factors
// of the published atoms (d > 0.8 A), with its peak search; and the peak-list optimisation of
// that model against its E values.
#include "bench_data.hpp"
#include "orvex/solve/map_phases.hpp"
#include "orvex/solve/phases.hpp"
#include "orvex/solve/state.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds a solver state by hand up to the point where the map phase can start, so that the two
// benchmarks time that phase alone. The atoms read from the result file serve twice: their number
// sets the peaks asked for, and their calculated structure factors fill the two scratch files that
// the map and the peak optimisation work from. The state is prepared in a fixed order:
// instructions first, then map settings and grid, then the scratch files. One benchmark repeats
// the map on one state, the other runs it once and repeats the optimisation from a saved copy of
// its result.
struct Atom {
  double z, x[3];
};

// The crystal-data cards for shelxs.ins, and the non-hydrogen atoms (SFAC C H O) of the model.
std::string read_res(const fs::path& res, std::vector<Atom>& atoms) {
  // A file that cannot be opened gives no lines, hence no atoms and only the closing cards; the
  // benchmarks check that it exists before they come here.
  std::ifstream in(res);
  std::string out, line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (const char* k : {"TITL", "CELL", "ZERR", "LATT", "SYMM", "SFAC", "UNIT"})
      if (line.rfind(k, 0) == 0) out += line + "\n";
    if (line.rfind("HKLF", 0) == 0) break;
    // Continuation lines start with a blank, so the further displacement parameters of an atom are
    // not taken for an atom.
    if (line.empty() || line[0] == ' ') continue;
    std::istringstream f(line);
    std::string label;
    int type = 0;
    Atom a{};
    // An atom line is a label, a scattering type and three coordinates. Types 1 and 3 are C and O;
    // type 2, hydrogen, drops out here. The labels listed are cards whose numbers could parse the
    // same way.
    if (f >> label >> type >> a.x[0] >> a.x[1] >> a.x[2] && (type == 1 || type == 3) && label != "FVAR" &&
        label != "UNIT" && label != "SFAC" && label != "CELL" && label != "ZERR" && label != "WGHT" &&
        label != "LATT") {
      a.z = type == 1 ? 6 : 8;
      atoms.push_back(a);
    }
  }
  return out + "TREF\nHKLF 4\nEND\n";
}

// Owns the scratch folder and the solver state for one benchmark, and removes the folder at the
// end.
class SucroseMap {
 public:
  SucroseMap() {
    folder_ = fs::temp_directory_path() / ("orvex-bench-maps-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    std::vector<Atom> atoms;
    // This call also fills atoms, which the settings below need. The temporary stream closes at
    // the end of the statement, so the file is complete before open_instructions reads it.
    std::ofstream(folder_ / "shelxs.ins") << read_res(orvex::bench::structure_file("sucrose", "res"), atoms);
    orvex::SolverHost host;
    host.folder = folder_;
    host.structure_name = "sucrose";
    host.job = &job_;
    st_ = std::make_unique<orvex::SolverState>(std::move(host));
    orvex::SolverState& st = *st_;
    orvex::ZERO_SXS97(st);
    st.text.line_end = ' ';
    st.ctl.time_limit = 9999999.0;
    st.ctl.instruction_unit() = 31;
    st.ctl.scratch_unit_d() = 32;
    st.ctl.reflection_unit() = 3;
    st.ctl.scratch_unit_a() = 4;
    st.ctl.result_unit() = 7;
    st.ctl.scratch_unit_b() = 8;
    st.ctl.scratch_unit_c() = 9;
    st.ctl.listing_unit() = 10;
    orvex::SXNM_S97(st);
    st.open_instructions(folder_ / "shelxs.ins");
    orvex::SX2A(st);
    st.fmap.fmap_code = 5.0f;
    st.fmap.fmap_axis = 0.0f;
    st.fmap.plan_npeaks = static_cast<float>(atoms.size());
    // From sin(theta) = wavelength / 2d with d = 0.8 A: a wavelength of 0.71073 gives 0.4442
    // squared, about 0.197. The wavelength must already be in the state, so this follows the calls
    // on the instructions.
    st.limits.max_sin2 = static_cast<float>(std::pow(st.cellsym.wavelength / 1.6, 2));
    orvex::choose_map_grid(st);
    write_files(atoms);
  }
  ~SucroseMap() { fs::remove_all(folder_); }
  orvex::SolverState& state() { return *st_; }

 private:
  // E-map coefficients (one per class of P2(1) equivalents) on unit 32 and E values on unit 8.
  void write_files(const std::vector<Atom>& atoms) {
    const double a = 7.7160, b = 8.6638, c = 10.8118, beta = 102.982 * 3.14159265358979 / 180;
    const double as = 1 / (a * std::sin(beta)), bs = 1 / b, cs = 1 / (c * std::sin(beta));
    std::vector<float> coef, evals;
    // Gathers triples into records of 4096 floats. 1365 triples make 4095, so a full record ends
    // with one zero and no triple is split between records. The last call writes whatever is left,
    // padded with zeros.
    const auto put = [](orvex::ScratchFile& f, std::vector<float>& rec, std::array<float, 3> t, bool last) {
      rec.insert(rec.end(), t.begin(), t.end());
      if (rec.size() >= 4095 || last) {
        rec.resize(4096, 0.0f);
        f.write(rec);
        rec.clear();
      }
    };
    // The box encloses the 0.8 A sphere: a, b and c divided by 0.8 give 9.6, 10.8 and 13.5.
    for (int l = -14; l <= 14; ++l)
      for (int k = 0; k <= 11; ++k)
        for (int h = -10; h <= 10; ++h) {
          // One of each class: (h k l) and (-h k -l) are equivalent, Friedel pairs share a class.
          if (l < 0 || (l == 0 && h < 0) || (h == 0 && k == 0 && l == 0)) continue;
          // q is 1/d squared in the monoclinic cell, with beta* = 180 - beta; (1 0 0) gives
          // 0.0177, or d = 7.52 A.
          const double q = h * h * as * as + k * k * bs * bs + l * l * cs * cs +
                           2 * h * l * as * cs * std::cos(3.14159265358979 - beta);
          if (q > 1 / 0.64) continue;
          double A = 0, B = 0, sum = 0;
          for (const Atom& at : atoms) {
            const double f = at.z * std::exp(-2.5 * q / 4);
            // Two molecules per cell, hence the factor 2; the root of this sum scales the
            // amplitude to E below.
            sum += 2 * f * f;
            const double p1 = 6.283185307179586 * (h * at.x[0] + k * at.x[1] + l * at.x[2]);
            // The second molecule is at -x, y + 1/2, -z.
            const double p2 = 6.283185307179586 * (-h * at.x[0] + k * (at.x[1] + 0.5) - l * at.x[2]);
            A += f * (std::cos(p1) + std::cos(p2));
            B += f * (std::sin(p1) + std::sin(p2));
          }
          // Packs the index into one number: (-3 2 5) becomes 200397. The largest values here stay
          // far below 2^24, so a float holds them exactly.
          const float p = static_cast<float>(h + 200.0 * k + 40000.0 * l);
          put(st_->scratch_d, coef, {p, static_cast<float>(A), static_cast<float>(B)}, false);
          put(st_->scratch_b, evals, {p, static_cast<float>(std::min(std::sqrt((A * A + B * B) / sum), 9.9)), 1.0f},
              false);
        }
    // Index 0 closes each file; it cannot be a reflection, since (0 0 0) is left out above.
    put(st_->scratch_d, coef, {0, 0, 0}, true);
    put(st_->scratch_b, evals, {0, 0, 0}, true);
    st_->scratch_d.rewind();
    st_->scratch_b.rewind();
  }

  fs::path folder_;
  // Declared before st_, which holds a pointer to it, so that it is destroyed after the state.
  orvex::SolverJobControl job_;
  std::unique_ptr<orvex::SolverState> st_;
};

void BM_EMapAndPeakSearchSucrose(benchmark::State& state) {
  if (!fs::exists(orvex::bench::structure_file("sucrose", "res"))) {
    state.SkipWithError("sucrose.res not found; set ORVEX_TESTDATA_DIR");
    return;
  }
  SucroseMap map;
  for (auto _ : state) orvex::SX2G(map.state());
  state.counters["peaks"] =
      static_cast<double>((map.state().ctl.method_switch() - map.state().ctl.list_pointer(6)) / 8);
}
BENCHMARK(BM_EMapAndPeakSearchSucrose)->Unit(benchmark::kMillisecond);

void BM_PeakListOptimisationSucrose(benchmark::State& state) {
  if (!fs::exists(orvex::bench::structure_file("sucrose", "res"))) {
    state.SkipWithError("sucrose.res not found; set ORVEX_TESTDATA_DIR");
    return;
  }
  SucroseMap map;
  orvex::SolverState& st = map.state();
  orvex::SX2G(st);
  // A copy of the whole data array after the map, put back outside the timing so that each pass
  // starts from the same peak list.
  std::vector<float> list(st.data.all().begin(), st.data.all().end());
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(list.begin(), list.end(), st.data.all().begin());
    st.fmap.fmap_code = 8.0f;
    state.ResumeTiming();
    orvex::optimise_peak_list(st);
  }
}
BENCHMARK(BM_PeakListOptimisationSucrose)->Unit(benchmark::kMillisecond);

}  // namespace
