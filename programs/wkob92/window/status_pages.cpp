/*
 * Turns the progress reports of a running job into text on the status window. Commands and results
 * are kept in small tables, and whole pages are redrawn from them when a command starts and when
 * the run ends; in between, a phasing trial rewrites just the running command's row. The drawing
 * steps share cursor_, which draw_commands leaves on the running row for phase_trial to write
 * over. A table line has to be opened before a result is stored, so the progress calls open one
 * themselves if none exists.
 */
#include "status_pages.hpp"

#include <algorithm>

#include "fortio/edit.hpp"
#include "graphics.hpp"
#include "menus.hpp"
#include "status_window.hpp"
#include "wkob92/units.hpp"

namespace wkob92 {

namespace {

std::string name14(int code) {
  std::string n(command_word(code));
  n.resize(14, ' ');
  return n;
}

// One line of the page through operation 9: x 10 (or -10 for the arrow) is relative to the menu column.
void text_line(int x, int y, const std::string& text, int count) {
  Points& p = points();
  p.x[0] = x;
  p.y[0] = y;
  GRAPHS(p, count, 9, text, 0);
}

template <class T>
void put(std::string& s, const fortio::F& f, T v) {
  fortio::append(s, f, static_cast<double>(v));
}

}  // namespace

// The parts add up to 47 characters, and the resize pads them to the 48 that phase_trial stores as
// the shown length. A negative maximum is printed as 0.000.
std::string trial_text(int trial, int trials, float cfom, float cfom_max) {
  std::string t = "Trial ";
  fortio::append(t, fortio::I(4), trial);
  t += " / ";
  fortio::append(t, fortio::I(4), trials);
  t += "  CFom = ";
  put(t, fortio::F(5, 3), cfom);
  t += "  (max = ";
  put(t, fortio::F(5, 3), cfom_max < 0.0f ? 0.0f : cfom_max);
  t += ") ";
  t.resize(48, ' ');
  return t;
}

std::string cycle_message(const StatusDisplay::Cycle& c) {
  std::string m = "Set #";
  fortio::append(m, fortio::I(4), c.set);
  m += "     Cycle ";
  fortio::append(m, fortio::I(2), c.cycle);
  m += "(";
  m += c.mode == 1 ? "FFT" : "LsQ";
  m += ") R =";
  put(m, fortio::F(7, 2), 100.0f * c.r);
  // The first cycle has no previous R, so blanks take its place and the message still fills the 61
  // characters recycling_cycle asks for.
  if (c.cycle == 1) {
    m += "%";
    m.append(23, ' ');
  } else {
    m += "%  (previous =";
    put(m, fortio::F(7, 2), 100.0f * c.r_previous);
    m += "%)";
  }
  return m;
}

std::string final_r_text(float r_percent) {
  std::string t = " Final R =";
  put(t, fortio::F(7, 2), r_percent);
  t += "%  ";
  return t;
}

// Takes a fraction: 0.05 prints as 5.00%. A residual of zero or less, as when no recycling cycle
// was reported, leaves blanks before the prompt.
std::string end_line(float residual) {
  const float p = 100.0f * residual;
  std::string t;
  if (p > 0.0f) {
    t = "Final R =";
    put(t, fortio::F(7, 2), p);
    t += "%   ";
  } else {
    t = std::string(21, ' ');
  }
  return t + "Press Quit button again to finish !";
}

std::string last_look_message(float r_percent) {
  std::string t = " R = ";
  put(t, fortio::F(5, 2), r_percent);
  return t + "%";
}

void StatusPages::new_line(Lines& lines) {
  // Ten lines a table; an eleventh command of its kind in one run takes over the last line.
  if (lines.count < static_cast<int>(lines.text.size())) ++lines.count;
  // Blanking to 80 characters removes the result of an earlier command when the last line is
  // reused, and keeps the cut to the shown length in draw_commands within the text.
  lines.text[static_cast<std::size_t>(lines.count - 1)] = std::string(80, ' ');
}

void StatusPages::draw_header() { text_line(100, 60, header_, header_length_); }

void StatusPages::draw_commands(bool end_page) {
  const JobQueue& q = run_.queue();
  // The queue position is one past the running command: position 3 makes index 2 the running one,
  // so rows 0 to 2 are green and the rest cyan. Position 0 is treated as the first command.
  const std::size_t running = q.position == 0 ? 0 : q.position - 1;
  const int lh = xwin().line_height;
  int running_y = cursor_;
  int used_phasing = 0, used_fourier = 0, used_restart = 0;
  bool past_end = false;
  for (std::size_t k = 0; k < q.commands.size(); ++k) {
    const int y = cursor_ + lh;
    cursor_ = y;
    std::string text = name14(q.commands[k].code);
    int count = 14;
    int x = 10;
    bool finished = true;
    if (end_page) {
      if (text.starts_with("end")) past_end = true;
      if (past_end) x = -10;
      SETCOLR(12);
    } else {
      if (k == running) {
        x = -10;
        running_y = y;
      }
      finished = k <= running;
      SETCOLR(finished ? 10 : 11);
    }
    if (finished) {
      // The nth command of a kind takes the nth line of its table, hence a separate counter for
      // each kind. Nothing is added while the table has no shown length or its lines are used up,
      // as for commands the run never reached.
      const auto append = [&](const Lines& lines, int& used) {
        if (lines.length <= 0 || used >= lines.count) return;
        text += lines.text[static_cast<std::size_t>(used++)].substr(0, static_cast<std::size_t>(lines.length));
        count += lines.length;
      };
      if (text.starts_with("pha"))
        append(phasing_, used_phasing);
      else if (text.starts_with("fou"))
        append(fourier_, used_fourier);
      else if (text.starts_with("res"))
        append(restart_, used_restart);
    }
    text_line(x, y, text, count);
  }
  // On the end page the cursor stays at the last row instead, and run_ends puts its closing text
  // one row below.
  if (!end_page) cursor_ = running_y;
}

void StatusPages::job_read(const std::string& title) {
  if (!on()) return;
  XwinState& s = xwin();
  // A later call keeps the result tables and does not repeat this setup.
  if (initialised_ == 0) {
    phasing_ = fourier_ = restart_ = Lines{};
    int count = 79;
    GRAPHS(points(), count, 1, title, 0);
    initialised_ = 1;
  }
  s.line_height = s.height / 20;
  shell_scale().structure_file = run_.files().structure;
  NEWPAGE();
  const std::string clock = KOBTIME();
  const std::string& file = run_.files().structure;
  const auto dot = file.find('.');
  header_ = clock + "KOB92 runs on:  " + file.substr(0, std::min(dot, file.size()));
  header_length_ = 16 + static_cast<int>(clock.size()) + (dot == std::string::npos ? 0 : static_cast<int>(dot) + 1);
  SETCOLR(10);
  cursor_ = 60;
  draw_header();
  SETCOLR(11);
  for (const QueuedCommand& c : run_.queue().commands) {
    cursor_ += s.line_height;
    text_line(10, cursor_, name14(c.code), 14);
  }
  cursor_ = 60;
  UPDATEGRAPHICS();
}

void StatusPages::command_starts(int code) {
  if (!on()) return;
  // The line is opened before the page is drawn, so that this command's results do not overwrite
  // those of the previous command of its kind.
  if (code == cmd_phase) new_line(phasing_);
  if (code == cmd_fourier) new_line(fourier_);
  if (code == cmd_restart) new_line(restart_);
  NEWPAGE();
  cursor_ = 60;
  SETCOLR(10);
  draw_header();
  draw_commands(false);
  UPDATEGRAPHICS();
}

void StatusPages::phase_trial(int trial, int trials, float cfom, float cfom_max) {
  if (!on()) return;
  if (phasing_.count == 0) new_line(phasing_);
  const JobQueue& q = run_.queue();
  const int code = q.position == 0 || q.commands.empty() ? cmd_phase : q.commands[q.position - 1].code;
  const std::string line = trial_text(trial, trials, cfom, cfom_max);
  phasing_.text[static_cast<std::size_t>(phasing_.count - 1)] = line + std::string(32, ' ');
  phasing_.length = 48;
  SETCOLR(10);
  // 14 characters of name and 48 of trial text make the 62 drawn.
  text_line(10, cursor_, name14(code) + line, 62);
  UPDATEGRAPHICS();
}

void StatusPages::recycling_cycle(const Cycle& c) {
  if (!on()) return;
  if (draw_atoms) draw_atoms(c.mode);
  // Kept as a fraction for the end page, where end_line turns it into percent.
  residual_ = c.residual;
  const float r = 100.0f * c.r, rp = 100.0f * c.r_previous;
  set_message(cycle_message(c));
  if (c.cycle == 1) TOPL();
  if (c.stage != 0 && c.restart_marker == 1) TOPL();
  xwin().message_length = 61;
  // Stage 0 reports to the Fourier table, other stages to the restart table. Each cycle overwrites
  // the same line, so the last one reported is what remains behind the command.
  if (c.stage == 0) {
    if (fourier_.count == 0) new_line(fourier_);
    fourier_.text[static_cast<std::size_t>(fourier_.count - 1)] = final_r_text(c.cycle_limit == 100 ? rp : r);
  } else {
    if (restart_.count == 0) new_line(restart_);
    restart_.text[static_cast<std::size_t>(restart_.count - 1)] = final_r_text(c.stage == 1 ? r : rp);
  }
  // One less than the 20 characters of final_r_text, which drops just a trailing blank.
  fourier_.length = 19;
  restart_.length = 19;
  PRINTMESS();
  UPDATEGRAPHICS();
}

bool StatusPages::last_look(float r_percent) {
  // False tells the caller that nothing was shown.
  if (!on() || !look_at_atoms) return false;
  // The clearing takes the menu column too: the display's first request draws its buttons again.
  ZFLUSH();
  xwin().menu_redraw = 1;
  if (r_percent > 0.1f) set_message(last_look_message(r_percent));
  look_at_atoms();
  ZFLUSH();
  xwin().menu_redraw = 1;
  return true;
}

void StatusPages::run_ends(const std::string& text_in, bool failed) {
  // Done before the window check, so the caption is restored even when the pages are off.
  set_window_caption("KOB92 Status Window");
  if (!on()) return;
  const std::string text = KOBTIME() + text_in;
  NEWPAGE();
  SETCOLR(12);
  cursor_ = 60;
  draw_header();
  draw_commands(true);
  SETCOLR(12);
  text_line(100, cursor_ + xwin().line_height, text, static_cast<int>(text.size()));
  SETCOLR(14);
  int count = 79;
  GRAPHS(points(), count, 15, end_line(residual_), 0);
  UPDATEGRAPHICS();
  // Has to run before the wait below: the callback marks the job as over, and until then the close
  // box would still ask whether to quit.
  if (on_end_page) on_end_page();
  // A failed run where nobody sees the window keeps nobody waiting, not even a driver script that waits
  // for what a good run shows.
  if (failed && nobody_sees()) return;
  GETKEY1(-1);
}

}  // namespace wkob92
