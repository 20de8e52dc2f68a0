// Runs the integrated solution program on a structure folder, as Solve > SHELXS-97 does without its
// windows: reads shelxs.ins and the reflection file there, writes shelxs.lst and name.res.
//   run_solver folder name [threads] [reflection-file]
// The job output window's lines go to standard output; the phases' wall-clock times to standard error,
// and the processor time of the thread that ran the phases: the part of the run that other threads did
// not share, whatever else the machine runs meanwhile.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "orvex/solve/solver.hpp"
#include "orvex/solve/state.hpp"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::cerr << "usage: run_solver folder name [threads] [reflection-file]\n";
    return 2;
  }
  try {
    orvex::SolverJobControl job;
    orvex::SolverHost host;
    host.folder = argv[1];
    host.structure_name = argv[2];
    host.reflection_file = argc == 5 ? std::filesystem::path(argv[4]) : host.folder / (std::string(argv[2]) + ".hkl");
    host.job = &job;
    host.threads = argc >= 4 ? static_cast<unsigned>(std::atoi(argv[3])) : 0;
    host.window = [](std::string_view line) { std::cout << line << '\n'; };
    host.info_box = [](const std::string& text) { std::cout << "[box] " << text << '\n'; };
    orvex::SolverState st(std::move(host));
    orvex::run_shelxs(st, {});
    static const char* names[] = {"SX2A", "SX2B", "SX2C", "SX2D", "SX2E", "SX2F", "SX2G", "SX2H", "SX2I", "SX2J"};
    for (std::size_t i = 0; i < st.phase_wall.size(); ++i)
      if (st.phase_wall[i] > 0) std::fprintf(stderr, "%s %.3f s\n", names[i], st.phase_wall[i]);
    timespec own{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own) == 0)
      std::fprintf(stderr, "main thread %.3f s CPU\n", static_cast<double>(own.tv_sec) + 1e-9 * own.tv_nsec);
  } catch (const std::exception& e) {
    std::cerr << "run_solver: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
