// Messages between programs over local sockets in the user's private folder.
#include "gui/messaging.hpp"

#include "gui/winio.hpp"

#include <QByteArray>
#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace gui {

namespace {

using Clock = std::chrono::steady_clock;

// A receiver that got no complete text within this time is dropped.
constexpr int kReceiveTimeoutMs = 2000;

struct Listener {
  std::string name;  // the class name as the windows give it, for the delivery
  std::string path;  // the socket this process made, empty when it has none
  pid_t owner = 0;   // the process that made it (a forked child must not remove its parent's)
  int windows = 0;
  QPointer<QLocalServer> server;
  // The socket outside the scope, for the programs started alone (listen_outside_scope), when this
  // process took it.
  std::string outside_path;
  QPointer<QLocalServer> outside_server;
};

std::vector<std::string>& outside_scope_classes() {
  static std::vector<std::string> classes;
  return classes;
}

// The folder of this program's scope, where it has one; empty otherwise.
std::string scope_folder_path() {
  const char* scope = std::getenv("ORVEX_MESSAGE_SCOPE");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!scope || !*scope || std::string_view(scope).find('/') != std::string_view::npos ||
      std::string_view(scope) == "..")
    return {};
  struct stat st {};
  const std::string base = runtime && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)
                               ? std::string(runtime) + "/orvex"
                               : "/tmp/orvex-" + std::to_string(::geteuid());
  return base + "/" + scope;
}

// A scope's folder goes with the last socket in it (rmdir leaves a folder that still holds one).
void remove_scope_folder() {
  if (const std::string folder = scope_folder_path(); !folder.empty()) ::rmdir(folder.c_str());
}

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, Listener>& registry() {
  static std::map<std::string, Listener> r;
  return r;
}

// The classes bound to a folder (bind_class_to_folder), each with the mark of its folder.
std::map<std::string, std::string>& folder_bound_classes() {
  static std::map<std::string, std::string> classes;
  return classes;
}

// The mark of a folder on a socket's name: 16 hexadecimal digits of a hash (FNV-1a) of its canonical path.
std::string folder_mark(const std::string& folder) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::weakly_canonical(folder, ec);
  if (ec) path = std::filesystem::path(folder).lexically_normal();
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : path.string()) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  char mark[17];
  std::snprintf(mark, sizeof mark, "%016llx", static_cast<unsigned long long>(hash));
  return mark;
}

// The socket's name of a class in a message folder: the class, with its folder's mark when it is bound.
std::string socket_name(const std::string& key) {
  std::lock_guard lock(registry_mutex());
  const auto bound = folder_bound_classes().find(key);
  return bound == folder_bound_classes().end() ? key : key + "@" + bound->second;
}

std::string trim(std::string_view s) {
  auto a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  auto b = s.find_last_not_of(' ');
  return std::string(s.substr(a, b - a + 1));
}

// The sockets of this process and its scope's folder as a signal handler may read them: fixed arrays of
// characters, rewritten under the registry's lock whenever a listener comes or goes.
struct ChannelTable {
  static constexpr std::size_t capacity = 32;
  char paths[capacity][sizeof(sockaddr_un{}.sun_path)] = {};
  char scope_folder[sizeof(sockaddr_un{}.sun_path)] = {};
  volatile pid_t owner = 0;
};

ChannelTable& channel_table() {
  static ChannelTable table;
  return table;
}

