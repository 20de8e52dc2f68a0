// Test program in place of the outside programs whose start files the suite writes (PARST, CALC-OH,
// CAMERON, CRYSTALS, DIRDIF, Mogul, the TLS programs), which the suite drives but does not contain. It
// records its working folder and arguments in "<name>-args.txt" (name: the file name it was started as;
// one entry per line as "<length>:<text>"), then does what the front end relies on of that program:
// parst97 writes parst.lst from parst.ins, mogul writes the output file its script names.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Written beside and renamed into place, so that a test polling for the file never reads half of it.
void write_text(const std::string& path, const std::string& text) {
  {
    std::ofstream out(path + ".part", std::ios::binary);
    out << text;
  }
  std::rename((path + ".part").c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = argv[0];
  if (const auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
  char folder[4096];
  if (!::getcwd(folder, sizeof folder)) return 255;
  std::ostringstream record;
  const std::string cwd(folder);
  record << cwd.size() << ':' << cwd << '\n';
  for (int i = 1; i < argc; ++i) {
    const std::string arg(argv[i]);
    record << arg.size() << ':' << arg << '\n';
  }
  if (name == "parst97") {
    const std::string ins = read_text("parst.ins");
    std::size_t lines = 0;
    for (char c : ins) lines += c == '\n';
    write_text("parst.lst", " PARST stand-in listing: parst.ins read with " + std::to_string(lines) + " lines\n");
  } else if (name == "mogul") {
    std::istringstream script(read_text("mogul.ins"));
    std::string line;
    const std::string key = "MOGUL OUTPUT FILE ";
    while (std::getline(script, line)) {
      if (line.compare(0, key.size(), key) != 0) continue;
      std::string out = line.substr(key.size());
      out.erase(out.find_last_not_of(' ') + 1);
      write_text(out, "stand-in Mogul results\n");
    }
  }
  write_text(name + "-args.txt", record.str());
  return 0;
}
