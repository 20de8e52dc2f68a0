// Test program in place of the refinement program, which the suite drives but does not contain. Started
// as "shelxl name reflections [SILENT]" it records its working folder and arguments in shelxl-args.txt
// (one per line as "<length>:<text>"), reads name.ins and the reflection file ("standard": name.hkl) and
// writes name.lst, name.res and name.fcf in the refinement program's layout: the listing with the
// cycles' wR2 and GooF lines and the final R1, the result with its REM lines of the figures.
// ORVEX_STANDIN_PAUSE (seconds) makes it stop half-way, after part of the listing and the result are
// written, as a long refinement would be found when cancelled; ORVEX_STANDIN_R1 sets the R1 it reports.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string read_text(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void record(int argc, char** argv) {
  char folder[4096];
  if (!::getcwd(folder, sizeof folder)) folder[0] = '\0';
  std::ofstream out("shelxl-args.txt", std::ios::binary);
  const std::string cwd(folder);
  out << cwd.size() << ':' << cwd << '\n';
  for (int i = 1; i < argc; ++i) {
    const std::string arg(argv[i]);
    out << arg.size() << ':' << arg << '\n';
  }
}

std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  record(argc, argv);
  if (argc < 3) return 2;
  const std::string name = argv[1];
  const std::string reflections = std::string(argv[2]) == "standard" ? name + ".hkl" : argv[2];

  bool ok = false;
  const std::string ins = read_text(name + ".ins", ok);
  std::ofstream lst(name + ".lst", std::ios::binary);
  lst << "    +  Copyright(C) stand-in refinement for the tests of the front end\n\n";
  if (!ok) {
    lst << " ** CANNOT OPEN FILE " << name << ".ins **\n";
    return 1;
  }
  bool hkl_ok = false;
  const std::string hkl = read_text(reflections, hkl_ok);
  if (!hkl_ok) {
    lst << " ** CANNOT OPEN FILE " << reflections << " **\n";
    return 1;
  }

  // The echo of the instructions up to HKLF, as the listing starts.
  std::vector<std::string> cards;
  std::istringstream ins_lines(ins);
  for (std::string line; std::getline(ins_lines, line);) {
    cards.push_back(line);
    lst << " " << line << '\n';
    if (line.rfind("HKLF", 0) == 0) break;
  }
  int data = 0;
  std::istringstream hkl_lines(hkl);
  std::vector<std::string> records;
  for (std::string line; std::getline(hkl_lines, line);) {
    int h = 0, k = 0, l = 0;
    if (line.size() < 12 || std::sscanf(line.c_str(), "%4d%4d%4d", &h, &k, &l) != 3) continue;
    if (h == 0 && k == 0 && l == 0) break;
    ++data;
    records.push_back(line);
  }
  const int parameters = 212;
  lst << "\n " << data << " Reflections read, of which 0 rejected\n\n";
  for (int cycle = 1; cycle <= 3; ++cycle) {
    char text[200];
    std::snprintf(text, sizeof text, " wR2 =  %6.4f before cycle %2d for %6d data and %5d / %5d parameters\n",
                  0.0900 - 0.0100 * cycle, cycle, data, parameters, parameters);
    lst << text;
    std::snprintf(text, sizeof text,
                  " GooF = S =     %6.3f;     Restrained GooF =      %6.3f for      1 restraints\n\n",
                  1.300 - 0.100 * cycle, 1.300 - 0.100 * cycle);
    lst << text;
  }
  lst.flush();

  const std::string pause = env_or("ORVEX_STANDIN_PAUSE", "");
  if (!pause.empty()) {
    // Part of a result, as a run stopped half-way leaves it.
    std::ofstream partial(name + ".res", std::ios::binary);
    partial << "TITL half-written\n";
    partial.flush();
    std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(pause.c_str())));
  }

  const double r1 = std::atof(env_or("ORVEX_STANDIN_R1", "0.0339").c_str());
  const double wr2 = 0.0600, goof = 1.064;
  char text[240];
  lst << " Final Structure Factor Calculation for  " << name << "\n\n";
  std::snprintf(text, sizeof text, " wR2 =  %6.4f before cycle  4 for %6d data and     0 / %5d parameters\n", wr2, data,
                parameters);
  lst << text;
  std::snprintf(text, sizeof text, " GooF = S =     %6.3f;     Restrained GooF =      %6.3f for      1 restraints\n",
                goof, goof);
  lst << text;
  std::snprintf(text, sizeof text, " R1 =  %6.4f for  %6d Fo > 4sig(Fo)  and  %6.4f for all  %6d data\n", r1, data,
                r1 + 0.0005, data);
  lst << text;
  lst << "\n + Stand-in refinement finished\n";
  lst.close();

  std::ofstream res(name + ".res", std::ios::binary);
  for (const std::string& card : cards) res << card << '\n';
  res << "\nREM  " << name << ".res\n";
  std::snprintf(text, sizeof text, "REM wR2 = %6.4f, GooF = S = %6.3f, Restrained GooF = %6.3f for all data\n", wr2,
                goof, goof);
  res << text;
  std::snprintf(text, sizeof text, "REM R1 = %6.4f for %6d Fo > 4sig(Fo) and %6.4f for all %6d data\n", r1, data,
                r1 + 0.0005, data);
  res << text;
  res << "REM " << parameters << " parameters refined using 1 restraints\n\nEND\n";
  res.close();

  std::ofstream fcf(name + ".fcf", std::ios::binary);
  fcf << "data_" << name << "\n_shelx_refln_list_code          4\n\nloop_\n _refln_index_h\n _refln_index_k\n"
      << " _refln_index_l\n _refln_F_squared_calc\n _refln_F_squared_meas\n _refln_F_squared_sigma\n"
      << " _refln_observed_status\n";
  for (const std::string& line : records) {
    int h = 0, k = 0, l = 0;
    double fo = 0, sigma = 0;
    std::sscanf(line.c_str(), "%4d%4d%4d%8lf%8lf", &h, &k, &l, &fo, &sigma);
    std::snprintf(text, sizeof text, "%4d %4d %4d %11.2f %11.2f %10.2f o\n", h, k, l, fo, fo, sigma);
    fcf << text;
  }
  return 0;
}
