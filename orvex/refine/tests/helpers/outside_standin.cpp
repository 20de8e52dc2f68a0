// Test program in place of the outside programs that the front ends drive but the suite does not contain.
// It acts as the program it is started as (the name it is linked under): it records its working folder
// and arguments in "<name>-args.txt" (one per line as "<length>:<text>", renamed into place when complete)
// and writes the files that program leaves, in their layout, from the input the front end wrote:
//   platon     platon.lis; platon.hkp (DIFABS, SQUEEZE, ABSG, ABST, MULABS), platon_trm.hkp (-T),
//              platon.fck (-V, -W), platon.chk (-u); "HELENA" needs HELENA.CAD, every other function
//              platon.input. For ABSG and ABST the listing has the face table of the FACE cards, for all
//              three corrections the method line, mu of the card and the transmission range exp(-2 mu d)
//              over the largest and smallest face distance d (0.1 and 0.05 mm without faces).
//   fft        map.bin, a copy of the model fft.ma as fft-model.txt, and for a projection the map file
//              fftproj.map named in fftmap.dat
//   search     fft.lst with the first line of search.ins
//   lazy       lazy.lst and lp.z1 from lazyp.ins;  pulverix: pulv.lst and pulverix.lst from lp.z1
//   symmol, rotax, volcal   <name>.lst echoing the first line of <name>.ins
//   xtal       xtal.lst, the data file xtal.aaa for "xtal" (the import) and scratch files xtal.xx1,
//              xtal.xxq, xtal.cp3
//   parst97    parst.lst from parst.ins;  mogul: the output file its script mogul.ins names. These two
//              record their start only once their files are written, so a test that waits for the record
//              finds the results complete.
//   anything else (plotlp, twindex, rhoscope, editor, the TLS programs, CAMERON, CRYSTALS, DIRDIF) records
//   and ends.
// ORVEX_STANDIN_PAUSE (seconds) makes it wait before it ends; ORVEX_STANDIN_FAIL makes it write nothing.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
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

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

void write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

void record(const std::string& name, int argc, char** argv) {
  char folder[4096];
  if (!::getcwd(folder, sizeof folder)) folder[0] = '\0';
  const std::string file = name + "-args.txt";
  {
    std::ofstream out(file + ".part", std::ios::binary);
    const std::string cwd(folder);
    out << cwd.size() << ':' << cwd << '\n';
    for (int i = 1; i < argc; ++i) {
      const std::string arg(argv[i]);
      out << arg.size() << ':' << arg << '\n';
    }
  }
  std::rename((file + ".part").c_str(), file.c_str());
}

bool has_arg(int argc, char** argv, const std::string& word) {
  for (int i = 1; i < argc; ++i)
    if (word == argv[i]) return true;
  return false;
}

// A reflection file of more than 100 bytes, as PLATON's corrected reflections are.
std::string reflections_from(const std::string& source) {
  bool ok = false;
  std::string text = read_text(source, ok);
  if (!ok || text.size() <= 100)
    text = std::string(3, ' ') + "1   0   0  100.00    2.00\n" + std::string(120, ' ') + "\n";
  return text;
}