void copy_path(char (&to)[sizeof(sockaddr_un{}.sun_path)], const std::string& from) {
  const std::size_t n = from.size() < sizeof to ? from.size() : 0;
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// Called with the registry's lock held.
void update_channel_table() {
  ChannelTable& t = channel_table();
  std::size_t slot = 0;
  for (const auto& [key, l] : registry()) {
    if (l.owner != ::getpid()) continue;
    for (const std::string* path : {&l.path, &l.outside_path})
      if (!path->empty() && slot < ChannelTable::capacity) copy_path(t.paths[slot++], *path);
  }
  for (; slot < ChannelTable::capacity; ++slot) t.paths[slot][0] = '\0';
  copy_path(t.scope_folder, scope_folder_path());
  t.owner = ::getpid();
}

// Only calls that a signal handler may make: the sockets of the table unlinked, the scope's folder removed
// when that leaves it empty.
void unlink_channel_table() noexcept {
  ChannelTable& t = channel_table();
  if (t.owner != ::getpid()) return;  // a forked child leaves its parent's sockets alone
  for (const auto& path : t.paths)
    if (path[0] != '\0') ::unlink(path);
  if (t.scope_folder[0] != '\0') ::rmdir(t.scope_folder);
}

// A program ended by a signal that would end it anyway (the terminal closed, an interrupt, a kill) removes
// its sockets first, then ends by the same signal.
void end_by_signal(int signal) {
  const int saved = errno;
  unlink_channel_table();
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigemptyset(&plain.sa_mask);
  ::sigaction(signal, &plain, nullptr);
  ::raise(signal);
  errno = saved;
}

void remove_channels_on_signals() {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    struct sigaction now {};
    // A handler of the program's own, or a signal it ignores, stays as it is.
    if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_DFL || (now.sa_flags & SA_SIGINFO) != 0)
      continue;
    struct sigaction removing {};
    removing.sa_handler = end_by_signal;
    ::sigemptyset(&removing.sa_mask);
    removing.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &removing, nullptr);
  }
}

// Sockets left behind by a crash are harmless (a sender is refused at once and the next listener replaces
// them), but a normal end removes its own.
void remove_socket_files() {
  std::lock_guard lock(registry_mutex());
  for (auto& [key, l] : registry()) {
    if (l.owner != ::getpid()) continue;
    if (!l.path.empty()) ::unlink(l.path.c_str());
    if (!l.outside_path.empty()) ::unlink(l.outside_path.c_str());
  }
  remove_scope_folder();
}

// Whether this process listens outside its scope for any class: it then answers programs started alone.
bool serves_outside_scope() {
  std::lock_guard lock(registry_mutex());
  for (const auto& [key, l] : registry())
    if (!l.outside_path.empty() && l.owner == ::getpid()) return true;
  return false;
}

bool usable_scope(std::string_view scope) {
  if (scope.empty() || scope.size() > 40 || scope.front() == '.') return false;
  for (char c : scope)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
  return true;
}

// The private folder `path`, made when missing, checked for its owner and mode.
std::string private_folder(const std::string& path, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return std::string();
  };
  struct stat st {};
  if (::mkdir(path.c_str(), 0700) == 0) {
    // The umask may have taken more than group and other bits away; the owner needs all three.
    if (::chmod(path.c_str(), 0700) != 0) return fail("cannot set the mode of " + path + ": " + std::strerror(errno));
  } else if (errno != EEXIST) {
    return fail("cannot make the message folder " + path + ": " + std::strerror(errno));
  }
  if (::lstat(path.c_str(), &st) != 0)
    return fail("cannot read the message folder " + path + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return fail("the message folder " + path + " is not a folder");
  if (st.st_uid != ::geteuid()) return fail("the message folder " + path + " belongs to another user");
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
    return fail("the message folder " + path + " is open to other users (mode " + mode + ")");
  }
  if (error) error->clear();
  return path;
}

void deliver_later(const std::string& name, const std::string& text) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app, [name, text] { deliver_message(name, text); }, Qt::QueuedConnection);
}

// True when a program accepts connections on the socket at `path` (a live receiver, not a leftover file).
bool socket_is_live(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool live = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return live;
}

