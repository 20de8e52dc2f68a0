// Test program in place of wkob92 for the runs whose solution the program cannot find yet: it records its
// working folder and arguments in "wkob92-args.txt" (one a line), reads the command file kob92.ins of its
// working folder and writes the results file that the file's "shelx" directive names, as a solution run
// does. The solution is the SHELX file that ORVEX_KOB92_SOLUTION names. Without a command file, a "shelx"
// directive or a solution it writes nothing and ends with status 1.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  char folder[4096];
  if (!::getcwd(folder, sizeof folder)) folder[0] = '\0';
  {
    std::ofstream record("wkob92-args.txt.part", std::ios::binary);
    record << folder << '\n';
    for (int i = 1; i < argc; ++i) record << argv[i] << '\n';
  }
  std::rename("wkob92-args.txt.part", "wkob92-args.txt");

  std::ifstream commands("kob92.ins");
  std::string line, results;
  while (std::getline(commands, line)) {
    std::istringstream words(line);
    std::string word;
    if (words >> word && word == "shelx") words >> results;
  }
  const char* solution = std::getenv("ORVEX_KOB92_SOLUTION");
  if (results.empty() || solution == nullptr) return 1;
  std::ifstream in(solution, std::ios::binary);
  if (!in) return 1;
  std::ofstream out(results + ".part", std::ios::binary);
  out << in.rdbuf();
  out.close();
  return std::rename((results + ".part").c_str(), results.c_str()) == 0 ? 0 : 1;
}
