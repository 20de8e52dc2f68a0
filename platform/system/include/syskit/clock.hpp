// Clocks and dates: the date and time texts of the suite, elapsed and CPU seconds, and pauses.
#pragma once

#include <chrono>
#include <string>

namespace syskit {

// A moment of the local calendar: month 1-12, day 1-31, hour 0-23, minute 0-59, second 0-60.
struct CalendarTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Local time (the TZ of the process). Throws std::system_error for a time the system cannot convert.
CalendarTime local_time(std::chrono::system_clock::time_point when);
CalendarTime local_time_now();

// The texts take a moment that is checked first: an impossible date or time (31 April, hour 24) or a year
// outside 0-9999 throws std::invalid_argument. Without an argument they tell the present local time.
std::string DATE(const CalendarTime& when);   // "dd/mm/yyyy", day first, 10 characters
std::string EDATE(const CalendarTime& when);  // "yyyy-mm-dd", 10 characters
std::string TIME(const CalendarTime& when);   // "hh:mm:ss", 8 characters
// "Saturday, 12 December 2026": English names, the day without a leading zero, the year in full.
// At most 28 characters, trimmed (blank-padded to 30 where it leaves the program).
std::string FDATE(const CalendarTime& when);
std::string DATE();
std::string EDATE();
std::string TIME();
std::string FDATE();

// Seconds of wall time since the program started (a steady clock: differences time a task).
double CLOCK();
// Seconds of CPU time used by the process so far.
double cpu_seconds();

// Pauses the calling thread; zero, negative or NaN seconds return at once.
void sleep_seconds(double seconds);

}  // namespace syskit