void serve(QLocalServer* server, std::string key) {
  while (QLocalSocket* s = server->nextPendingConnection()) {
    auto buffer = std::make_shared<QByteArray>();
    auto* timer = new QTimer(s);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, s, [s] {
      s->abort();
      s->deleteLater();
    });
    timer->start(kReceiveTimeoutMs);
    QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    QObject::connect(s, &QLocalSocket::readyRead, s, [s, buffer, key, timer] {
      buffer->append(s->readAll());
      qsizetype end = buffer->indexOf('\n');
      if (end < 0 && buffer->size() <= static_cast<qsizetype>(kMessageMaxLength)) return;
      QByteArray text = buffer->left(end >= 0 ? end : static_cast<qsizetype>(kMessageMaxLength));
      QObject::disconnect(s, &QLocalSocket::readyRead, nullptr, nullptr);
      timer->stop();
      // The answer goes before the handler runs: the sender must not wait for the handler's work.
      s->write(QByteArray(kMessageReceived.data(), static_cast<qsizetype>(kMessageReceived.size())) + '\n');
      s->flush();
      s->disconnectFromServer();
      std::string name;
      {
        std::lock_guard lock(registry_mutex());
        auto it = registry().find(key);
        if (it == registry().end() || it->second.windows <= 0) return;
        name = it->second.name;
      }
      deliver_later(name, message_wire_text(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))));
    });
  }
}

bool wait_for(int fd, short events, Clock::time_point deadline) {
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

// A server listening on the socket at `path`, or nullptr (with the reason on standard error); a live socket
// of another process is left alone (quietly when `quiet`).
QLocalServer* listen_on(const std::string& path, const std::string& key, bool quiet) {
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    std::cerr << "messages: the socket path " << path << " is too long\n";
    return nullptr;
  }
  if (socket_is_live(path)) {
    if (!quiet) std::cerr << "messages: another program already receives the messages of " << key << '\n';
    return nullptr;
  }
  auto* server = new QLocalServer(QCoreApplication::instance());
  const QString qpath = QString::fromStdString(path);
  if (!server->listen(qpath)) {
    // What is left there is a leftover of a program that ended without removing it.
    QLocalServer::removeServer(qpath);
    if (!server->listen(qpath)) {
      std::cerr << "messages: cannot listen on " << path << ": " << server->errorString().toStdString() << '\n';
      delete server;
      return nullptr;
    }
  }
  QObject::connect(server, &QLocalServer::newConnection, server, [server, key] { serve(server, key); });
  return server;
}

}  // namespace

std::string unscoped_message_folder(std::string* error) {
  std::string base;
  struct stat st {};
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
    base = std::string(runtime) + "/orvex";
  else
    base = "/tmp/orvex-" + std::to_string(::geteuid());
  return private_folder(base, error);
}

std::string message_folder(std::string* error) {
  std::string base = unscoped_message_folder(error);
  const std::string scope = message_scope();
  if (base.empty() || scope.empty()) return base;
  return private_folder(base + "/" + scope, error);
}

std::string message_scope() {
  const char* scope = std::getenv(kMessageScopeVariable);
  return scope && usable_scope(scope) ? std::string(scope) : std::string();
}

std::string begin_message_scope(std::string_view owner) {
  std::string scope;
  for (char c : owner)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.') scope.push_back(c);
  if (scope.empty() || scope.front() == '.') scope.insert(0, "scope");
  scope = scope.substr(0, 28) + "-" + std::to_string(::getpid());
  ::setenv(kMessageScopeVariable, scope.c_str(), 1);
  return scope;
}

void listen_outside_scope(std::string_view class_name) {
  const std::string key = message_class_key(class_name);
  if (key.empty()) return;
  std::lock_guard lock(registry_mutex());
  auto& classes = outside_scope_classes();
  if (std::find(classes.begin(), classes.end(), key) == classes.end()) classes.push_back(key);
}

std::string message_class_key(std::string_view class_name) {
  std::string key = trim(class_name);
  if (key.empty() || key.size() > 64 || key.front() == '.') return {};
  for (char& c : key) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '_' || c == '-' || c == '.')) return {};
    c = static_cast<char>(std::toupper(u));
  }
  return key;
}

