// Short text messages between programs: a window with a class name receives them, any program sends.
//
// A receiving class listens on a local socket named after the class (upper-cased) in a folder that only
// the user can enter: $XDG_RUNTIME_DIR/orvex, or /tmp/orvex-<uid> when that variable names no folder.
// The folder is made with mode 0700; an existing one is used only when it is a real folder (not a link)
// owned by the user with no permission for group or others, so that no other user can plant a socket
// that answers in a receiver's name or read what is sent.
//
// On the wire a message is its text (at most 255 characters, no line breaks) and one '\n'; the receiver
// answers "MESSAGE_RECEIVED\n" as soon as the text has arrived, and only then runs the window's message
// callback on the GUI thread, so that two programs that message each other from their handlers never
// wait on each other.
#pragma once

#include <string>
#include <string_view>

namespace gui {

// The answer of a receiver, and what a send returns when none came.
inline constexpr std::string_view kMessageReceived = "MESSAGE_RECEIVED";
inline constexpr std::string_view kNoReply = "no reply";
// Texts shorter than this are blank-padded to it; longer ones are sent whole up to kMessageMaxLength.
inline constexpr std::size_t kMessageLength = 80;
inline constexpr std::size_t kMessageMaxLength = 255;

// The private folder of the sockets, made when missing. Empty, with the reason in *error, when it cannot
// be made or fails the ownership and permission checks.
std::string message_folder(std::string* error = nullptr);

// The class name as it names a socket: trimmed and upper-cased. Empty when the name is blank, longer than
// 64 characters, or holds anything but letters, digits, '_', '-' and '.' (or starts with '.').
std::string message_class_key(std::string_view class_name);

// The text as it travels: line breaks and NULs become blanks, cut to 255 characters, blank-padded to 80.
std::string message_wire_text(std::string_view text);

// Sends one message to the program whose window has that class and returns the receiver's answer
// ("MESSAGE_RECEIVED"), or "no reply" when no window of the class exists, the receiver does not answer
// within timeout_ms, or the class name or the folder is unusable. An absent class answers at once. A class
// served by this process is delivered through the event queue without a socket. Safe from any thread
// except the GUI thread of a process whose own windows must answer it over a socket.
std::string send_message(std::string_view class_name, std::string_view text, int timeout_ms = 5000);

// The window engine calls these when a window with a class name is shown and when it closes; windows of
// one class share one listener. False (with a reason on standard error) when the socket cannot be made:
// the window still receives the messages that this process sends it. A live socket of another process
// under the same class is left alone.
bool listen_for_messages(std::string_view class_name);
void stop_listening(std::string_view class_name);
// Closes every listener and removes its socket (before the program ends at once).
void stop_all_listening();
// True while this process listens for (or serves in-process) that class.
bool serves_class(std::string_view class_name);

} // namespace gui
