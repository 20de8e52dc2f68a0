// The record of the files a LePage cell rewrote (lepage.undo), and their way back to the old cell.
//
// The record comes with the project folder, so it is read as a stranger's file: it may name any file of the
// folder, a symbolic link to a file elsewhere, a FIFO or a device. A line is taken back only when it names a
// file and the numbered copy of that file's earlier version, and both still hold, byte for byte, what the
// record says LePage wrote and copied (their sizes and checksums). Every file is opened by its name in the
// folder without following a link and without waiting (a FIFO opens at once and is then refused), and is
// read no further than the size the record gives. Putting back renames the copy over the file: the file is
// what it was, and the copy made for the new cell goes with it.
#include "orvex/symmetry/lepage_apply.hpp"

#include "project_text_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/open_files.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

// No record that LePage writes comes near this: a line per file it rewrites, four files at most.
constexpr std::size_t largest_record = 64 * 1024;
// A name of one folder entry (NAME_MAX).
constexpr std::size_t longest_name = 255;

// 64-bit FNV-1a: enough to tell a file that changed from the one written, which is all it is asked.
class Checksum {
 public:
  void add(std::string_view bytes) noexcept {
    for (const char c : bytes) {
      hash_ ^= static_cast<unsigned char>(c);
      hash_ *= 0x100000001b3ull;
    }
    size_ += bytes.size();
  }
  ContentMark mark() const noexcept { return {size_, hash_}; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ull;
  std::uint64_t size_ = 0;
};

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

 private:
  int fd_;
};

// A name shown in words: a name longer than a line keeps its ends with an ellipsis between.
std::string shown(std::string_view name) {
  constexpr std::size_t keep = 30;
  if (name.size() <= 2 * keep + 3) return std::string(name);
  return std::string(name.substr(0, keep)) + "..." + std::string(name.substr(name.size() - keep));
}

// What is wrong with `name` as the name of a file of the folder; empty when nothing.
std::string name_fault(std::string_view name) {
  if (name.empty()) return "an empty name";
  if (name.size() > longest_name) return "a name longer than a file name can be";
  if (name.find('/') != std::string_view::npos) return "a name that leads out of the folder";
  if (name == "." || name == "..") return "a name of a folder";
  if (name.find('\0') != std::string_view::npos) return "a name with a NUL character";
  if (name == LEPAGE_UNDO_FILE) return "the record itself";
  return {};
}

// Whether `copy` is a numbered copy of `file` as a rewrite keeps it: its stem, three digits, its extension.
bool numbered_copy_of(std::string_view copy, std::string_view file) {
  const std::size_t dot = file.rfind('.');
  const std::string_view stem = dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot);
  const std::string_view extension = stem.size() == file.size() ? std::string_view() : file.substr(stem.size());
  if (copy.size() != stem.size() + 3 + extension.size()) return false;
  if (!copy.starts_with(stem) || !copy.ends_with(extension)) return false;
  const std::string_view digits = copy.substr(stem.size(), 3);
  return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string mark_text(const ContentMark& m) {
  char text[48];
  std::snprintf(text, sizeof text, "%llu\t%016llx", static_cast<unsigned long long>(m.size),
                static_cast<unsigned long long>(m.hash));
  return text;
}

std::optional<ContentMark> mark_from(std::string_view size, std::string_view hash) {
  ContentMark m;
  const auto [size_end, size_error] = std::from_chars(size.data(), size.data() + size.size(), m.size);
  const auto [hash_end, hash_error] = std::from_chars(hash.data(), hash.data() + hash.size(), m.hash, 16);
  if (size_error != std::errc() || size_end != size.data() + size.size() || hash_error != std::errc() ||
      hash_end != hash.data() + hash.size() || hash.size() != 16)
    return std::nullopt;
  return m;
}

