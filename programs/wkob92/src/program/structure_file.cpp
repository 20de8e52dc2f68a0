/*
 * Keeps numbered lists of words in one binary file, read and written in fixed records through a
 * few buffers ordered by last use. A header holds the next free address and an index holds six
 * words for each list type, telling where its list lies. A file is opened, then set up, which
 * either loads header and index or makes them new; only then can lists be stored and loaded.
 * Changed records stay in memory until their buffer is needed, a dump is asked for or the file is
 * closed.
 */
#include "wkob92/structure_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace wkob92 {

// At least one buffer must exist, since buffer_for takes the last one when none is free.
StructureFile::StructureFile(int buffers) : buffers_(static_cast<std::size_t>(std::clamp(buffers, 1, 15))) {}

StructureFile::~StructureFile() {
  try {
    close();
  } catch (...) {
    // A failed final write has nothing left to tell; the next run sees what reached the file.
  }
}

// Any file still open is flushed and closed first. Opening for both reading and writing does not
// create a file, so a missing one is made empty beforehand; set_up later treats it as new.
bool StructureFile::open(const std::filesystem::path& path, std::string& reason) {
  close();
  path_ = path;
  // The system's reason is read at once: the failed open left it in errno.
  if (!std::filesystem::exists(path)) {
    errno = 0;
    std::ofstream create(path, std::ios::binary);
    if (!create) {
      reason = errno != 0 ? std::strerror(errno) : "the file cannot be made";
      return false;
    }
  }
  errno = 0;
  file_.open(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!file_) {
    reason = errno != 0 ? std::strerror(errno) : "the file cannot be opened for reading and writing";
    return false;
  }
  // Records cached from a file opened earlier are forgotten, or buffer_for would hand them out for
  // the new file.
  for (Buffer& b : buffers_) b = Buffer{};
  return true;
}

void StructureFile::close() {
  if (!file_.is_open()) return;
  XDUMP();
  file_.close();
}

// Reads one record, counted from 0, past the buffers. The stream state is cleared first because an
// earlier short read leaves it failed, and a failed stream neither seeks nor reads.
void StructureFile::fetch(int block, std::vector<Word>& data) {
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(block) * record_bytes);
  file_.read(reinterpret_cast<char*>(data.data()), record_bytes);
  if (file_.gcount() == record_bytes) return;
  // A record not yet written reads as zeros and exists from then on.
  std::fill(data.begin(), data.end(), 0);
  file_.clear();
  store(block, data);
}