std::string columns(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string columns(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return std::string(line) + "\n";
}

// The listing of PLATON's numerical (ABSG, ABST) and multi-scan (MULABS) corrections, in the columns
// the pick-up reads, made from the cards of platon.input; "" when the input asks for none of them.
std::string absorption_listing(const std::string& input) {
  std::istringstream cards(input);
  std::string card, faces, method;
  double mu = 0, d_min = 0.05, d_max = 0.1;
  bool any_face = false;
  int face_count = 0;
  while (std::getline(cards, card)) {
    if (card.rfind("FACE", 0) == 0) {
      int h = 0, k = 0, l = 0;
      double d = 0;
      if (std::sscanf(card.c_str() + 4, "%d %d %d %lf", &h, &k, &l, &d) != 4) continue;
      faces += columns("%5d %8.2f%8.2f%8.2f%8s%11.5f", ++face_count, double(h), double(k), double(l), "", d);
      d_min = any_face ? std::min(d_min, d) : d;
      d_max = any_face ? std::max(d_max, d) : d;
      any_face = true;
    } else if (card.rfind("ABSG", 0) == 0 || card.rfind("ABST", 0) == 0 || card.rfind("MULABS", 0) == 0) {
      method = card.substr(0, card.rfind("MULABS", 0) == 0 ? 6 : 4);
      mu = std::atof(card.substr(method.size()).c_str());
    }
  }
  if (method.empty()) return {};
  std::string out = "\n";
  if (method != "MULABS") out += " Crystal Face Defining Data\n" + faces + " Points of Intersection\n\n";
  if (method == "ABSG") out += " Gaussian integration over 8 x 8 x 8 Sampling Points of the crystal volume\n";
  if (method == "ABST")
    out += " Analytical Absorption Correction\n de Meulenaer & Tompa type\n Analytical numeric absorption correction\n";
  if (method == "MULABS")
    out += columns("%-57s%s", " MULABS - Empirical Correction", "Blessing type multi-scan correction");
  out += columns("%-7s%9.4f", ":: Mu =", mu);
  out += columns("%-22s%9.4f", " :: Min  Transmission", std::exp(-2 * mu * d_max));
  out += columns("%-22s%9.4f", " :: Max  Transmission", std::exp(-2 * mu * d_min));
  return out;
}

int platon(int argc, char** argv) {
  bool ok = false;
  const bool helena = has_arg(argc, argv, "-k");
  const std::string input = read_text(helena ? "HELENA.CAD" : "platon.input", ok);
  if (!ok) {
    write("platon.lis", "PLATON stand-in: no input\n");
    return 1;
  }
  const std::string absorption = absorption_listing(input);
  write("platon.lis", "PLATON stand-in listing\n" + first_line(input) + "\n" + absorption);
  if (input.find("CALC DIFABS") != std::string::npos || has_arg(argc, argv, "-q") || !absorption.empty())
    write("platon.hkp", reflections_from("platon.hkl"));
  if (has_arg(argc, argv, "-T")) write("platon_trm.hkp", reflections_from("platon.hkl"));
  if (has_arg(argc, argv, "-V") || has_arg(argc, argv, "-W")) write("platon.fck", "FCF validation report\n");
  if (has_arg(argc, argv, "-u")) write("platon.chk", "CIF validation report\n");
  write("platon.sum", "scratch\n");
  return 0;
}

int fft(int argc, char** argv) {
  bool ok = false;
  const std::string ins = read_text("fft.ins", ok);
  if (!ok || argc < 2) return 1;
  bool model_ok = false;
  write("fft-model.txt", read_text("fft.ma", model_ok));
  write("map.bin", "map\n");
  if (ins.find("PROJ") != std::string::npos) {
    char folder[4096];
    if (!::getcwd(folder, sizeof folder)) folder[0] = '\0';
    write("fftproj.map", "projection\n");
    write("fftmap.dat", std::string(folder) + "/fftproj.map\n");
  }
  return 0;
}

int search() {
  bool ok = false;
  const std::string ins = read_text("search.ins", ok);
  write("fft.lst", "Peak search stand-in\n" + first_line(ins) + "\n");
  return ok ? 0 : 1;
}

int echo_listing(const std::string& name) {
  bool ok = false;
  const std::string ins = read_text(name + ".ins", ok);
  if (!ok) return 1;
  write(name + ".lst", name + " stand-in listing\n" + first_line(ins) + "\n");
  return 0;
}

int lazy() {
  bool ok = false;
  const std::string ins = read_text("lazyp.ins", ok);
  write("lazy.lst", "LAZY stand-in\n");
  if (!ok || ins.find("FINISH") == std::string::npos) return 1;
  write("lp.z1", ins);
  return 0;
}

int pulverix() {
  bool ok = false;
  read_text("lp.z1", ok);
  write("pulv.lst", "PULVERIX stand-in\n");
  if (!ok) return 1;
  write("pulverix.lst", "powder pattern\n");
  return 0;
}

// Written beside and renamed into place, so that a test polling for the file never reads half of it.
void write_whole(const std::string& path, const std::string& text) {
  write(path + ".part", text);
  std::rename((path + ".part").c_str(), path.c_str());
}

int parst() {
  bool ok = false;
  const std::string ins = read_text("parst.ins", ok);
  std::size_t lines = 0;
  for (char c : ins) lines += c == '\n';
  write_whole("parst.lst", " PARST stand-in listing: parst.ins read with " + std::to_string(lines) + " lines\n");
  return 0;
}

int mogul() {
  bool ok = false;
  std::istringstream script(read_text("mogul.ins", ok));
  std::string line;
  const std::string key = "MOGUL OUTPUT FILE ";
  while (std::getline(script, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string out = line.substr(key.size());
    out.erase(out.find_last_not_of(' ') + 1);
    write_whole(out, "stand-in Mogul results\n");
  }
  return 0;
}

int xtal(int argc, char** argv) {
  bool ok = false;
  const std::string commands = read_text("xtal.dat", ok);
  if (!ok) return 1;
  write("xtal.lst", "XTAL stand-in\n" + commands);
  if (argc > 1 && std::string(argv[1]) == "xtal") write("xtal.aaa", "binary data file\n");
  for (const char* scratch : {"xtal.xx1", "xtal.xxq", "xtal.cp3"}) write(scratch, "scratch\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = argv[0];
  name = name.substr(name.find_last_of('/') + 1);
  if (name == "parst97" || name == "mogul") {
    const int status = name == "parst97" ? parst() : mogul();
    record(name, argc, argv);
    return status;
  }
  record(name, argc, argv);
  if (const char* pause = std::getenv("ORVEX_STANDIN_PAUSE"); pause && *pause)
    std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(pause)));
  if (const char* fail = std::getenv("ORVEX_STANDIN_FAIL"); fail && *fail) return 1;
  if (name == "platon") return platon(argc, argv);
  if (name == "fft") return fft(argc, argv);
  if (name == "search") return search();
  if (name == "lazy") return lazy();
  if (name == "pulverix") return pulverix();
  if (name == "symmol" || name == "rotax" || name == "volcal") return echo_listing(name);
  if (name == "xtal") return xtal(argc, argv);
  return 0;
}