// A regular file of the folder opened for reading by its own name: not through a symbolic link, and not a
// FIFO or device, which are looked at before they are opened (a FIFO would hold the reader, a device such as
// /dev/zero never ends). An empty descriptor with `fault` in words otherwise; `missing` when there is none.
Descriptor open_regular(int folder, const std::string& name, std::string& fault, bool* missing = nullptr,
                        struct stat* facts = nullptr) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (missing) *missing = errno == ENOENT;
    fault = errno == ENOENT ? "is not there" : std::string("cannot be looked at (") + std::strerror(errno) + ")";
    return Descriptor();
  }
  if (S_ISLNK(st.st_mode)) {
    fault = "is a symbolic link";
    return Descriptor();
  }
  if (!S_ISREG(st.st_mode)) {
    fault = S_ISDIR(st.st_mode) ? "is a folder" : S_ISFIFO(st.st_mode) ? "is a FIFO" : "is no regular file";
    return Descriptor();
  }
  Descriptor fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat opened {};
  if (!fd || ::fstat(fd.get(), &opened) != 0) {
    fault = std::string("cannot be read (") + std::strerror(errno) + ")";
    return Descriptor();
  }
  // The name may have been given to something else between the look and the opening.
  if (!S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
    fault = "changed while it was opened";
    return Descriptor();
  }
  if (facts) *facts = opened;
  return fd;
}

// The mark of what an open file holds, reading at most `at_most` bytes and one more (so that a file grown
// past it is told); nullopt when it cannot be read.
std::optional<ContentMark> mark_of_open_file(int fd, std::uint64_t at_most) {
  Checksum sum;
  std::array<char, 1 << 16> buffer;
  std::uint64_t left = at_most + 1;
  while (left > 0) {
    const ssize_t got =
        ::read(fd, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    sum.add({buffer.data(), static_cast<std::size_t>(got)});
    left -= static_cast<std::uint64_t>(got);
  }
  return sum.mark();
}

// The record's own text, read as any of its files; nullopt with `fault` when it is no record to read.
std::optional<std::string> record_text(const fs::path& journal, std::string& fault) {
  const std::string folder = journal.parent_path().empty() ? "." : journal.parent_path().string();
  const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    fault = std::string("its folder cannot be read (") + std::strerror(errno) + ")";
    return std::nullopt;
  }
  struct stat st {};
  const Descriptor fd = open_regular(dir.get(), journal.filename().string(), fault, nullptr, &st);
  if (!fd) return std::nullopt;
  if (static_cast<std::uint64_t>(st.st_size) > largest_record) {
    fault = "is larger than any record LePage writes";
    return std::nullopt;
  }
  std::string text(largest_record + 1, '\0');
  std::size_t have = 0;
  while (have < text.size()) {
    const ssize_t got = ::read(fd.get(), text.data() + have, text.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      fault = std::string("cannot be read (") + std::strerror(errno) + ")";
      return std::nullopt;
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  if (have > largest_record) {
    fault = "is larger than any record LePage writes";
    return std::nullopt;
  }
  text.resize(have);
  return text;
}

std::vector<std::string_view> tab_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t at = 0;;) {
    const std::size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) return fields;
    at = tab + 1;
  }
}

// One line of the record as a rewrite, or with `fault` set.
LepageRewrite rewrite_of_line(std::string_view line, const fs::path& folder) {
  LepageRewrite r;
  const std::vector<std::string_view> f = tab_fields(line);
  if (f.size() < 2) {
    r.fault = "it names no file and copy";
    return r;
  }
  const std::string file_fault = name_fault(f[0]), copy_fault = name_fault(f[1]);
  r.file = folder / std::string(f[0].substr(0, longest_name + 1));
  r.backup = folder / std::string(f[1].substr(0, longest_name + 1));
  if (!file_fault.empty()) {
    r.fault = "its file has " + file_fault;
  } else if (!copy_fault.empty()) {
    r.fault = "its copy has " + copy_fault;
  } else if (!numbered_copy_of(f[1], f[0])) {
    r.fault = shown(f[1]) + " is no numbered copy of " + shown(f[0]);
  } else if (f.size() != 6) {
    r.fault = "it does not give the size and checksum of what LePage wrote and copied";
  } else if (const auto written = mark_from(f[2], f[3]), kept = mark_from(f[4], f[5]); !written || !kept) {
    r.fault = "its sizes and checksums cannot be read";
  } else {
    r.written = *written;
    r.kept = *kept;
  }
  return r;
}

