// Test program in place of the conversion server: it takes the window class FRAMESRVSERVER, answers
// every message "MESSAGE_RECEIVED", records each text in framesrv-standin.log of its working folder
// (one per line, trailing blanks removed) and acts as the server does:
//   FRAMESRV      "PROGRAM_STARTED" to FRAMESRVGUI; when framesrv.ins and framesrvdir.dat are there,
//                 deletes framesrvdir.dat and writes framesrv_hkl.unimerge, four frames per SCANSET
//                 card with direction cosines (a log line "converted <n>"); then "UNIMERGE",
//                 "MAXIMIZE_WINDOW" and "PROGRAM_STOPPED" to FRAMESRVGUI, whatever the outcome.
//   KILL_SERVER   ends the program.
// It also ends after a minute without messages, so a failed test leaves nothing running.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "gui/messaging.hpp"

namespace {

void log(const std::string& line) {
  std::ofstream out("framesrv-standin.log", std::ios::app | std::ios::binary);
  out << line << '\n';
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void convert() {
  std::ifstream ins("framesrv.ins"), dir("framesrvdir.dat");
  if (!ins || !dir) {
    log("no input");
    return;
  }
  std::remove("framesrvdir.dat");
  std::ostringstream out;
  std::string card;
  int n = 0;
  while (std::getline(ins, card)) {
    if (card.rfind("SCANSET", 0) != 0) continue;
    for (int frame = 1; frame <= 4; ++frame) {
      ++n;
      char line[128];
      std::snprintf(line, sizeof line, "%5d%5d%5d%10.2f%10.2f%5d%9.5f%9.5f%9.5f%9.5f%9.5f%9.5f\n", n, 0, 1, 100.0 * n,
                    4.0, frame, 0.1, 0.2, 0.3, -0.4, 0.5, -0.6);
      out << line;
    }
  }
  std::ofstream("framesrv_hkl.unimerge", std::ios::binary) << out.str();
  log("converted " + std::to_string(n));
}

}  // namespace

int main() {
  const std::string folder = gui::message_folder();
  if (folder.empty()) return 2;
  const std::string path = folder + "/FRAMESRVSERVER";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return 2;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(server, 8) != 0)
    return 2;
  log("started");
  for (;;) {
    pollfd p{server, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) break;
    const int c = ::accept(server, nullptr, nullptr);
    if (c < 0) continue;
    std::string text;
    char buffer[512];
    while (text.find('\n') == std::string::npos) {
      const ssize_t n = ::read(c, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    const char reply[] = "MESSAGE_RECEIVED\n";
    [[maybe_unused]] const ssize_t written = ::write(c, reply, sizeof reply - 1);
    ::close(c);
    text = trimmed(text.substr(0, text.find('\n')));
    log(text);
    if (text == "KILL_SERVER") break;
    if (text == "FRAMESRV") {
      gui::send_message("FRAMESRVGUI", "PROGRAM_STARTED");
      convert();
      for (const char* m : {"UNIMERGE", "MAXIMIZE_WINDOW", "PROGRAM_STOPPED"}) gui::send_message("FRAMESRVGUI", m);
    }
  }
  ::close(server);
  ::unlink(path.c_str());
  return 0;
}
