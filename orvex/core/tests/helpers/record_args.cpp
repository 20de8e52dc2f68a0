// Test program: writes its working folder and its arguments to "record.txt" in the working folder,
// one per line as "<length>:<text>", and exits with the number of arguments.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  char folder[4096];
  if (!::getcwd(folder, sizeof folder)) return 255;
  {
    std::ofstream out("record.txt.part", std::ios::binary);
    const std::string cwd(folder);
    out << cwd.size() << ':' << cwd << '\n';
    for (int i = 1; i < argc; ++i) {
      const std::string arg(argv[i]);
      out << arg.size() << ':' << arg << '\n';
    }
  }
  // Renamed into place so that a test polling for the file never reads half of it.
  std::rename("record.txt.part", "record.txt");
  return argc - 1;
}
