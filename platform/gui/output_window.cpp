#include "gui/output_window.hpp"

#include "engine.hpp"
#include "gui/app.hpp"

#include <QCloseEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextOption>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <streambuf>

namespace gui {

namespace {

// Listing text is mostly ASCII, but lines copied from data files may carry Latin-1 bytes.
QString decode(std::string_view bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError()) return s;
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Collects pending writes between event passes so that a burst of lines is shown in one update.
constexpr int kFlushDelayMs = 25;

class Frame final : public QWidget {
 public:
  std::function<void()> on_close;

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->accept();
    if (on_close) on_close();
  }
  // Callers widen a listing to its longest line after it was placed: it stays whole on the screen.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    detail::keep_on_screen(this, true);
  }
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    detail::keep_on_screen(this, true);
  }
};

std::deque<std::string>& typed_lines() {
  static std::deque<std::string> lines;
  return lines;
}

// Prompts now waiting, innermost last; a newly typed line answers the innermost one.
std::vector<OutputWindow::Impl*>& waiting_prompts() {
  static std::vector<OutputWindow::Impl*> waiting;
  return waiting;
}

PromptInput g_prompt_input = PromptInput::automatic;

}  // namespace

void set_prompt_input(PromptInput input) { g_prompt_input = input; }
PromptInput prompt_input() { return g_prompt_input; }

struct OutputWindow::Impl {
  Frame* frame = nullptr;
  QPlainTextEdit* text = nullptr;
  QLineEdit* input = nullptr;
  QTimer* flush_timer = nullptr;

  int max_lines = 0;
  bool echo = false;
  bool headless = false;
  bool open = true;

  // Text not yet in the document. Lines are separated by '\n' placed before each new line, so a
  // leading run of text continues the document's last (open) line.
  std::string pending;
  std::size_t pending_breaks = 0;
  bool pending_replaces_document = false;
  bool any_line = false;   // the window (document or pending) holds at least one line
  bool line_open = false;  // the last line was not ended and the next text continues it

  QEventLoop* prompt_loop = nullptr;
  bool prompt_entered = false;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  std::unique_ptr<std::streambuf> buffer;
  std::unique_ptr<std::ostream> out;

  void start_line() {
    if (any_line) {
      pending += '\n';
      ++pending_breaks;
    }
    any_line = true;
    line_open = true;
  }

  void append(std::string_view s) {
    if (s.empty()) return;
    if (echo) std::cout.write(s.data(), static_cast<std::streamsize>(s.size()));
    std::size_t pos = 0;
    while (pos < s.size()) {
      const std::size_t nl = s.find('\n', pos);
      const std::size_t end = nl == std::string_view::npos ? s.size() : nl;
      if (end > pos) {
        if (!line_open) start_line();
        const std::string_view piece = s.substr(pos, end - pos);
        // A CR would start a new block in the document and break the line count.
        if (piece.find('\r') == std::string_view::npos) {
          pending.append(piece);
        } else {
          for (const char c : piece)
            if (c != '\r') pending += c;
        }
      }
      if (nl == std::string_view::npos) break;
      if (!line_open) start_line();
      line_open = false;
      pos = nl + 1;
    }
    // Bound the memory of a long burst written without any event pass in between.
    if (max_lines > 0 && pending_breaks > 2 * static_cast<std::size_t>(max_lines)) trim_pending();
    schedule_flush();
  }

  void schedule_flush() {
    if (flush_timer && !flush_timer->isActive()) flush_timer->start();
  }

  // When the pending text alone holds more lines than the window keeps, everything in the document
  // would drop off the top: keep only the pending tail and replace the document with it.
  void trim_pending() {
    if (max_lines <= 0) return;
    const std::size_t pieces = pending_breaks + 1;
    const auto keep = static_cast<std::size_t>(max_lines);
    if (pieces <= keep) return;
    std::size_t skip = pieces - keep;  // newlines to pass
    std::size_t pos = 0;
    for (; skip > 0; --skip) pos = pending.find('\n', pos) + 1;
    pending.erase(0, pos);
    pending_breaks = keep - 1;
    pending_replaces_document = true;
  }

  void flush() {
    if (flush_timer) flush_timer->stop();
    if (pending.empty() && !pending_replaces_document) return;
    trim_pending();
    QTextDocument* doc = text->document();
    if (pending_replaces_document) doc->clear();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    QString chunk = decode(pending);
    // Characters that the document would take as block or frame boundaries.
    chunk.replace(QChar::ParagraphSeparator, u' ');
    chunk.replace(QChar(0xFDD0), u' ');
    chunk.replace(QChar(0xFDD1), u' ');
    cursor.insertText(chunk);
    pending.clear();
    pending_breaks = 0;
    pending_replaces_document = false;
    scroll_to_end();
  }

  void scroll_to_end() {
    QScrollBar* bar = text->verticalScrollBar();
    bar->setValue(bar->maximum());
  }

