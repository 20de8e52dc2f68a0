// The structure file: a word-addressed direct-access store of 512-word records behind a small cache of
// record buffers, organised as typed lists (types 1 to 39, one current list each) found through an index.
// Everything the program learns about a structure lives here between commands and between runs.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace wkob92 {

using Word = std::uint32_t;
inline Word word_of(float v) { return std::bit_cast<Word>(v); }
inline float real_of(Word w) { return std::bit_cast<float>(w); }
// Integers in lists are held as the single-precision value of the integer and read back by truncation. A
// word of a damaged list that holds no int reads as the nearest one (NaN as 0), never as undefined.
inline Word word_of_int(int v) { return word_of(static_cast<float>(v)); }
inline int int_of(Word w) {
  const float v = real_of(w);
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0f) return std::numeric_limits<int>::min();
  if (v >= 2147483648.0f) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

// A fault of the store that leaves the file unusable for the run: the message is the listing's line.
class StructureFileError : public std::runtime_error {
 public:
  StructureFileError(const std::string& message, int stop_code, std::string reason = {})
      : std::runtime_error(message), stop_code_(stop_code), reason_(std::move(reason)) {}
  int stop_code() const noexcept { return stop_code_; }
  // The system's reason when the file itself failed (a full disk); empty for a fault of its contents.
  const std::string& reason() const noexcept { return reason_; }

 private:
  int stop_code_;
  std::string reason_;
};

struct IndexEntry {
  int type = 0;
  int serial = 0;
  int start = 0;      // first word address
  int end = 0;        // last word address of the space placed for it
  int auxiliary = 0;  // when positive, the words a general load reads
  int length = 0;     // words of the current list
};

class StructureFile {
 public:
  static constexpr int record_words = 512;
  static constexpr int record_bytes = 2048;
  static constexpr int header_address = 1600;
  static constexpr int header_length = 50;
  static constexpr int index_address = 1650;
  static constexpr int index_length = 240;
  static constexpr int first_list_address = 1890;
  static constexpr int list_types = 39;
  static constexpr int valid_mark = 10000;
  static constexpr float list_mark = 11111.0f;

  // Buffers: 1 is what the program has always used; more make long alternating reads cheaper.
  explicit StructureFile(int buffers = 1);
  ~StructureFile();
  StructureFile(const StructureFile&) = delete;
  StructureFile& operator=(const StructureFile&) = delete;

  // Opens (creating when missing) the file. False with a reason when it cannot be opened.
  bool open(const std::filesystem::path& path, std::string& reason);
  bool is_open() const { return file_.is_open(); }
  void close();
  const std::filesystem::path& path() const { return path_; }

  // Job set-up: true when the file carried a valid header (its title then replaces title); a new file (empty,
  // or zeros only), or any file when forced, is initialised with the given title and false is returned.
  // A file that a later run cannot trust is refused with a StructureFileError that names it and says what
  // is wrong, and nothing is written to it: one that ends inside a record or before its header (a run
  // stopped while writing it), one with content but no valid header (not a structure file), and one
  // whose header or index points outside what it holds.
  bool set_up(std::string& title, bool force_initialise);

  // Word transfers through the cache; they cross record boundaries.
  void XUP(int address, std::span<const Word> words);
  void XDWN(int address, std::span<Word> words);
  void XDUMP();

  std::optional<IndexEntry> SRLIN(int type) const;
  // Writes a formed list (header included; its third word receives the serial) as the current list of
  // its type and flushes. Types outside 1 to 39 are refused with an error.
  IndexEntry SFRML(int type, std::vector<Word>& list);
  // Places a list of the given length (in the old place when it fits, else at the next free address)
  // and records it; for writers of large lists that write their words themselves.
  IndexEntry SOWL(int type, int length, int auxiliary = 0);
  // The current list of a type, header included. Throws when none is stored, its header names another type
  // or it is shorter than the words the caller reads of it (at least the type word).
  std::vector<Word> SLDL(int type, std::size_t at_least = 2);
  // Deletes the list of a type from the index; its space is not reclaimed.
  void CANCELLA(int type);
  int XNXTF() const { return header_[0]; }

  // A list's five-word header, as XCLN starts it.
  static std::vector<Word> XCLN(int type);

  // The stored job title (80 characters).
  std::string stored_title() const;

 private:
  struct Buffer {
    int block = -1;
    bool modified = false;
    std::vector<Word> data = std::vector<Word>(record_words, 0);
  };
  Buffer& buffer_for(int block);
  template <class Move>
  void transfer(int address, std::size_t count, Move move);
  void fetch(int block, std::vector<Word>& data);
  void store(int block, const std::vector<Word>& data);
  void write_index();
  void write_header();
  void SETFI(const std::string& title);
  bool JSLDF();
  [[noreturn]] void refuse(const std::string& fault) const;
  bool holds_only_zeros();
  void check_index(std::uint64_t words) const;

  std::filesystem::path path_;
  std::fstream file_;
  std::vector<Buffer> buffers_;  // most recently used first
  std::vector<int> header_ = std::vector<int>(header_length, -10000);
  std::vector<int> index_ = std::vector<int>(index_length, 0);
};

}  // namespace wkob92
