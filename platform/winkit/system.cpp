// Environment, clocks and dates, pauses, files, outside handlers and the CD tray.
#include "winkit/system.hpp"

#include "surface.hpp"

#include "gui/app.hpp"
#include "gui/winio.hpp"
#include "syskit/clock.hpp"
#include "syskit/environment.hpp"
#include "syskit/error.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/process.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace winkit {

namespace {

// Callers read 0 as success, so a failure without a positive number becomes EIO.
int error_of(const std::system_error& e) { return e.code().value() > 0 ? e.code().value() : EIO; }

std::string path_of(std::string_view s) { return std::string(detail::trimmed(s)); }

// Texts compare as if blank-padded to a common length.
bool padded_less(const std::string& a, const std::string& b) {
  // The shorter text is read as if blanks followed it: "ab" equals "ab  ", while "ab" followed by
  // a tab sorts before "ab", since a tab (9) is below a blank (32). Unsigned bytes put characters
  // above 127 after ASCII.
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
    unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
    if (ca != cb) return ca < cb;
  }
  return false;
}

int tray(unsigned long request) {
  // O_NONBLOCK lets the drive open even with no disc in it, as is needed to work the tray.
  int fd = ::open("/dev/cdrom", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  // errno is saved before the close, which may overwrite it.
  int result = ::ioctl(fd, request, 0) < 0 ? errno : 0;
  ::close(fd);
  return result;
}

}  // namespace

std::string GETENV(std::string_view name) {
  std::string n = path_of(name);
  if (n.empty()) return {};
  // A variable that is unset and one that is set but empty look the same to the caller.
  return syskit::env_value(n).value_or(std::string());
}

void GETENV(std::string_view name, gui::TextRef value) { detail::put_text(value, GETENV(name)); }

double CLOCK() { return syskit::cpu_seconds(); }
void CLOCK(double& seconds) { seconds = CLOCK(); }

std::string DATE() { return syskit::DATE(); }
std::string EDATE() { return syskit::EDATE(); }
std::string TIME() { return syskit::TIME(); }

std::string FDATE() {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The clock is read once, so the date and the time belong to the same moment.
  syskit::CalendarTime t = syskit::local_time_now();
  // Day of the week by Sakamoto's method (0 = Sunday).
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, so that a leap day falls at the end of the
  // counted year.
  int y = t.month < 3 ? t.year - 1 : t.year;
  // For 15 March 2024: 2024 + 506 - 20 + 5 + 2 + 15 = 2532, and 2532 % 7 = 5, which is "Fri".
  int wd = (y + y / 4 - y / 100 + y / 400 + offsets[t.month - 1] + t.day) % 7;
  char buf[40];
  // The two-digit day keeps the part before the time at 11 characters, so the time starts at
  // character 12 on every day of the month.
  std::snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %04d", days[wd], months[t.month - 1], t.day, t.hour,
                t.minute, t.second, t.year);
  return buf;
}

void SLEEP(double seconds) {
  // Written as a negation so that NaN returns at once too, as do 0 and negative times.
  if (!(seconds > 0)) return;
  // Without an application there is no event loop to run, so the thread simply sleeps.
  if (!QCoreApplication::instance()) {
    syskit::sleep_seconds(seconds);
    return;
  }
  // The windows go on painting and answering while the program waits.
  // A pause is the program's own: it goes on afterwards, whatever its windows show meanwhile.
  const gui::ScopedActivity working(gui::Activity::own_work);
  QEventLoop loop;
  // In this branch a pause is cut to one day, 86,400,000 ms, which still fits an int; 0.25 s gives
  // 250. The timer is set before exec because only its quit ends the loop.
  QTimer::singleShot(static_cast<int>(std::lround(std::min(seconds, 86400.0) * 1000)), &loop, &QEventLoop::quit);
  loop.exec();
}

void ERASE(std::string_view file, int& code) {
  try {
    // A false result means that there was no such file, which is reported as ENOENT.
    code = syskit::remove_file(path_of(file)) ? 0 : ENOENT;
  } catch (const std::system_error& e) {
    code = error_of(e);
  }
}

void RENAME_FILE(std::string_view from, std::string_view to, int& code) {
  try {
    syskit::rename_file(path_of(from), path_of(to));
    code = 0;
  } catch (const std::system_error& e) {
    code = error_of(e);
  }
}

// The error number is discarded here; a caller that has to know the outcome passes a code.
void RENAME_FILE(std::string_view from, std::string_view to) {
  int code = 0;
  RENAME_FILE(from, to, code);
}

void MAKEDIRECTORY(std::string_view folder, int& code) {
  std::string f = path_of(folder);
  // A blank name is answered here and never reaches the file system.
  if (f.empty()) {
    code = EINVAL;
    return;
  }
  try {
    syskit::make_folder(f);
    code = 0;
  } catch (const std::system_error& e) {
    code = error_of(e);
  }
}

void SETOPENDIALOGPATH(std::string_view folder) { gui::set_file_dialog_folder(detail::trimmed(folder)); }

void SORTCHARACTERARRAY(std::span<std::string> texts, int n) {
  // A negative n sorts nothing and one past the end sorts the whole array. Texts after the first n
  // keep their places.
  const auto count = static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(texts.size())));
  std::stable_sort(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(count), padded_less);
}

int USEURL(std::string_view address) {
  std::string target = path_of(address);
  if (target.empty()) return EINVAL;
  // The handler must not take a document whose name starts with "-" for an option of its own.
  if (target.front() == '-') target = "./" + target;
  std::string opener = GETENV("ORVEX_URL_OPENER");
  // A variable set to an empty value counts as unset.
  if (opener.empty()) opener = "xdg-open";
  try {
    syskit::Process started = syskit::start_process(syskit::Command(opener, {target}));
    return 0;  // not waited for: the handler runs on beside the program
  } catch (const std::system_error& e) {
    return error_of(e);
  }
}

int OPENCDTRAY() { return tray(CDROMEJECT); }
int CLOSECDTRAY() { return tray(CDROMCLOSETRAY); }

}  // namespace winkit