std::string message_wire_text(std::string_view text) {
  std::string s(text.substr(0, std::min(text.size(), kMessageMaxLength)));
  for (char& c : s)
    if (c == '\n' || c == '\r' || c == '\0') c = ' ';
  if (s.size() < kMessageLength) s.resize(kMessageLength, ' ');
  return s;
}

std::string message_address(std::string_view class_name) {
  const std::string key = message_class_key(class_name);
  if (key.empty()) return {};
  const std::string folder = message_folder();
  if (folder.empty()) return {};
  // A window of the class that serves the sender's folder (its project) answers for the class there.
  std::error_code ec;
  const std::string here = std::filesystem::current_path(ec).string();
  const std::string mark = ec ? std::string() : "@" + folder_mark(here);
  if (const std::string bound = folder + "/" + key + mark; !mark.empty() && socket_is_live(bound)) return bound;
  const std::string path = folder + "/" + key;
  // A program that answers programs started alone may address them too, when its scope has no such window.
  if (!message_scope().empty() && !socket_is_live(path) && serves_outside_scope()) {
    const std::string unscoped = unscoped_message_folder();
    if (!unscoped.empty()) {
      const std::string bound = unscoped + "/" + key + mark;
      return !mark.empty() && socket_is_live(bound) ? bound : unscoped + "/" + key;
    }
  }
  return path;
}

std::string send_message(std::string_view class_name, std::string_view text, int timeout_ms) {
  const std::string no_reply(kNoReply);
  std::string key = message_class_key(class_name);
  if (key.empty()) return no_reply;
  std::string wire = message_wire_text(text);
  {
    std::string name;
    {
      std::lock_guard lock(registry_mutex());
      auto it = registry().find(key);
      if (it != registry().end() && it->second.windows > 0) name = it->second.name;
    }
    // A window of this very process: its GUI thread could not answer a socket while this call waits.
    if (!name.empty() && QCoreApplication::instance()) {
      deliver_later(name, wire);
      return std::string(kMessageReceived);
    }
  }
  const std::string path = message_address(key);
  if (path.empty()) return no_reply;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return no_reply;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 1));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return no_reply;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  // A missing socket (no such class) or a leftover one (ECONNREFUSED) fails here at once; a full
  // queue of a busy receiver is tried again until the time is up.
  while (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINPROGRESS) {
      int err = 0;
      socklen_t len = sizeof err;
      if (!wait_for(fd, POLLOUT, deadline) || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
        return no_reply;
      break;
    }
    if (errno != EAGAIN || Clock::now() >= deadline) return no_reply;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  wire.push_back('\n');
  std::size_t sent = 0;
  while (sent < wire.size()) {
    ssize_t n = ::send(fd, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_for(fd, POLLOUT, deadline)) return no_reply;
    } else {
      return no_reply;
    }
  }

  std::string reply;
  char buf[256];
  while (reply.find('\n') == std::string::npos && reply.size() < 1024) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      reply.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno == EAGAIN || errno == EINTR) {
      if (!wait_for(fd, POLLIN, deadline)) break;
    } else {
      break;
    }
  }
  if (auto end = reply.find('\n'); end != std::string::npos) reply.resize(end);
  reply = trim(reply);
  return reply.empty() ? no_reply : reply;
}

