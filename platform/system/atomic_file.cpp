// Atomic replacement of files.
#include "syskit/atomic_file.hpp"

#include "syskit/error.hpp"
#include "syskit/open_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

namespace syskit {

namespace detail {

namespace {
constexpr std::size_t buffer_size = 1 << 16;
}

FdStreamBuf::FdStreamBuf() : buffer_(std::make_unique_for_overwrite<char[]>(buffer_size)) {
  setp(buffer_.get(), buffer_.get() + buffer_size);
}

void FdStreamBuf::attach(int fd) noexcept {
  fd_ = fd;
  setp(buffer_.get(), buffer_.get() + buffer_size);
}

bool FdStreamBuf::write_all(const char* data, std::size_t size) noexcept {
  if (error_ != 0) return false;
  if (fd_ < 0) {
    error_ = EBADF;
    return false;
  }
  while (size > 0) {
    const ssize_t done = ::write(fd_, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

bool FdStreamBuf::flush_buffer() noexcept {
  const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
  const bool ok = pending == 0 ? error_ == 0 : write_all(pbase(), pending);
  setp(buffer_.get(), buffer_.get() + buffer_size);
  return ok;
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type c) {
  if (!flush_buffer()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize FdStreamBuf::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;  // an empty view may carry no pointer at all, which memcpy must not see
  const auto count = static_cast<std::size_t>(n);
  if (count <= static_cast<std::size_t>(epptr() - pptr())) {
    std::memcpy(pptr(), s, count);
    pbump(static_cast<int>(count));
    return n;
  }
  if (!flush_buffer()) return 0;
  if (count >= buffer_size) return write_all(s, count) ? n : 0;
  std::memcpy(pptr(), s, count);
  pbump(static_cast<int>(count));
  return n;
}

int FdStreamBuf::sync() { return flush_buffer() ? 0 : -1; }

}  // namespace detail

namespace {

// The temporary files of the writers now open, for remove_unfinished_files().
struct Unfinished {
  std::mutex lock;
  std::set<std::string> paths;
};
Unfinished& unfinished() {
  static Unfinished* u = [] {
    std::atexit(remove_unfinished_files);
    return new Unfinished;  // outlives every static writer: never destroyed
  }();
  return *u;
}

void note_unfinished(const std::filesystem::path& p) {
  Unfinished& u = unfinished();
  const std::lock_guard<std::mutex> guard(u.lock);
  u.paths.insert(p.string());
}

void forget_unfinished(const std::filesystem::path& p) noexcept {
  Unfinished& u = unfinished();
  const std::lock_guard<std::mutex> guard(u.lock);
  u.paths.erase(p.string());
}

constexpr char name_digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int pid_digits = 5;     // 36^5 is above the largest process id Linux gives (2^22)
constexpr int unique_digits = 3;  // told apart among the writers of one process

// The writer's process id, then letters unique enough to make collisions rare; O_EXCL makes them harmless.
// The id lets a clean-up tell the file of a live writer from one that a killed writer left.
std::string unique_suffix() {
  static std::atomic<unsigned long> counter{0};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  unsigned long value = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(now.tv_sec) << 20) ^
                        (counter.fetch_add(1) * 0x9E3779B97F4A7C15ul);
  std::string text(pid_digits + unique_digits, '0');
  for (unsigned long pid = static_cast<unsigned long>(::getpid()), i = pid_digits; i-- > 0; pid /= 36)
    text[i] = name_digits[pid % 36];
  for (int i = pid_digits; i < pid_digits + unique_digits; ++i, value /= 36) text[i] = name_digits[value % 36];
  return text;
}

std::filesystem::path follow_link(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;  // a dangling link is replaced itself
  std::filesystem::path result(real);
  std::free(real);
  return result;
}

void sync_folder(const std::filesystem::path& folder) noexcept {
  // Makes the rename itself durable; some file systems refuse fsync on folders, and the data is safe anyway.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

AtomicWriter::AtomicWriter(const std::filesystem::path& target, unsigned new_file_mode)
    : std::ostream(&buffer), target_(target) {
  if (target.empty() || !target.has_filename()) syskit::fail(EINVAL, "cannot write a file named", target);
  real_target_ = follow_link(target);

  struct stat old {};
  const bool replacing = ::stat(real_target_.c_str(), &old) == 0;
  if (replacing && S_ISDIR(old.st_mode)) syskit::fail(EISDIR, "cannot replace", target);

  const std::filesystem::path folder = real_target_.parent_path();
  // Room for the prefix and suffix within the 255 bytes a name may have.
  const std::string base = real_target_.filename().string().substr(0, 200);
  for (int attempt = 0; fd_ < 0; ++attempt) {
    temporary_ = folder / ("." + base + "." + unique_suffix() + ".part");
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                 replacing ? S_IRUSR | S_IWUSR : static_cast<mode_t>(new_file_mode));
    if (fd_ < 0 && (errno != EEXIST || attempt >= 100)) {
      const int error = errno;
      temporary_.clear();
      syskit::fail(error, "cannot create a temporary file to write", target);
    }
  }
  note_unfinished(temporary_);
  if (replacing) {
    // Best effort: file systems without Unix permissions refuse this, and the content matters more.
    (void)::fchmod(fd_, old.st_mode & 07777);
  }
  buffer.attach(fd_);
}

std::optional<pid_t> temporary_file_writer(std::string_view name) {
  constexpr std::size_t tail = 1 + pid_digits + unique_digits + 5;  // ".k3x9a0qz.part"
  if (name.size() < 2 + tail || name.front() != '.' || !name.ends_with(".part")) return std::nullopt;
  const std::string_view suffix = name.substr(name.size() - tail, tail - 5);
  if (suffix.front() != '.') return std::nullopt;
  unsigned long pid = 0;
  for (std::size_t i = 1; i < suffix.size(); ++i) {
    const char* digit = std::strchr(name_digits, suffix[i]);
    if (suffix[i] == '\0' || digit == nullptr) return std::nullopt;
    if (i <= pid_digits) pid = pid * 36 + static_cast<unsigned long>(digit - name_digits);
  }
  return static_cast<pid_t>(pid);
}

namespace {

// A program of the suite: this one, or one installed beside it (any, where this one cannot be named).
bool suite_program(const std::filesystem::path& program) {
  const std::filesystem::path self = process_program_file(::getpid());
  if (self.empty() || program.filename() == self.filename()) return true;
  std::error_code ec;
  return std::filesystem::is_regular_file(self.parent_path() / program.filename(), ec);
}

// When the file was made as far as the kernel tells: its birth where the file system keeps it, its last
// change of content where that is earlier (a file whose time was set back), else that change alone.
std::optional<std::chrono::system_clock::time_point> made_at(const std::filesystem::path& file) {
  struct statx st {};
  if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MTIME | STATX_BTIME, &st) != 0) return std::nullopt;
  const auto at = [](const statx_timestamp& t) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
  };
  auto made = at(st.stx_mtime);
  if ((st.stx_mask & STATX_BTIME) != 0) made = std::min(made, at(st.stx_btime));
  return made;
}

}  // namespace

bool temporary_file_writer_runs(const std::filesystem::path& file) {
  const std::optional<pid_t> writer = temporary_file_writer(file.filename().string());
  return writer && file_writer_runs(*writer, file);
}

bool file_writer_runs(pid_t writer, const std::filesystem::path& file) {
  if (writer <= 0 || !process_alive(writer)) return false;
  const auto started = process_start_time(writer);
  const auto made = made_at(file);
  // What cannot be seen (another user's process behind a private /proc) may be the writer: its file stays.
  if (!started || !made) return true;
  // The process start is cut to the clock tick and a file's time lags by up to one; the wall clock, by
  // which both are compared, may be slewed meanwhile by a thousandth at most. So a live writer is never
  // taken for a process that began after its file was made.
  const auto age = std::chrono::system_clock::now() - *made;
  const auto slack = std::chrono::seconds(1) + std::max(age, decltype(age)::zero()) / 1000;
  if (*started > *made + slack) return false;  // the id went to another process after the writer ended
  // A process of that id since before the file, running a program of no writer: the name was not given by
  // a writer of this system (a system's first process, a process of a container whose ids these are).
  const std::filesystem::path program = process_program_file(writer);
  return program.empty() || suite_program(program);
}

void remove_unfinished_files() noexcept {
  Unfinished& u = unfinished();
  // A program that ends from a thread that holds the lock (it cannot, in practice) must still end.
  std::unique_lock<std::mutex> guard(u.lock, std::try_to_lock);
  if (!guard.owns_lock()) return;
  for (const std::string& p : u.paths) ::unlink(p.c_str());
  u.paths.clear();
}

AtomicWriter::~AtomicWriter() {
  if (!committed_) discard();
}

void AtomicWriter::discard() noexcept {
  buffer.attach(-1);
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    forget_unfinished(temporary_);
    temporary_.clear();
  }
}

void AtomicWriter::commit() {
  if (committed_ || fd_ < 0) throw std::logic_error("atomic writer of '" + target_.string() + "' committed twice");
  auto give_up = [this](int error, const char* action) {
    discard();
    setstate(std::ios::badbit);
    syskit::fail(error, action, target_);
  };
  if (!buffer.flush_buffer()) give_up(buffer.error(), "cannot write");
  if (bad()) give_up(EIO, "cannot write");
  if (::fsync(fd_) != 0) give_up(errno, "cannot write");
  const int fd = fd_;
  fd_ = -1;
  buffer.attach(-1);
  if (::close(fd) != 0) give_up(errno, "cannot write");
  if (::rename(temporary_.c_str(), real_target_.c_str()) != 0) give_up(errno, "cannot replace");
  committed_ = true;
  forget_unfinished(temporary_);
  temporary_.clear();
  sync_folder(real_target_.parent_path());
}

OutputFile::OutputFile(const std::filesystem::path& path, unsigned new_file_mode) : std::ostream(&buffer), path_(path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(new_file_mode));
  if (fd_ < 0) syskit::fail_errno("cannot write", path);
  buffer.attach(fd_);
}

OutputFile::~OutputFile() { close(); }

int OutputFile::close() noexcept {
  if (fd_ < 0) return close_error_;
  if (!buffer.flush_buffer()) setstate(std::ios::badbit);
  close_error_ = buffer.error();
  buffer.attach(-1);
  if (::close(fd_) != 0 && close_error_ == 0) close_error_ = errno;
  fd_ = -1;
  return close_error_;
}

void write_file_atomic(const std::filesystem::path& path, std::string_view content, unsigned new_file_mode) {
  AtomicWriter writer(path, new_file_mode);
  writer.write(content.data(), static_cast<std::streamsize>(content.size()));
  writer.commit();
}

}  // namespace syskit