// The rewrite taken back, or why not, in words.
std::string put_back_one(int folder, const LepageRewrite& r) {
  const std::string name = r.file.filename().string(), copy = r.backup.filename().string();
  std::string fault;
  const Descriptor copy_fd = open_regular(folder, copy, fault);
  if (!copy_fd) return name + " is not put back: its copy " + copy + " " + fault + "; both stay as they are";
  const std::optional<ContentMark> copy_mark = mark_of_open_file(copy_fd.get(), r.kept.size);
  if (copy_mark != r.kept)
    return name + " is not put back: its copy " + copy + " is no longer what LePage copied; both stay as they are";
  const Descriptor file_fd = open_regular(folder, name, fault);
  if (!file_fd) return name + " is not put back: it " + fault + "; " + copy + " stays as it is";
  const std::optional<ContentMark> file_mark = mark_of_open_file(file_fd.get(), std::max(r.written.size, r.kept.size));
  if (!file_mark)
    return name + " is not put back: it cannot be read (" + std::strerror(errno) + "); " + copy + " stays as it is";
  if (file_mark == r.kept && file_mark != r.written) {
    // The run ended between the copy and the rewrite: the file never left the old cell.
    if (::unlinkat(folder, copy.c_str(), 0) != 0)
      return name + " was not rewritten for the new cell; its copy " + copy + " cannot be removed (" +
             std::strerror(errno) + ")";
    return name + " was not rewritten for the new cell; the copy made for it, " + copy + ", goes";
  }
  if (file_mark != r.written)
    return name + " is not put back: it has changed since LePage rewrote it, and stays as it is; its version " +
           "before the new cell stays as " + copy;
  if (::renameat(folder, copy.c_str(), folder, name.c_str()) != 0)
    return name + " cannot be put back from " + copy + " (" + std::strerror(errno) + "): it stays in the new cell";
  return name + " is put back as it was before the new cell (from " + copy + ", the copy made for the new cell)";
}

}  // namespace

void rewrite_lepage_file(const std::filesystem::path& file, const std::string& text, std::vector<std::string>& notes,
                         const std::filesystem::path& journal) {
  if (journal.empty()) {
    rewrite_with_backup(file, text, notes);
    return;
  }
  rewrite_with_backup(file, text, notes,
                      [&](const fs::path& backup) { note_lepage_rewrite(journal, file, backup, text); });
}

ContentMark content_mark(std::string_view bytes) {
  Checksum sum;
  sum.add(bytes);
  return sum.mark();
}

void note_lepage_rewrite(const std::filesystem::path& journal, const std::filesystem::path& file,
                         const std::filesystem::path& backup, std::string_view written) {
  const std::string folder = journal.parent_path().empty() ? "." : journal.parent_path().string();
  const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) syskit::fail_errno("cannot open the folder of", journal);
  std::string fault;
  struct stat st {};
  const Descriptor copy = open_regular(dir.get(), backup.filename().string(), fault, nullptr, &st);
  const std::optional<ContentMark> kept =
      copy ? mark_of_open_file(copy.get(), static_cast<std::uint64_t>(st.st_size)) : std::nullopt;
  if (!kept) syskit::fail(EIO, "cannot read the copy just made", backup);

  // The lines of this run's record so far; the record names this process as its writer.
  std::string text = "writer " + std::to_string(::getpid()) + "\n";
  std::string record_fault;
  struct stat there {};
  if (::fstatat(dir.get(), journal.filename().c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(there.st_mode)) {
    // No record of LePage's: written over, a link would take the record to a file outside the folder.
    syskit::remove_file(journal);
  } else if (const std::optional<std::string> old = record_text(journal, record_fault)) {
    for (std::size_t at = 0; at < old->size();) {
      const std::size_t end = std::min(old->find('\n', at), old->size());
      const std::string_view line = std::string_view(*old).substr(at, end - at);
      if (!line.empty() && !line.starts_with("writer ")) text += std::string(line) + "\n";
      at = end + 1;
    }
  }
  text += file.filename().string() + "\t" + backup.filename().string() + "\t" + mark_text(content_mark(written)) +
          "\t" + mark_text(*kept) + "\n";
  syskit::write_file_atomic(journal, text);
}