bool listen_for_messages(std::string_view class_name) {
  const std::string key = message_class_key(class_name);
  if (key.empty()) {
    std::cerr << "messages: '" << trim(class_name) << "' cannot name a message class\n";
    return false;
  }
  bool outside = false;
  {
    std::lock_guard lock(registry_mutex());
    Listener& l = registry()[key];
    ++l.windows;
    l.name = trim(class_name);
    if (l.server) return true;
    const auto& classes = outside_scope_classes();
    outside = std::find(classes.begin(), classes.end(), key) != classes.end();
  }
  if (!QCoreApplication::instance()) return false;
  std::string why;
  std::string folder = message_folder(&why);
  if (folder.empty()) {
    std::cerr << "messages: " << why << "; other programs cannot reach " << key << '\n';
    return false;
  }
  const std::string path = folder + "/" + socket_name(key);
  QLocalServer* server = listen_on(path, key, false);
  if (!server) return false;
  // Programs started alone reach the first program of a scope that listens outside it, as they would
  // reach a program without a scope.
  QLocalServer* outside_server = nullptr;
  std::string outside_path;
  if (outside && !message_scope().empty()) {
    const std::string unscoped = unscoped_message_folder();
    if (!unscoped.empty()) {
      outside_path = unscoped + "/" + socket_name(key);
      outside_server = listen_on(outside_path, key, true);
      if (!outside_server) outside_path.clear();
    }
  }
  static bool cleanup_registered = false;
  if (!cleanup_registered) {
    std::atexit(remove_socket_files);
    remove_channels_on_signals();
    cleanup_registered = true;
  }
  std::lock_guard lock(registry_mutex());
  Listener& l = registry()[key];
  l.server = server;
  l.path = path;
  l.outside_server = outside_server;
  l.outside_path = outside_path;
  l.owner = ::getpid();
  update_channel_table();
  return true;
}

void stop_listening(std::string_view class_name) {
  const std::string key = message_class_key(class_name);
  if (key.empty()) return;
  QLocalServer* server = nullptr;
  QLocalServer* outside_server = nullptr;
  {
    std::lock_guard lock(registry_mutex());
    auto it = registry().find(key);
    if (it == registry().end()) return;
    if (--it->second.windows > 0) return;
    server = it->second.server.data();
    outside_server = it->second.outside_server.data();
    registry().erase(it);
    update_channel_table();
  }
  for (QLocalServer* s : {server, outside_server}) {
    if (!s) continue;
    s->close();  // removes the socket file
    s->deleteLater();
  }
}

void stop_all_listening() {
  std::map<std::string, Listener> all;
  {
    std::lock_guard lock(registry_mutex());
    all.swap(registry());
    update_channel_table();
  }
  for (auto& [key, l] : all) {
    if (l.owner != ::getpid()) continue;  // a forked child leaves its parent's sockets alone
    for (QLocalServer* s : {l.server.data(), l.outside_server.data()}) {
      if (!s) continue;
      s->close();
      delete s;
    }
    if (!l.path.empty()) ::unlink(l.path.c_str());
    if (!l.outside_path.empty()) ::unlink(l.outside_path.c_str());
  }
  remove_scope_folder();
}

void remove_message_channels() noexcept {
  // From any thread, even one that ends the program while the window thread is blocked: the lock is
  // not waited for (the table it guards is read as it stands).
  std::unique_lock lock(registry_mutex(), std::try_to_lock);
  unlink_channel_table();
}

void bind_class_to_folder(std::string_view class_name, const std::string& folder) {
  const std::string key = message_class_key(class_name);
  if (key.empty()) return;
  const std::string mark = folder_mark(folder);
  std::lock_guard lock(registry_mutex());
  folder_bound_classes()[key] = mark;
}

bool receives_messages(std::string_view class_name) {
  const std::string key = message_class_key(class_name);
  std::lock_guard lock(registry_mutex());
  const auto it = registry().find(key);
  return it != registry().end() && it->second.server && it->second.owner == ::getpid();
}

bool class_answers(std::string_view class_name) {
  if (serves_class(class_name)) return true;
  const std::string path = message_address(class_name);
  return !path.empty() && socket_is_live(path);
}

bool serves_class(std::string_view class_name) {
  const std::string key = message_class_key(class_name);
  std::lock_guard lock(registry_mutex());
  auto it = registry().find(key);
  return it != registry().end() && it->second.windows > 0;
}

}  // namespace gui
