// Clocks and dates.
#include "syskit/clock.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace syskit {

namespace {

// Turns time points into calendar fields, formats such fields as date and time texts, and measures
// elapsed and CPU seconds. The formatters that take a CalendarTime run checked_date first, so an
// impossible moment throws before any text is built. The forms without an argument read the system
// clock through local_time_now and pass the result on to these. CLOCK counts from program_start,
// which is set while this file's statics are initialised.
const std::chrono::steady_clock::time_point program_start = std::chrono::steady_clock::now();

const char* const weekday_names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const month_names[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// ok() knows month lengths and leap years: 29 February 2024 passes, 29 February 2023 fails. The
// separate range tests are still needed, because chrono leaves the stored value unspecified for a
// number too large for its small fields, so ok() alone might accept month 257.
std::chrono::year_month_day checked_date(const CalendarTime& t) {
  const std::chrono::year_month_day ymd{std::chrono::year{t.year}, std::chrono::month{static_cast<unsigned>(t.month)},
                                        std::chrono::day{static_cast<unsigned>(t.day)}};
  const bool time_ok =
      t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 60;
  if (t.year < 0 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 || !ymd.ok() || !time_ok) {
    char text[96];
    std::snprintf(text, sizeof text, "not a valid date and time: %d-%d-%d %d:%d:%d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    throw std::invalid_argument(text);
  }
  return ymd;
}

// The text snprintf wrote into a 16-character buffer, taken by its length: a year of more than four digits is
// cut rather than read past, and GCC 12 at -O3 no longer sees a strlen it takes for an overlapping copy.
std::string formatted(const char (&text)[16], int written) {
  // A negative result from snprintf gives an empty string; the upper bound of 15 leaves out the
  // terminator.
  return std::string(text, static_cast<std::size_t>(std::clamp(written, 0, 15)));
}

}  // namespace

CalendarTime local_time(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  if (!::localtime_r(&seconds, &parts))
    throw std::system_error(errno, std::generic_category(), "cannot convert the time to local time");
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 become 2026 and 12.
  return CalendarTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

CalendarTime local_time_now() { return local_time(std::chrono::system_clock::now()); }

std::string DATE(const CalendarTime& when) {
  checked_date(when);
  char text[16];
  return formatted(text, std::snprintf(text, sizeof text, "%02d/%02d/%04d", when.day, when.month, when.year));
}

std::string EDATE(const CalendarTime& when) {
  checked_date(when);
  char text[16];
  return formatted(text, std::snprintf(text, sizeof text, "%04d-%02d-%02d", when.year, when.month, when.day));
}

std::string TIME(const CalendarTime& when) {
  checked_date(when);
  char text[16];
  return formatted(text, std::snprintf(text, sizeof text, "%02d:%02d:%02d", when.hour, when.minute, when.second));
}

std::string FDATE(const CalendarTime& when) {
  const auto ymd = checked_date(when);
  // c_encoding() numbers Sunday as 0, which fixes the order of weekday_names: 12 December 2026
  // gives 6, Saturday.
  const std::chrono::weekday weekday{std::chrono::sys_days{ymd}};
  char text[48];
  std::snprintf(text, sizeof text, "%s, %d %s %d", weekday_names[weekday.c_encoding()], when.day,
                month_names[when.month - 1], when.year);
  return text;
}

std::string DATE() { return DATE(local_time_now()); }
std::string EDATE() { return EDATE(local_time_now()); }
std::string TIME() { return TIME(local_time_now()); }
std::string FDATE() { return FDATE(local_time_now()); }

double CLOCK() { return std::chrono::duration<double>(std::chrono::steady_clock::now() - program_start).count(); }

double cpu_seconds() {
  timespec used{};
  // If the process clock cannot be read, the coarser std::clock() stands in.
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
  return static_cast<double>(used.tv_sec) + 1e-9 * static_cast<double>(used.tv_nsec);
}

void sleep_seconds(double seconds) {
  // Written as a negation so that NaN, for which every comparison is false, returns here too.
  if (!(seconds > 0.0)) return;
  // A day is far beyond any pause of the suite; the cap keeps the conversion to nanoseconds finite.
  std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, 86400.0)));
}

}  // namespace syskit
