// orvex-send CLASS TEXT...: sends one message to the window of that class and prints its answer.
//
// The words after the class are joined by single blanks into the text (at most 255 characters, sent
// blank-padded to 80). Exit status 0 when the answer is "MESSAGE_RECEIVED", 1 when none came ("no reply"
// is printed), 2 for a wrong call.
#include "gui/messaging.hpp"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fprintf(argc < 3 ? stderr : stdout,
                 "usage: orvex-send CLASS TEXT...\n"
                 "Sends TEXT to the window of class CLASS and prints its answer.\n");
    return argc < 3 ? 2 : 0;
  }
  if (gui::message_class_key(argv[1]).empty()) {
    std::fprintf(stderr, "orvex-send: '%s' is not a window class name (letters, digits, _ - .)\n", argv[1]);
    return 2;
  }
  std::string text;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) text += ' ';
    text += argv[i];
  }
  if (text.size() > gui::kMessageMaxLength) {
    std::fprintf(stderr, "orvex-send: the text has %zu characters; at most %zu are sent\n", text.size(),
                 gui::kMessageMaxLength);
  }
  std::string reply = gui::send_message(argv[1], text);
  std::printf("%s\n", reply.c_str());
  return reply == gui::kMessageReceived ? 0 : 1;
}
