// The receiving program of the two-program message test: a window of class TESTRECV whose message
// callback appends "[text]" (the text exactly as it reads it) as one line to the file named by the first
// argument. The text "STOP" closes the window, which ends the program.
#include "dlgkit/dlgkit.hpp"
#include "winkit/winkit.hpp"

#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string log = argv[1];
  int result = 0, ctl = 0;
  dlgkit::OVXOPENDIALOGBOXW("Test receiver");
  dlgkit::OVXDEFINECLASSNAMEW("TESTRECV");
  dlgkit::OVXDEFINEMESSAGECALLBACKW([&log] {
    std::string text = winkit::CLEARWINSTRING("MESSAGE_TEXT");
    winkit::SENDREPLYMESSAGE("MESSAGE_RECEIVED");
    std::ofstream(log, std::ios::app) << '[' << text << "]\n";
    return text.rfind("STOP", 0) == 0 ? 0 : 2;
  });
  dlgkit::OVXWRITESTRINGW("Waiting for messages", 20, 0);
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  return 0;
}
