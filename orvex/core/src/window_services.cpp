/*
 * Supplies the window services and what stands in for them in a program without windows.
 * window_services returns the object that set_window_services installed, or a built-in default
 * that writes messages to the error stream, answers questions by itself and reports no windows.
 * Code can thus call the services in either kind of program. The text of the chosen menu item is
 * also kept here, for the duration of a ChosenMenuItem object.
 */
#include "orvex/core/window_services.hpp"

#include "orvex/core/messages.hpp"
#include "orvex/core/project_state.hpp"

#include <cctype>
#include <iostream>
#include <utility>

namespace orvex {

namespace {

// Free Ghostscript viewers are listed on Ghostscript's own site.
constexpr std::string_view ghostscript_site = "https://www.ghostscript.com/";

std::string& chosen_item() {
  static std::string text;
  return text;
}

// A plain pointer without ownership: nothing here deletes the object, so whoever installs it must
// keep it alive until it is replaced.
WindowServices*& installed() {
  static WindowServices* services = nullptr;
  return services;
}

// The box text as plain lines for a terminal: "%nl" (and "%2nl" ...) break the line, "%%" is a "%",
// the other layout codes go with their "[...]" option. A "%" not followed by a code stays.
std::string plain_lines(std::string_view text) {
  std::string out;
  std::size_t k = 0;
  while (k < text.size()) {
    const char c = text[k];
    if (c != '%' || k + 1 == text.size()) {
      out += c;
      ++k;
      continue;
    }
    if (text[k + 1] == '%') {
      out += '%';
      k += 2;
      continue;
    }
    // Reads an optional count, then any backquotes, then a code of two letters: "a%2nlb" becomes a
    // and b with two line breaks between.
    std::size_t p = k + 1;
    int count = 0;
    while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) count = count * 10 + (text[p++] - '0');
    while (p < text.size() && text[p] == '`') ++p;
    // Without two letters the percent sign is ordinary text, so "50 % done" comes out unchanged.
    if (p + 1 >= text.size() || !std::isalpha(static_cast<unsigned char>(text[p])) ||
        !std::isalpha(static_cast<unsigned char>(text[p + 1]))) {
      out += c;
      ++k;
      continue;
    }
    const std::string_view code = text.substr(p, 2);
    p += 2;
    if (p < text.size() && text[p] == '[') {
      const auto close = text.find(']', p);
      // An option without its closing bracket takes the rest of the text with it.
      p = close == std::string_view::npos ? text.size() : close + 1;
    }
    if (code == "nl") out.append(static_cast<std::size_t>(count > 0 ? count : 1), '\n');
    k = p;
  }
  return out;
}

}  // namespace

// Nobody can answer, so the kind decides: 'N' gives 2 and other kinds give 1. The call returns at
// once and does not wait for input.
int WindowServices::message_box(char kind, std::string_view text) {
  std::cerr << "Orvex Message\n" << plain_lines(text) << std::endl;
  return kind == 'N' ? 2 : 1;
}

void WindowServices::file_check_box(const FileCheckNotice& notice) {
  std::cerr << "Orvex File Check\n" << notice.text << std::endl;
}

int WindowServices::create_job_window(std::string_view /*title*/) { return 0; }

void WindowServices::refresh_job_window(int /*handle*/) {}

bool WindowServices::write_job_line(std::string_view /*line*/) { return false; }

void WindowServices::value_changed(const void* /*value*/) {}

bool WindowServices::windows_running() { return false; }

void WindowServices::process_events(std::chrono::milliseconds /*longest*/) {}
void WindowServices::wait_on_programs(std::chrono::milliseconds longest) { process_events(longest); }

bool WindowServices::display_visible() { return false; }

void WindowServices::run_later(std::chrono::milliseconds /*delay*/, std::function<void()> /*task*/) {}

int WindowServices::find_window(std::string_view /*window_class*/) { return 0; }

std::string WindowServices::send_message(std::string_view /*window_class*/, std::string_view /*text*/) {
  return "no reply";
}

void WindowServices::stop_listening() {}

// Saying yes makes ISFONTPRESENT return 1 for a name that is not blank when no windows are
// installed.
bool WindowServices::font_installed(std::string_view /*family*/) { return true; }

// Returns the object installed before, or null if there was none. Passing null brings back the
// default.
WindowServices* set_window_services(WindowServices* services) {
  WindowServices* previous = installed();
  installed() = services;
  return previous;
}

WindowServices& window_services() {
  static WindowServices without_windows;
  WindowServices* services = installed();
  return services ? *services : without_windows;
}

MenuState MENU_STATE;

const std::string& chosen_menu_item() { return chosen_item(); }

// Sets the text and remembers the old one, which the destructor restores. Nested objects must end
// in reverse order, as local variables do, or an older text comes back too early.
ChosenMenuItem::ChosenMenuItem(std::string text) : previous_(std::exchange(chosen_item(), std::move(text))) {}

ChosenMenuItem::~ChosenMenuItem() { chosen_item() = std::move(previous_); }

int OVXHELPCONTROL() { return OPTION_FLAGS.on(option::ActivateBubbleHelp) ? 1 : 0; }

void POSTSCRIPT_MESSAGE() {
  OVXINFOMESSAGE(
      "No PostScript viewer is set up. Install one (Evince, Okular or gv; Ghostscript%nlrenders PostScript for "
      "them: " +
      std::string(ghostscript_site) +
      ")%nland enter its program as PostScript Viewer in the settings "
      "(File > SYSTEM > Applications),%nlor xdg-open to use the desktop's viewer.");
}

}  // namespace orvex
