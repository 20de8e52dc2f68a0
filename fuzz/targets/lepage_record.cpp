// The record of a LePage cell's rewrites (lepage.undo) that a project folder may hold, read and put back as
// every job start does: the record, then after a line "%file" the file it names (x.hkl) and after a line
// "%copy" that file's numbered copy (x001.hkl). The input's first byte chooses:
//   bit 0      the reading alone, or the put-back
//   bits 1-2   what stands under the copy's name: a file, a symbolic link to x.hkl, or a FIFO (3 as 0)
//   bit 3      the put-back of a job start instead (the record's writer looked at first, the words said in
//              a box)
//   bits 6-7   what stands under the record's name: the record as a file, a symbolic link to a file that
//              holds it, a FIFO, or the record grown past the largest LePage writes
// so that a seed whose first byte is a digit from 0 to 7 has its record as a file.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_support.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/symmetry/lepage_apply.hpp"
#include "orvex_setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex_fuzz::quiet_orvex();
  const auto [choice, text] = orvex_fuzz::first_byte_and_text(data, size);
  // A put-back renames copies and removes the record: each input starts from an empty folder.
  orvex_fuzz::clear_scratch();
  const auto [record, files] = orvex_fuzz::split_at_line(text, "%file");
  const auto [file, copy] = orvex_fuzz::split_at_line(files, "%copy");
  orvex_fuzz::write_input("x.hkl", file);
  const std::filesystem::path copy_path = orvex_fuzz::scratch() / "x001.hkl";
  std::error_code ec;
  switch (((choice >> 1) & 3) % 3) {
  case 0: orvex_fuzz::write_input("x001.hkl", copy); break;
  case 1: std::filesystem::create_symlink("x.hkl", copy_path, ec); break;
  default: ::mkfifo(copy_path.c_str(), 0600); break;
  }
  const std::filesystem::path journal = orvex_fuzz::scratch() / "lepage.undo";
  switch ((choice >> 6) & 3) {
  case 0: orvex_fuzz::write_input("lepage.undo", record); break;
  case 1:
    orvex_fuzz::write_input("record.txt", record);
    std::filesystem::create_symlink("record.txt", journal, ec);
    break;
  case 2: ::mkfifo(journal.c_str(), 0600); break;
  default: {
    // Larger than any input: the record's own lines, then a comment's worth of blanks past 64 KiB.
    std::string large(record);
    large.append(70 * 1024, ' ');
    orvex_fuzz::write_input("lepage.undo", large);
    break;
  }
  }
  if ((choice & 8) != 0) {
    orvex::PROJECT_STATE.structure_folder = orvex_fuzz::scratch().string();
    orvex::put_back_abandoned_lepage_files();
  } else if ((choice & 1) != 0) {
    orvex::put_back_lepage_files(journal);
  } else {
    long writer = 0;
    orvex::read_lepage_rewrites(journal, writer);
  }
  return 0;
}
