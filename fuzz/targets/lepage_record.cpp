// The record of a LePage cell's rewrites (lepage.undo) that a project folder may hold, read and put back as
// every job start does: the record, then after a line "%file" the file it names (x.hkl) and after a line
// "%copy" that file's numbered copy (x001.hkl). The input's first byte chooses the reading alone or the
// put-back, and what stands under the copy's name: a file, a symbolic link to x.hkl, or a FIFO.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_support.hpp"
#include "orvex/symmetry/lepage_apply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  // A put-back renames copies and removes the record: each input starts from an empty folder.
  orvex_fuzz::clear_scratch();
  const auto [record, files] = orvex_fuzz::split_at_line(text, "%file");
  const auto [file, copy] = orvex_fuzz::split_at_line(files, "%copy");
  orvex_fuzz::write_input("x.hkl", file);
  const std::filesystem::path copy_path = orvex_fuzz::scratch() / "x001.hkl";
  std::error_code ec;
  switch ((choice >> 1) % 3) {
  case 0: orvex_fuzz::write_input("x001.hkl", copy); break;
  case 1: std::filesystem::create_symlink("x.hkl", copy_path, ec); break;
  default: ::mkfifo(copy_path.c_str(), 0600); break;
  }
  const std::filesystem::path journal = orvex_fuzz::write_input("lepage.undo", record);
  if ((choice & 1) != 0) {
    orvex::put_back_lepage_files(journal);
  } else {
    long writer = 0;
    orvex::read_lepage_rewrites(journal, writer);
  }
  return 0;
}