  void trim_document() {
    QTextDocument* doc = text->document();
    if (max_lines <= 0 || doc->blockCount() <= max_lines) return;
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::Start);
    const QTextBlock first_kept = doc->findBlockByNumber(doc->blockCount() - max_lines);
    cursor.setPosition(first_kept.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }

  void quit_prompt() {
    if (prompt_loop) prompt_loop->quit();
  }

  void handle_close() {
    open = false;
    quit_prompt();
  }

  void clear() {
    pending.clear();
    pending_breaks = 0;
    pending_replaces_document = false;
    any_line = false;
    line_open = false;
    if (flush_timer) flush_timer->stop();
    text->document()->clear();
  }
};

namespace {

class WindowBuffer final : public std::streambuf {
 public:
  explicit WindowBuffer(OutputWindow::Impl* d) : d_(d) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    d_->append(std::string_view(&ch, 1));
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    d_->append(std::string_view(s, static_cast<std::size_t>(n)));
    return n;
  }

 private:
  OutputWindow::Impl* d_;
};

}  // namespace

OutputWindow::OutputWindow(const OutputWindowSpec& spec) : d_(std::make_unique<Impl>()) {
  ensure_application();
  d_->headless = !has_display();
  d_->echo =
      spec.echo == OutputWindowSpec::Echo::on || (spec.echo == OutputWindowSpec::Echo::automatic && d_->headless);
  d_->max_lines = std::max(spec.max_lines, 0);

  auto* frame = new Frame;
  frame->setWindowTitle(decode(spec.caption));
  frame->on_close = [d = d_.get()] { d->handle_close(); };

  auto* text = new QPlainTextEdit(frame);
  text->setReadOnly(true);
  text->setUndoRedoEnabled(false);
  // A line longer than the window (a result line that names long paths) folds, at its blanks and after the
  // slashes of a path, rather than being read by scrolling sideways; a listing's columns stay as they are.
  text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  text->setMaximumBlockCount(d_->max_lines);
  QFont font =
      spec.font_family.empty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(decode(spec.font_family));
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  if (spec.font_point_size > 0) font.setPointSize(spec.font_point_size);
  text->setFont(font);

  auto* input = new QLineEdit(frame);
  input->setObjectName("prompt_input");
  input->setFont(font);
  input->hide();
  QObject::connect(input, &QLineEdit::returnPressed, input, [d = d_.get()] {
    if (!d->prompt_loop) return;
    d->prompt_entered = true;
    d->prompt_loop->quit();
  });

  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(text);
  layout->addWidget(input);

  auto* timer = new QTimer(frame);
  timer->setSingleShot(true);
  timer->setInterval(kFlushDelayMs);
  QObject::connect(timer, &QTimer::timeout, frame, [d = d_.get()] {
    d->flush();
    if (d->echo) std::cout.flush();
  });

  d_->frame = frame;
  d_->text = text;
  d_->input = input;
  d_->flush_timer = timer;
  d_->buffer = std::make_unique<WindowBuffer>(d_.get());
  d_->out = std::make_unique<std::ostream>(d_->buffer.get());

  // Below the main window, not over its status lines, and no larger than the room left on the screen.
  QPoint at = detail::clear_of_main_window(QPoint(spec.x, spec.y), frame, QSize());
  int height = std::max(spec.height, 1);
  if (at.y() > spec.y) height = std::max(std::min(height, spec.height - (at.y() - spec.y)), 200);
  int width = std::max(spec.width, 1);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect free = screen->availableGeometry();
    const QSize room = detail::window_room(screen);
    width = std::min(width, room.width());
    height = std::min(
        {height, room.height(), std::max(free.bottom() + 1 - at.y() - detail::frame_allowance().height(), 200)});
    at = detail::on_screen(screen, at, QSize(width, height));
  }
  frame->move(at);
  frame->resize(width, height);
  if (spec.show) frame->show();
}

OutputWindow::~OutputWindow() {
  *d_->alive = false;
  auto& waiting = waiting_prompts();
  waiting.erase(std::remove(waiting.begin(), waiting.end(), d_.get()), waiting.end());
  d_->quit_prompt();
  if (d_->echo) std::cout.flush();
  d_->frame->on_close = nullptr;
  delete d_->frame;
}

void OutputWindow::write(std::string_view text) { d_->append(text); }

void OutputWindow::write_line(std::string_view line) {
  d_->append(line);
  d_->append("\n");
}

std::ostream& OutputWindow::stream() { return *d_->out; }

void OutputWindow::refresh() {
  d_->out->flush();
  d_->flush();
  if (d_->echo) std::cout.flush();
  if (d_->frame->isVisible()) d_->text->viewport()->repaint();
}

void OutputWindow::clear() { d_->clear(); }

void OutputWindow::set_maximum_lines(int n) {
  d_->flush();
  d_->max_lines = std::max(n, 0);
  d_->text->setMaximumBlockCount(d_->max_lines);
  d_->trim_document();
}

int OutputWindow::maximum_lines() const { return d_->max_lines; }

