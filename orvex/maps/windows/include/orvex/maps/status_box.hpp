// The status box of FOURIER MAP: two lines and a bar of progress, the Halt button that stops a
// running map, Close, and Rhoscope to view the finished map. It stays open beside the program after
// the job, until Close or Rhoscope.
#pragma once

#include <string>
#include <string_view>

namespace orvex {

struct FourierStatus {
  std::string line1, line2;  // shown without their leading and trailing blanks
  double progress = 0;       // 0 to about 1
  int run_flag = 0;          // 1 while a map is being computed
  int window = 0;            // the box's control variable: 1 while it is open
};

extern FourierStatus FOURIER_STATUS;

// Blanks both lines and opens the box titled `title` (an open one is closed first).
void OPENSTATUSMESSAGE(std::string_view title);
void DISPLAYSTATUSBOX(std::string_view title);
// Redraws the two lines.
void UPDATESTATUSMESSAGE();
// Stores the fraction and redraws the bar.
void UPDATESTATUSBAR(double fraction);

// "&Halt FOURIER MAP" (greyed while the run flag is off): the run flag off, the box stays (2).
int CB_STATUS1();
// "&Close": closes the box (0) once no map is being computed, else nothing (2).
int CB_STATUS2();
// "&Rhoscope": once no map is being computed, the map viewer on the current map and the box closed (0);
// else nothing (2).
int CB_STATUS3();

}  // namespace orvex
