// Date and time texts, local time, clocks and pauses.
#include "syskit/clock.hpp"
#include "syskit/environment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <stdexcept>

namespace {

// The moment is passed in, so the expected texts depend on neither the machine's clock nor its
// zone. The rows cover zero padding (1 April gives 01 in DATE but a bare 1 in FDATE), a leap day,
// midnight and the last second of a day.
TEST(SyskitDateTexts, FixedMoments) {
  // Weekdays from GNU date: date -d 2026-12-12 +%A gives Saturday, and so on for each row.
  struct Case {
    syskit::CalendarTime when;
    const char* date;
    const char* edate;
    const char* time;
    const char* fdate;
  };
  const Case cases[] = {
      {{2026, 12, 12, 18, 7, 41}, "12/12/2026", "2026-12-12", "18:07:41", "Saturday, 12 December 2026"},
      {{2026, 4, 1, 0, 0, 0}, "01/04/2026", "2026-04-01", "00:00:00", "Wednesday, 1 April 2026"},
      {{2024, 2, 29, 23, 59, 59}, "29/02/2024", "2024-02-29", "23:59:59", "Thursday, 29 February 2024"},
      {{2000, 1, 1, 9, 5, 3}, "01/01/2000", "2000-01-01", "09:05:03", "Saturday, 1 January 2000"},
      {{1999, 12, 31, 12, 0, 0}, "31/12/1999", "1999-12-31", "12:00:00", "Friday, 31 December 1999"},
      {{2026, 9, 30, 1, 2, 3}, "30/09/2026", "2026-09-30", "01:02:03", "Wednesday, 30 September 2026"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(syskit::DATE(c.when), c.date);
    EXPECT_EQ(syskit::EDATE(c.when), c.edate);
    EXPECT_EQ(syskit::TIME(c.when), c.time);
    EXPECT_EQ(syskit::FDATE(c.when), c.fdate);
    // The longest English text, such as "Wednesday, 30 September 2026", has 9+2+2+1+9+1+4 = 28
    // characters, so it fits in 30.
    EXPECT_LE(syskit::FDATE(c.when).size(), 30u);
  }
}

TEST(SyskitDateTexts, ImpossibleMomentsAreRefused) {
  // Each entry breaks one field only, so a single missing check shows: 2026 is no leap year, for
  // instance, and the year 10000 needs a fifth digit.
  const syskit::CalendarTime bad[] = {
      {2026, 4, 31, 0, 0, 0}, {2026, 2, 29, 0, 0, 0}, {2026, 13, 1, 0, 0, 0}, {2026, 0, 1, 0, 0, 0},
      {2026, 1, 1, 24, 0, 0}, {2026, 1, 1, 0, 60, 0}, {2026, 1, 1, 0, 0, -1}, {10000, 1, 1, 0, 0, 0},
  };
  for (const auto& when : bad) {
    EXPECT_THROW(syskit::DATE(when), std::invalid_argument);
    EXPECT_THROW(syskit::FDATE(when), std::invalid_argument);
  }
}

TEST(SyskitDateTexts, LocalTimeFollowsTheTimeZone) {
  const auto saved = syskit::env_value("TZ");
  // 1797098861 s after the epoch is 2026-12-12 18:07:41 UTC (date -u -d '2026-12-12 18:07:41' +%s).
  const auto moment = std::chrono::system_clock::from_time_t(1797098861);
  syskit::set_env("TZ", "UTC0");
  ::tzset();
  const auto utc = syskit::local_time(moment);
  // POSIX counts the offset westward, so the minus sign means east and 18:07:41 becomes 19:07:41.
  syskit::set_env("TZ", "CET-1");  // one hour east of Greenwich, no summer time
  ::tzset();
  const auto cet = syskit::local_time(moment);
  // TZ belongs to the whole process, so later tests would inherit the change; a variable that was
  // unset must be unset again, not left empty.
  if (saved)
    syskit::set_env("TZ", *saved);
  else
    syskit::unset_env("TZ");
  ::tzset();

  EXPECT_EQ(syskit::EDATE(utc) + " " + syskit::TIME(utc), "2026-12-12 18:07:41");
  EXPECT_EQ(syskit::TIME(cet), "19:07:41");
  EXPECT_EQ(syskit::DATE().size(), 10u);
  EXPECT_EQ(syskit::TIME().size(), 8u);
}

TEST(SyskitClocks, SleepAndElapsedTime) {
  const double start = syskit::CLOCK();
  const double cpu_start = syskit::cpu_seconds();
  syskit::sleep_seconds(0.05);
  const double slept = syskit::CLOCK() - start;
  EXPECT_GE(slept, 0.05);
  EXPECT_LT(slept, 1.0);
  EXPECT_GE(syskit::cpu_seconds(), cpu_start);
  EXPECT_LT(syskit::cpu_seconds() - cpu_start, slept);  // sleeping uses no CPU to speak of

  const double before = syskit::CLOCK();
  syskit::sleep_seconds(-1.0);
  // NaN compares false with everything, so a plain test for a negative pause lets it through; it
  // must return at once like the others.
  syskit::sleep_seconds(std::nan(""));
  syskit::sleep_seconds(0.0);
  EXPECT_LT(syskit::CLOCK() - before, 0.01);
}

}  // namespace
