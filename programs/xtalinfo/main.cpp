// xtalinfo: the cell of a SHELX instruction file and the extent of its reflection file, without windows.
//
//   xtalinfo STRUCTURE.ins|STRUCTURE.res [REFLECTIONS.hkl]
//
// Exit status 0 on success, 1 when a file cannot be read (the reason on standard error), 2 for a wrong call.
#include <iostream>
#include <optional>

#include "xtalinfo/summary.hpp"
#include "xtalmath/text.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: xtalinfo STRUCTURE.ins|STRUCTURE.res [REFLECTIONS.hkl]\n";
    return 2;
  }
  try {
    const xtalinfo::CellReport cell = xtalinfo::read_cell(argv[1]);
    for (const std::string& note : cell.notes) std::cerr << "xtalinfo: " << xtalmath::sentence_start(note) << '\n';
    std::optional<xtalinfo::ReflectionReport> reflections;
    if (argc == 3) reflections = xtalinfo::read_reflections(argv[2], cell);
    std::cout << xtalinfo::format_report(cell, reflections);
    return 0;
  } catch (const std::exception& e) {
    // Its words as hkl and the boxes of orvex32 say them: a capital to begin with.
    std::cerr << "xtalinfo: " << xtalmath::sentence_start(e.what()) << '\n';
    return 1;
  }
}