std::optional<std::string> OutputWindow::read_line(std::string_view prompt_text) {
  Impl* d = d_.get();
  if (!d->open) return std::nullopt;
  d->out->flush();
  d->append(prompt_text);
  d->flush();
  if (d->echo) std::cout.flush();

  auto take_queued = [d]() -> std::string {
    std::string line = std::move(typed_lines().front());
    typed_lines().pop_front();
    d->append(line);
    d->append("\n");
    d->flush();
    return line;
  };

  if (!typed_lines().empty()) return take_queued();

  const bool from_stdin =
      g_prompt_input == PromptInput::standard_input || (g_prompt_input == PromptInput::automatic && d->headless);
  if (from_stdin) {
    std::string line;
    if (!std::getline(std::cin, line)) {
      d->append("\n");  // end the prompt line, so that later output starts a line of its own
      return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A terminal has already shown the typed line; a pipe has not.
    const bool saved = d->echo;
    if (isatty(STDIN_FILENO)) d->echo = false;
    d->append(line);
    d->append("\n");
    d->echo = saved;
    d->flush();
    return line;
  }

  QEventLoop loop;
  d->prompt_loop = &loop;
  d->prompt_entered = false;
  d->input->clear();
  d->input->show();
  d->input->setFocus();
  waiting_prompts().push_back(d);
  const std::shared_ptr<bool> alive = d->alive;
  {
    const ScopedActivity waiting(Activity::user_wait, d->input->window());
    loop.exec();
  }
  if (!*alive) return std::nullopt;  // the window was destroyed while waiting

  auto& waiting = waiting_prompts();
  waiting.erase(std::remove(waiting.begin(), waiting.end(), d), waiting.end());
  d->prompt_loop = nullptr;
  d->input->hide();
  if (d->prompt_entered) {
    const std::string line = d->input->text().toStdString();
    d->input->clear();
    d->append(line);
    d->append("\n");
    d->flush();
    return line;
  }
  if (d->open && !typed_lines().empty()) return take_queued();
  d->append("\n");
  d->flush();
  return std::nullopt;
}

void OutputWindow::close() {
  d_->frame->on_close = nullptr;
  d_->frame->close();
  d_->frame->on_close = [d = d_.get()] { d->handle_close(); };
  d_->handle_close();
}

bool OutputWindow::is_open() const { return d_->open; }
bool OutputWindow::echoes() const { return d_->echo; }
void OutputWindow::set_echo(bool on) { d_->echo = on; }

int OutputWindow::line_count() {
  d_->flush();
  return d_->any_line ? d_->text->document()->blockCount() : 0;
}

std::string OutputWindow::line(int index) {
  d_->flush();
  if (!d_->any_line || index < 0) return {};
  const QTextBlock block = d_->text->document()->findBlockByNumber(index);
  return block.isValid() ? block.text().toStdString() : std::string();
}

std::vector<std::string> OutputWindow::lines() {
  d_->flush();
  std::vector<std::string> result;
  if (!d_->any_line) return result;
  const QTextDocument* doc = d_->text->document();
  result.reserve(static_cast<std::size_t>(doc->blockCount()));
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) result.push_back(b.text().toStdString());
  return result;
}

QWidget* OutputWindow::widget() { return d_->frame; }
QPlainTextEdit* OutputWindow::text_view() { return d_->text; }

void queue_typed_line(std::string line) {
  typed_lines().push_back(std::move(line));
  auto& waiting = waiting_prompts();
  if (!waiting.empty()) waiting.back()->quit_prompt();
}

void clear_typed_lines() { typed_lines().clear(); }

std::size_t typed_lines_pending() { return typed_lines().size(); }

namespace {

struct Registry {
  std::map<int, std::unique_ptr<OutputWindow>> windows;
  int next = 1;
  int current = 0;
};

// Never destroyed: windows still open when the program ends belong to Qt's widget tree, and
// deleting them from a static destructor, after the toolkit's own statics are gone, crashes the exit.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

int create_output_window(const OutputWindowSpec& spec) {
  Registry& r = registry();
  const int handle = r.next++;
  r.windows.emplace(handle, std::make_unique<OutputWindow>(spec));
  return handle;
}

OutputWindow* find_output_window(int handle) {
  Registry& r = registry();
  const auto it = r.windows.find(handle);
  return it == r.windows.end() ? nullptr : it->second.get();
}

bool delete_output_window(int handle) {
  Registry& r = registry();
  const auto it = r.windows.find(handle);
  if (it == r.windows.end()) return false;
  // Take the window out of the table before destroying it, so that whatever its destruction
  // sets off finds a consistent table.
  std::unique_ptr<OutputWindow> window = std::move(it->second);
  r.windows.erase(it);
  if (r.current == handle) r.current = 0;
  window.reset();
  return true;
}

void set_default_output_window(int handle) {
  Registry& r = registry();
  r.current = r.windows.count(handle) ? handle : 0;
}

int default_output_window_handle() { return registry().current; }

OutputWindow* default_output_window() { return find_output_window(registry().current); }

}  // namespace gui
