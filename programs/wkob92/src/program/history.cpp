/*
 * Stores one value in the history words of the run. Word 0 of the history is the mode: 0 and 2
 * change memory alone, while 1 also updates one record of a file shared with the MolEN programs,
 * by reading the whole file, changing the record and replacing the file.
 */
#include "wkob92/history.hpp"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>

#include "fields.hpp"
#include "syskit/atomic_file.hpp"
#include "wkob92/job.hpp"

namespace wkob92 {

namespace {

constexpr const char* name_file = "struc.nme";
constexpr std::size_t record_bytes = 64;  // 16 words of 4 bytes
constexpr std::size_t history_record = 170;

}  // namespace

void HISTOR(Run& run, int index, int value, int& status) {
  auto& history = run.history();
  const int mode = history[0];
  if (mode != 0 && mode != 1 && mode != 2) return;
  if (index < 1 || index > 16) return;
  if (mode != 1) {
    history[static_cast<std::size_t>(index)] = value;
    return;
  }
  // The record is changed in a copy of the whole file that replaces it in one step, so the other
  // records, which belong to the MolEN programs, survive a failed write.
  const auto path = run.in_folder(name_file);
  std::string bytes;
  {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
      std::ifstream in(path, std::ios::binary);
      if (!in || !std::filesystem::is_regular_file(path, ec)) {
        run.listing() << " error " << iw(-1, 5) << "  opening file " << name_file << '\n';
        status = -1;
        return;
      }
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (in.bad()) {
        run.listing() << " error " << iw(-1, 5) << " reading record no. " << history_record << " in file " << name_file
                      << '\n';
        status = -1;
        return;
      }
    }
  }
  // Records count from 1, so record 170 starts at byte 169 * 64 = 10816.
  const std::size_t at = (history_record - 1) * record_bytes;
  // A new or short file is filled with zero bytes up to the end of this record, byte 10880.
  if (bytes.size() < at + record_bytes) bytes.resize(at + record_bytes, '\0');
  std::int32_t words[16];
  std::memcpy(words, bytes.data() + at, record_bytes);
  // The words on disk replace those in memory before the one value is set, so the other fifteen
  // keep what the file held.
  for (std::size_t w = 0; w < 16; ++w) history[w + 1] = words[w];
  history[static_cast<std::size_t>(index)] = value;
  for (std::size_t w = 0; w < 16; ++w) words[w] = history[w + 1];
  std::memcpy(bytes.data() + at, words, record_bytes);
  try {
    syskit::write_file_atomic(path, bytes);
  } catch (const std::exception&) {
    run.listing() << " error " << iw(-1, 5) << " writing record no. " << history_record << " in file " << name_file
                  << '\n';
    status = -1;
  }
}

}  // namespace wkob92
