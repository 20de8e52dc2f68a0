// Short text messages between programs: a window with a class name receives them, any program sends.
//
// A receiving class listens on a local socket named after the class (upper-cased) in a folder that only
// the user can enter: $XDG_RUNTIME_DIR/orvex, or /tmp/orvex-<uid> when that variable names no folder.
// The folder is made with mode 0700; an existing one is used only when it is a real folder (not a link)
// owned by the user with no permission for group or others, so that no other user can plant a socket
// that answers in a receiver's name or read what is sent.
//
// Programs started by one main program talk among themselves only: the main program names a scope in the
// environment (ORVEX_MESSAGE_SCOPE), which every program it starts inherits, and the sockets of a scope are
// in a sub-folder of that name. A program started without the variable uses the folder itself, as always.
// A window class may also take messages from programs started alone (listen_outside_scope): it then also
// listens in the folder itself when nobody else does there, and this process, which answers such programs,
// may send to them when its own scope has no window of the class asked for.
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

// The private folder of the sockets of this program's scope, made when missing. Empty, with the reason in
// *error, when it cannot be made or fails the ownership and permission checks.
std::string message_folder(std::string* error = nullptr);
// The same for programs started alone (no scope).
std::string unscoped_message_folder(std::string* error = nullptr);

// The scope of this program: the environment variable ORVEX_MESSAGE_SCOPE when it holds a usable name
// (letters, digits, '_', '-', '.', at most 40 characters, not starting with '.'), else empty.
inline constexpr const char* kMessageScopeVariable = "ORVEX_MESSAGE_SCOPE";
std::string message_scope();
// Gives this program a scope of its own, owner + "-" + its process id, and puts it in the environment so
// that the programs it starts inherit it. Returns the scope. Call before any window listens.
std::string begin_message_scope(std::string_view owner);
// A window class of this program that also takes messages from programs started alone (see above).
void listen_outside_scope(std::string_view class_name);

// A window class of this program that serves one folder alone, its project's: its socket is named after the
// class and the folder, so that programs of several projects in one scope each have their own window of the
// class. A message to the class goes to the window bound to the sender's current folder when there is one,
// else to the window of the class that serves no folder; a window bound to another folder never receives it.
// Call before the window is shown.
void bind_class_to_folder(std::string_view class_name, const std::string& folder);
// True while this process has the socket of the class (listen_for_messages made it): other programs reach it.
bool receives_messages(std::string_view class_name);
// True when a window of the class answers where a message to it would go (this process's or another's).
bool class_answers(std::string_view class_name);

// The class name as it names a socket: trimmed and upper-cased. Empty when the name is blank, longer than
// 64 characters, or holds anything but letters, digits, '_', '-' and '.' (or starts with '.').
std::string message_class_key(std::string_view class_name);

// The text as it travels: line breaks and NULs become blanks, cut to 255 characters, blank-padded to 80.
std::string message_wire_text(std::string_view text);

// The socket that a message to the class goes to: its place in this program's scope, or outside the scope
// as described above. Empty when the class name or the folder is unusable.
std::string message_address(std::string_view class_name);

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
// Removes the sockets of this process and its scope's folder, leaving the listeners as they are: for a
// program about to end at once (_exit) from any thread. The first listener also has them removed when the
// program ends by SIGTERM, SIGINT, SIGHUP or SIGQUIT, unless it handles or ignores that signal itself.
void remove_message_channels() noexcept;
// True while this process listens for (or serves in-process) that class.
bool serves_class(std::string_view class_name);

}  // namespace gui
