// Writes the sample frame set (s01f0001.kcd, s01fdrk.kcd, s01f0001.x) into the folder given, or the
// current folder.
#include "kcd_frames.hpp"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
  try {
    kcd_frames::write_frame_set(argc > 1 ? argv[1] : ".", "s01f0001", kcd_frames::sample_layout());
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
