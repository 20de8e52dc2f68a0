// Letting the window system work during long computations, pending keys, and the program's end.
#pragma once

namespace winkit {

// Processes the pending window events (repaints, clicks, messages) when at least 50 ms have passed
// since it last did; otherwise returns at once, so that calling it in an inner loop costs nothing.
void TEMP_YIELD();

// The oldest key pressed in any window of the program since the first call and not yet taken, 0 when
// none is waiting. Keys are collected while window events are processed (TEMP_YIELD, SLEEP, the
// windows' own loops). Characters give their code (Enter 13, Esc 27, Backspace 8, Tab 9); other keys 256
// plus the PC scan code: F1-F10 315-324, F11 389, F12 390, Home 327, Up 328, PgUp 329, Left 331,
// Right 333, End 335, Down 336, PgDn 337, Ins 338, Del 339. At most 64 keys wait.
int GTKY1();

// Ends the program at once: message sockets are removed and standard output is flushed, nothing else
// runs. Does not return.
[[noreturn]] void ABORTPROGRAM(int status = 0);
// The program's normal end (exit handlers run). Does not return.
[[noreturn]] void EXITPROGRAM(int status = 0);

}  // namespace winkit
