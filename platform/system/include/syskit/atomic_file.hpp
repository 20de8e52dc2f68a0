// Atomic replacement of a file: write all of it beside the old one, then rename it into place.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string_view>

namespace syskit {

namespace detail {

// An output buffer over a POSIX descriptor that remembers the first write error (errno).
class FdStreamBuf : public std::streambuf {
 public:
  FdStreamBuf();
  void attach(int fd) noexcept;
  bool flush_buffer() noexcept;
  int error() const noexcept { return error_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool write_all(const char* data, std::size_t size) noexcept;
  // Not cleared: a page of it is first touched when written, and a small file takes few.
  std::unique_ptr<char[]> buffer_;
  int fd_ = -1;
  int error_ = 0;
};

// Holds the buffer so that it is built before the std::ostream that uses it.
struct AtomicWriterBuffer {
  FdStreamBuf buffer;
};

}  // namespace detail

// An output stream onto a hidden temporary file in the target's folder (".<name>.<unique>.part", the unique
// part led by the writer's process id: temporary_file_writer).
// commit() flushes it to the disk and renames it over the target, so that readers see either the whole old
// file or the whole new one, also after a crash. Without commit (an exception, a return, a killed process
// aside) the old file stays as it was; the destructor removes the temporary file, and so does
// remove_unfinished_files() for a writer whose destructor never runs (a program that ends while it writes).
//
// The temporary file takes the permissions of the file it replaces; a new file gets new_file_mode less the
// umask. A target that is a symbolic link has the file it points to replaced, and the link stays.
class AtomicWriter : private detail::AtomicWriterBuffer, public std::ostream {
 public:
  // Throws SystemError when the temporary file cannot be made (folder missing, no permission, the target
  // is a folder).
  explicit AtomicWriter(const std::filesystem::path& target, unsigned new_file_mode = 0666);
  AtomicWriter(const AtomicWriter&) = delete;
  AtomicWriter& operator=(const AtomicWriter&) = delete;
  ~AtomicWriter() override;

  // Throws SystemError naming the target on any write, sync or rename failure; the old file is then
  // untouched and the temporary file removed. Calling it twice is a programming error (std::logic_error).
  void commit();

  const std::filesystem::path& target() const noexcept { return target_; }
  const std::filesystem::path& temporary_path() const noexcept { return temporary_; }
  bool committed() const noexcept { return committed_; }

 private:
  void discard() noexcept;
  std::filesystem::path target_;       // as the caller named it, for messages
  std::filesystem::path real_target_;  // where the rename goes (a link followed)
  std::filesystem::path temporary_;
  int fd_ = -1;
  bool committed_ = false;
};

// A file written in place from its start (made when missing, emptied when there), for a listing that
// grows while a program runs and shows what it holds so far. Unlike a std::ofstream it keeps the system's
// reason for the first write that failed (ENOSPC on a full disk), so that the program can say why its
// file stops short; after that the stream is bad and writes nothing more.
class OutputFile : private detail::AtomicWriterBuffer, public std::ostream {
 public:
  // Throws SystemError when the file cannot be opened for writing.
  explicit OutputFile(const std::filesystem::path& path, unsigned new_file_mode = 0666);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() override;

  // 0 while everything written so far has reached the file (what is still buffered aside), else the
  // errno of the first failure.
  int error() const noexcept { return buffer.error(); }
  // Writes out what is buffered and closes the file: 0, or the errno of the first failure of any write
  // or of the close. A second call returns the same.
  int close() noexcept;
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  int close_error_ = 0;
};

// The whole file in one call. Throws SystemError.
void write_file_atomic(const std::filesystem::path& path, std::string_view content, unsigned new_file_mode = 0666);

// The process that made a temporary file of AtomicWriter, read from the file's name; nullopt for a name that
// the writer does not give. A name made before the id was part of it gives a process that may not exist.
std::optional<pid_t> temporary_file_writer(std::string_view file_name);

// Whether the writer of such a temporary file still runs: the process of the id its name gives, begun no
// later than the file was made (not another process that got the id after the writer ended), running a
// program of the suite (this program or one installed beside it). A process whose facts are out of sight
// counts as the writer. False for a name that no writer gives.
bool temporary_file_writer_runs(const std::filesystem::path& file);
// The same for any file that names its writer's process id inside: whether that process runs, began no later
// than the file was made, and runs a program of the suite.
bool file_writer_runs(pid_t writer, const std::filesystem::path& file);

// Removes the temporary files of the atomic writers that are still open: what a program calls as it ends
// without unwinding (std::_Exit while a module writes), so that an abandoned write leaves nothing behind.
// The writers themselves are not to be used afterwards. Also run at std::exit.
void remove_unfinished_files() noexcept;

}  // namespace syskit