// Writes one whole record in place. With one record in the file and block 3 asked for, two records
// of zeros go in first, so that no gap is left.
void StructureFile::store(int block, const std::vector<Word>& data) {
  file_.clear();
  file_.seekp(0, std::ios::end);
  const auto size = static_cast<std::streamoff>(file_.tellp());
  const auto at = static_cast<std::streamoff>(block) * record_bytes;
  if (size < at) {
    // Records between the end and this one exist as zeros, as a direct-access write leaves them.
    const std::vector<char> zeros(static_cast<std::size_t>(at - size), 0);
    file_.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  file_.seekp(at);
  errno = 0;
  file_.write(reinterpret_cast<const char*>(data.data()), record_bytes);
  // Flushing here makes an error of the system show up in the test below, while the record it
  // belongs to is still known.
  file_.flush();
  if (!file_) {
    // The failed write left the system's reason (ENOSPC on a full disk) in errno.
    const std::string reason = errno != 0 ? std::strerror(errno) : "the write failed";
    throw StructureFileError(" xstor: error writing record " + std::to_string(block + 1) + ": " + reason, 200, reason);
  }
}

// Finds the buffer that holds the record, or else takes a free one, or else the least recently
// used. The reference is good only until the next call, which may reorder the buffers or give this
// one to another record.
StructureFile::Buffer& StructureFile::buffer_for(int block) {
  auto it = std::find_if(buffers_.begin(), buffers_.end(), [&](const Buffer& b) { return b.block == block; });
  if (it == buffers_.end()) {
    it = std::find_if(buffers_.begin(), buffers_.end(), [](const Buffer& b) { return b.block < 0; });
    if (it == buffers_.end()) {
      it = buffers_.end() - 1;
      // The evicted record may hold changes that are nowhere else, so it is written before the
      // buffer is filled anew.
      if (it->modified) store(it->block, it->data);
    }
    it->modified = false;
    it->block = block;
    fetch(block, it->data);
  }
  // Moves the used buffer to the front and the ones before it back by one: with A, B, C, using C
  // gives C, A, B. This is what makes the last buffer the least recently used.
  std::rotate(buffers_.begin(), it, it + 1);
  return buffers_.front();
}

// Splits a range of words at the record boundaries and calls move once for each piece, with the
// offset in the record and the number of words already done. Were a record 128 words long, 5 words
// from address 126 would go as 2 words at offset 126 and then 3 at offset 0.
template <class Move>
void StructureFile::transfer(int address, std::size_t count, Move move) {
  if (!file_.is_open()) throw StructureFileError(" *** error *** no buffers allocated to the disc routines", 46);
  // An address worked out from a damaged list would reach before the file or past the largest one it can be.
  if (address < 0 || count > static_cast<std::size_t>(std::numeric_limits<int>::max() - address))
    throw StructureFileError(" word address" + std::to_string(address) + " and " + std::to_string(count) +
                                 " words lie outside the structure file " + path_.filename().string(),
                             1111);
  std::size_t done = 0;
  while (done < count) {
    const int a = address + static_cast<int>(done);
    Buffer& b = buffer_for(a / record_words);
    const std::size_t offset = static_cast<std::size_t>(a % record_words);
    const std::size_t n = std::min(count - done, record_words - offset);
    move(b, offset, done, n);
    done += n;
  }
}

// Changes the buffers only; the words reach the file at an eviction, an XDUMP or a close. A record
// is fetched even when all of it is replaced.
void StructureFile::XUP(int address, std::span<const Word> words) {
  transfer(address, words.size(), [&](Buffer& b, std::size_t offset, std::size_t done, std::size_t n) {
    std::copy_n(words.begin() + static_cast<std::ptrdiff_t>(done), n,
                b.data.begin() + static_cast<std::ptrdiff_t>(offset));
    b.modified = true;
  });
}

// Words beyond the end of the file come back as zeros, and fetch then extends the file to cover
// them.
void StructureFile::XDWN(int address, std::span<Word> words) {
  transfer(address, words.size(), [&](Buffer& b, std::size_t offset, std::size_t done, std::size_t n) {
    std::copy_n(b.data.begin() + static_cast<std::ptrdiff_t>(offset), n,
                words.begin() + static_cast<std::ptrdiff_t>(done));
  });
}

// Records go out in order of last use, not of position; store fills any gap, and the zeros are
// overwritten when their own record follows. A buffer loses its mark only after store succeeds, so
// a failed write stays pending.
void StructureFile::XDUMP() {
  for (Buffer& b : buffers_)
    if (b.block >= 0 && b.modified) {
      store(b.block, b.data);
      b.modified = false;
    }
}

namespace {
std::vector<Word> as_words(const std::vector<int>& v) {
  std::vector<Word> w(v.size());
  std::transform(v.begin(), v.end(), w.begin(), [](int i) { return static_cast<Word>(i); });
  return w;
}
}  // namespace

void StructureFile::write_header() { XUP(header_address, as_words(header_)); }
void StructureFile::write_index() { XUP(index_address, as_words(index_)); }

// Makes the file empty: the next free address returns to the first list address and each index
// entry becomes zero, which SRLIN reads as not stored. Old list words stay in the file but nothing
// points to them.
void StructureFile::SETFI(const std::string& title) {
  std::fill(header_.begin(), header_.end(), -10000);
  header_[0] = first_list_address;
  header_[1] = index_length;
  header_[2] = index_address;
  header_[3] = header_length;
  header_[4] = 11;
  header_[5] = 6;
  header_[7] = valid_mark;
  // The title is cut or padded to exactly 80 characters, because it is copied as 20 groups of 4
  // bytes into header words 10 to 29.
  std::string padded = title.substr(0, std::min<std::size_t>(title.size(), 80));
  padded.resize(80, ' ');
  for (int w = 0; w < 20; ++w) std::memcpy(&header_[static_cast<std::size_t>(10 + w)], padded.data() + 4 * w, 4);
  write_header();
  std::fill(index_.begin(), index_.end(), 0);
  // The first six index words describe the index itself, so list type 1 has its entry at words 6
  // to 11.
  index_[0] = valid_mark;
  index_[1] = list_types;
  index_[2] = index_address;
  index_[3] = index_address + index_length - 1;
  index_[4] = 6;
  index_[5] = index_length;
  write_index();
  XDUMP();
}

// Overwrites the header and index in memory even when it returns false, and tests only the mark of
// the index; check_index judges the rest.
bool StructureFile::JSLDF() {
  std::vector<Word> w(header_length);
  XDWN(header_address, w);
  std::transform(w.begin(), w.end(), header_.begin(), [](Word x) { return static_cast<int>(x); });
  std::vector<Word> idx(index_length);
  XDWN(index_address, idx);
  std::transform(idx.begin(), idx.end(), index_.begin(), [](Word x) { return static_cast<int>(x); });
  return index_[0] == valid_mark;
}

std::string StructureFile::stored_title() const {
  std::string title(80, ' ');
  for (int w = 0; w < 20; ++w) std::memcpy(title.data() + 4 * w, &header_[static_cast<std::size_t>(10 + w)], 4);
  return title;
}

void StructureFile::refuse(const std::string& fault) const {
  throw StructureFileError(" the structure file " + path_.filename().string() + " is damaged: " + fault +
                               "; start afresh with the command %initialize or remove the file",
                           1111);
}

// Reads the file directly, not through the buffers, so no changes may be pending. The last read
// can be short, hence the test of gcount; an empty file counts as all zeros.
bool StructureFile::holds_only_zeros() {
  file_.clear();
  file_.seekg(0);
  std::vector<char> block(record_bytes);
  while (file_.read(block.data(), record_bytes) || file_.gcount() > 0) {
    const auto end = block.begin() + static_cast<std::ptrdiff_t>(file_.gcount());
    if (std::any_of(block.begin(), end, [](char c) { return c != 0; })) return false;
  }
  file_.clear();
  return true;
}

// The header and index as a run leaves them: every stored list inside the space placed for it, the space
// below the next free address, and that address inside the file (a list is written whole before a run goes
// on, so a file that ends before it was cut short).
void StructureFile::check_index(std::uint64_t words) const {
  // Values are widened to 64 bits so that sums of damaged entries, such as start + length, cannot
  // overflow.
  const auto at = [&](int w) { return static_cast<std::int64_t>(index_[static_cast<std::size_t>(w)]); };
  if (header_[1] != index_length || header_[2] != index_address || header_[3] != header_length || header_[5] != 6 ||
      at(1) != list_types || at(2) != index_address || at(3) != index_address + index_length - 1 || at(4) != 6 ||
      at(5) != index_length)
    refuse("its header does not describe the index of this program");
  const std::int64_t next_free = header_[0];
  if (next_free < first_list_address || static_cast<std::uint64_t>(next_free) > words)
    refuse("its next free word " + std::to_string(next_free) + " lies outside the file's " + std::to_string(words) +
           " words, as a run stopped while writing a list leaves it");
  for (int type = 1; type <= list_types; ++type) {
    const int w = 6 * type;
    if (at(w) <= 0) continue;  // not stored
    const std::int64_t serial = at(w + 1), start = at(w + 2), end = at(w + 3), auxiliary = at(w + 4),
                       length = at(w + 5);
    // The space may be longer than the list, since SOWL keeps the old space for a shorter one.
    // With start 5000 and end 5099 the length may be 2 to 100 and the auxiliary 0 to 100. Two
    // words is the least because SLDL reads the type from the second.
    if (at(w) != type || serial < 1 || start < first_list_address || end < start || end >= next_free || length < 2 ||
        start + length - 1 > end || auxiliary < 0 || auxiliary > end - start + 1)
      refuse("the index entry of list type " + std::to_string(type) + " (type " + std::to_string(at(w)) + ", words " +
             std::to_string(start) + " to " + std::to_string(end) + ", length " + std::to_string(length) +
             ") does not fit the file");
  }
}

// Returns true when an existing file was taken over, with title replaced by the stored one, and
// false when a new header and index were written. Damage throws instead, so that nothing is
// overwritten unless force_initialise is set.
bool StructureFile::set_up(std::string& title, bool force_initialise) {
  if (!force_initialise) {
    // What is read from here on must lie in whole records: a missing record would be read as zeros and
    // written back, over what a run cut short left of it.
    std::error_code ec;
    const std::uint64_t bytes = std::filesystem::file_size(path_, ec);
    if (ec) refuse(ec.message());
    if (bytes % record_bytes != 0)
      refuse("it ends inside record " + std::to_string(bytes / record_bytes + 1) +
             ", as a run stopped while writing it leaves it");
    // The number of bytes up to the end of the record in which the header starts.
    const bool has_header = bytes >= static_cast<std::uint64_t>(header_address / record_words + 1) * record_bytes;
    if (!has_header && !holds_only_zeros()) refuse("it ends before its header");
    if (has_header) {
      std::vector<Word> first(10);
      XDWN(header_address, first);
      if (static_cast<int>(first[7]) == valid_mark) {
        if (!JSLDF()) refuse("the file index has been corrupted");
        check_index(bytes / 4);
        title = stored_title();
        return true;
      }
      // A file that was never initialised holds nothing but zeros; anything else is not ours to overwrite.
      if (!holds_only_zeros()) refuse("it has no valid header, so it is not a structure file of this program");
    }
  }
  SETFI(title);
  return false;
}

std::optional<IndexEntry> StructureFile::SRLIN(int type) const {
  if (type < 1 || type > list_types) return std::nullopt;
  const auto at = [&](int w) { return index_[static_cast<std::size_t>(6 * type + w)]; };
  if (at(0) <= 0) return std::nullopt;
  return IndexEntry{at(0), at(1), at(2), at(3), at(4), at(5)};
}

// Reserves space for a list and saves its index entry, but not the list itself. After a list of
// 100 words, one of 60 keeps the same start and end, while one of 120 goes to the next free
// address and the old space is abandoned. The serial grows by one at each call and carries over
// when the list moves.
IndexEntry StructureFile::SOWL(int type, int length, int auxiliary) {
  if (type < 1 || type > list_types) throw StructureFileError(std::to_string(type) + " is not a valid list type", 1111);
  IndexEntry e;
  const auto old = SRLIN(type);
  if (!old || old->length < length) {
    e.start = header_[0];
    e.end = e.start + length - 1;
    header_[0] = e.start + length;
    write_header();
    e.serial = old ? old->serial : 0;
    e.auxiliary = auxiliary;
  } else {
    e = *old;
    // When the space is reused, an auxiliary of zero keeps the former value.
    if (auxiliary > 0) e.auxiliary = auxiliary;
  }
  e.type = type;
  e.length = length;
  e.serial += 1;
  const std::size_t base = static_cast<std::size_t>(6 * type);
  index_[base] = e.type;
  index_[base + 1] = e.serial;
  index_[base + 2] = e.start;
  index_[base + 3] = e.end;
  index_[base + 4] = e.auxiliary;
  index_[base + 5] = e.length;
  write_index();
  XDUMP();
  return e;
}

// The opening words of a list: word 1 carries the type that SLDL verifies, and word 2 is a
// placeholder that SFRML replaces by the serial.
std::vector<Word> StructureFile::XCLN(int type) {
  return {word_of(list_mark), word_of_int(type), word_of(0.0f), word_of(0.0f), word_of(-1.0f)};
}

// SOWL has to come first, because it gives both the serial put into the list and the address to
// write to. The caller's list is changed as well.
IndexEntry StructureFile::SFRML(int type, std::vector<Word>& list) {
  const IndexEntry e = SOWL(type, static_cast<int>(list.size()));
  if (list.size() >= 3) list[2] = word_of_int(e.serial);
  XUP(e.start, list);
  XDUMP();
  return e;
}

std::vector<Word> StructureFile::SLDL(int type, std::size_t at_least) {
  const auto e = SRLIN(type);
  if (!e) throw StructureFileError(" no list of type" + std::to_string(type) + "  stored", 1111);
  // A positive auxiliary is the number of words to load and takes the place of the length.
  const int count = e->auxiliary > 0 ? e->auxiliary : e->length;
  std::vector<Word> words(static_cast<std::size_t>(std::max(count, 0)));
  XDWN(e->start, words);
  // The second word is read here, so at least two are required whatever the caller asks for. It
  // holds the type as a real number, hence the rounding.
  if (words.size() < std::max<std::size_t>(at_least, 2) || static_cast<int>(std::lround(real_of(words[1]))) != type)
    throw StructureFileError(" requested list" + std::to_string(type) + " has been corrupted", 1111);
  return words;
}

// Only the first word of the entry is cleared. The space is not given back, and the next list of
// this type gets new space and starts again at serial 1.
void StructureFile::CANCELLA(int type) {
  if (type < 1 || type > list_types) return;
  index_[static_cast<std::size_t>(6 * type)] = 0;
  write_index();
  XDUMP();
}

}  // namespace wkob92
