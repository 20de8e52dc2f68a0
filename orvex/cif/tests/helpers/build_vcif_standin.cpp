// Test program in place of the outside CIF syntax checker. Started under the name "vcifs" (the silent
// form) or "vcif" (the interactive one) through a link, it records its working folder and arguments in
// <name>-args.txt (one per line as "<length>:<text>"). The silent form then leaves in vcif.out of its
// working folder, as the checker does, the number of syntax errors of the file named by its argument:
// here the number of lines holding the marker "@syntax-error@", or -1 when there is no such file.
#include <unistd.h>

#include <fstream>
#include <string>

int main(int argc, char** argv) {
  std::string program(argv[0]);
  program = program.substr(program.find_last_of('/') + 1);
  char folder[4096];
  if (!::getcwd(folder, sizeof folder)) folder[0] = '\0';
  {
    std::ofstream out(program + "-args.txt", std::ios::binary | std::ios::app);
    const std::string cwd(folder);
    out << cwd.size() << ':' << cwd << '\n';
    for (int i = 1; i < argc; ++i) {
      const std::string arg(argv[i]);
      out << arg.size() << ':' << arg << '\n';
    }
  }
  if (program != "vcifs" || argc < 2) return 0;
  std::ifstream in(argv[1], std::ios::binary);
  long count = -1;
  if (in) {
    count = 0;
    for (std::string line; std::getline(in, line);)
      if (line.find("@syntax-error@") != std::string::npos) ++count;
  }
  std::ofstream("vcif.out") << count << '\n';
  return 0;
}
