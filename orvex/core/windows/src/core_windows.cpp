#include "orvex/core/core_windows.hpp"

#include "boxes.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/screen.hpp"
#include "xtalmath/text.hpp"
#include "orvex/core/window_services.hpp"

#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "gui/messaging.hpp"
#include "gui/output_window.hpp"
#include "gui/winio.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvex {

namespace {

class CoreWindows final : public WindowServices {
 public:
  int message_box(char kind, std::string_view text) override { return detail::show_message_box(kind, text); }

  void file_check_box(const FileCheckNotice& notice) override {
    detail::show_file_check_box(notice.missing, notice.name, notice.producer, notice.content);
  }

  int create_job_window(std::string_view title) override {
    int width = PROJECT_STATE.screen_width;
    int height = PROJECT_STATE.screen_height;
    if (width <= 0 || height <= 0) {
      const auto sizes = screen_sizes();
      width = sizes[0];
      height = sizes[1];
    }
    gui::OutputWindowSpec shape;
    shape.caption = std::string(xtalmath::trim(title));
    shape.x = 0;
    shape.y = std::max(PROJECT_STATE.menu_window_height, 0);
    shape.width = std::max(width, 200);
    shape.height = std::max(height - shape.y, 200);
    shape.max_lines = 1000;
    const int handle = gui::create_output_window(shape);
    gui::set_default_output_window(handle);
    return handle;
  }

  void refresh_job_window(int handle) override {
    if (auto* w = gui::find_output_window(handle)) w->refresh();
  }

  bool write_job_line(std::string_view line) override {
    auto* w = gui::default_output_window();
    if (!w) return false;
    w->write_line(line);
    return true;
  }

  void value_changed(const void* value) override { gui::window_update(value); }

  bool windows_running() override { return QCoreApplication::instance() != nullptr; }

  void process_events(std::chrono::milliseconds longest) override {
    if (!QCoreApplication::instance()) return;
    const gui::ScopedActivity working(gui::Activity::own_work);
    QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(longest.count()));
  }

  void wait_on_programs(std::chrono::milliseconds longest) override {
    if (!QCoreApplication::instance()) return;
    const gui::ScopedActivity waiting(gui::Activity::program_wait);
    QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(longest.count()));
  }

  bool display_visible() override { return gui::has_display(); }

  void run_later(std::chrono::milliseconds delay, std::function<void()> task) override {
    if (auto* app = QCoreApplication::instance()) QTimer::singleShot(delay, app, std::move(task));
  }

  int find_window(std::string_view window_class) override;

  std::string send_message(std::string_view window_class, std::string_view text) override {
    return gui::send_message(window_class, text);
  }

  void stop_listening() override { gui::stop_all_listening(); }

  bool font_installed(std::string_view family) override {
    for (int index = 1;; ++index) {
      const std::string name = gui::font_name(index);
      if (name.empty()) return false;
      if (xtalmath::upper(xtalmath::trim(name)) == family) return true;
    }
  }
};

int CoreWindows::find_window(std::string_view window_class) {
  const std::string key = gui::message_class_key(xtalmath::trim(window_class));
  if (key.empty()) return 0;
  // The handles only tell "there is one": 1 for a window of this process, 2 for another program's.
  if (gui::serves_class(xtalmath::trim(window_class))) return 1;
  const std::string path = gui::message_address(key);
  if (path.empty()) return 0;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return 0;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  // A socket left behind by a program that died refuses the connection.
  // A busy receiver with a full queue (EAGAIN) is still there.
  const bool live = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
  ::close(fd);
  return live ? 2 : 0;
}

}  // namespace

void install_core_window_services() {
  static CoreWindows windows;
  set_window_services(&windows);
}

void install_core_windows() {
  install_core_window_services();
  // A driver script's wait-idle waits for the module a menu item started, and the commands behind it.
  gui::driver().set_busy_check([] { return command_running(); });
  // Its job: from the job's start to its end, and an automatic run (AUTO-START) across all its jobs.
  gui::driver().set_job_check([] {
    const std::string module = active_module_text();
    return JOB_CONTROL.automatic_run != 0 || !(module.empty() || module == "none");
  });
  // wait-programs: the programs started where nobody sees them, which end with this one.
  gui::driver().set_programs_check([] { return helper_program_ids(); });
  // A wait on what a command that ended in failure would have shown ends the run (AUTO-START refused).
  gui::driver().set_failure_check([] { return command_failure(); });
}

}  // namespace orvex