std::vector<LepageRewrite> read_lepage_rewrites(const std::filesystem::path& journal, long& writer) {
  writer = 0;
  std::vector<LepageRewrite> rewrites;
  std::string fault;
  const std::optional<std::string> text = record_text(journal, fault);
  if (!text) return rewrites;
  const fs::path folder = journal.parent_path();
  long number = 0;
  for (std::size_t at = 0; at < text->size();) {
    const std::size_t end = std::min(text->find('\n', at), text->size());
    std::string_view line = std::string_view(*text).substr(at, end - at);
    at = end + 1;
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.starts_with("writer ")) {
      std::from_chars(line.data() + 7, line.data() + line.size(), writer);
      continue;
    }
    LepageRewrite r = rewrite_of_line(line, folder);
    r.line = number;
    rewrites.push_back(std::move(r));
  }
  return rewrites;
}

std::vector<std::string> put_back_lepage_files(const std::filesystem::path& journal) {
  std::vector<std::string> said;
  const std::string record = journal.filename().string();
  std::string fault;
  long writer = 0;
  const bool readable = record_text(journal, fault).has_value();
  const std::vector<LepageRewrite> rewrites =
      readable ? read_lepage_rewrites(journal, writer) : std::vector<LepageRewrite>{};
  if (!readable && fault != "is not there")
    said.push_back(record + " " + fault + ": it is no record of LePage's, and nothing is put back from it");
  const std::string folder = journal.parent_path().empty() ? "." : journal.parent_path().string();
  const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The last rewrite is taken back first (a file rewritten twice goes back through its later copy), and
  // what was done is said in the record's order.
  std::vector<std::string> done(rewrites.size());
  for (std::size_t i = rewrites.size(); i-- > 0;) {
    const LepageRewrite& r = rewrites[i];
    if (!r.fault.empty())
      done[i] = record + ", line " + std::to_string(r.line) + ", names nothing LePage rewrote (" + r.fault +
                "): nothing is put back from it";
    else if (!dir)
      done[i] =
          r.file.filename().string() + " cannot be put back: its folder cannot be read (" + std::strerror(errno) + ")";
    else
      done[i] = put_back_one(dir.get(), r);
  }
  said.insert(said.end(), std::make_move_iterator(done.begin()), std::make_move_iterator(done.end()));
  if (readable || fault != "is not there") {
    // The record has been acted on, or is none: either way it goes (a folder of its name stays).
    try {
      syskit::remove_file(journal);
    } catch (const std::exception& e) {
      said.push_back(record + " cannot be removed: " + e.what());
    }
  }
  return said;
}

void keep_lepage_files(const std::filesystem::path& journal) {
  try {
    syskit::remove_file(journal);
  } catch (const std::exception&) {}
}

void put_back_abandoned_lepage_files() {
  if (xtalmath::is_blank(PROJECT_STATE.structure_folder)) return;
  try {
    const fs::path journal = FULLPATH(std::string(LEPAGE_UNDO_FILE));
    struct stat st {};
    if (::lstat(journal.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
    long writer = 0;
    read_lepage_rewrites(journal, writer);
    // A run in progress (this program's own, or another's on the project) still holds its record; a process
    // that took the id of a writer that is gone (or the system's first process, named by hand) is none.
    if (S_ISREG(st.st_mode) && writer > 0 && writer <= std::numeric_limits<pid_t>::max() &&
        syskit::file_writer_runs(static_cast<pid_t>(writer), journal))
      return;
    const std::vector<std::string> said = put_back_lepage_files(journal);
    if (said.empty()) return;
    const bool followed = std::any_of(said.begin(), said.end(), [](const std::string& line) {
      return line.find(" is put back as it was") != std::string::npos ||
             line.find(" was not rewritten for the new cell") != std::string::npos;
    });
    std::string text =
        literal_text(followed ? "A run ended after LePage had rewritten files of this project for a new cell, "
                                "before the instruction file took that cell. So that the files stand in "
                                "one cell:"
                              : "The project's folder holds lepage.undo, a record of files to put back "
                                "to the cell of the instruction file. It is not followed, and goes:");
    for (const std::string& line : said) text += "%nl" + literal_text(line);
    OVXINFOMESSAGE(text);
  } catch (const std::exception&) {
    // A record that cannot be read now is looked at again at the next job.
  }
}

namespace {

[[maybe_unused]] const bool looks_for_abandoned_rewrites = [] {
  add_job_start_reset(&put_back_abandoned_lepage_files);
  return true;
}();

}  // namespace

}  // namespace orvex
