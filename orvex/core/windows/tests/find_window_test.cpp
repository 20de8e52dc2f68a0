// OVXFINDWINDOW with the core's windows installed: the sockets of the window engine's messaging.
#include "orvex/core/process.hpp"

#include "gui/messaging.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace orvex {
namespace {

TEST(FindWindow, SeesOnlyLiveReceivers) {
  EXPECT_EQ(OVXFINDWINDOW("   "), 0);
  EXPECT_EQ(OVXFINDWINDOW("NOSUCHCLASS_SHELLTEST"), 0);
  const std::string folder = gui::message_folder();
  ASSERT_FALSE(folder.empty());
  const std::string path = folder + "/" + gui::message_class_key("PLATONMAIN_SHELLTEST");
  ::unlink(path.c_str());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  EXPECT_NE(OVXFINDWINDOW("platonmain_shelltest   "), 0);  // trailing blanks and case do not matter
  ::close(fd);                                             // the socket file stays behind, as after a crash
  EXPECT_EQ(OVXFINDWINDOW("PLATONMAIN_SHELLTEST"), 0);
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace orvex
