// FRAMESRV: the conversion server of the CCD chain, started by the CCD panel without arguments in the
// structure folder.
#include <filesystem>

#include "server.hpp"
#include "syskit/environment.hpp"
#include "gui/app.hpp"

int main() {
  gui::start_windowed_program("framesrv");
  framesrv::ServerOptions options;
  options.folder = std::filesystem::current_path();
  options.home = syskit::env_value("ORVEXDIR").value_or("");
  return framesrv::run_server(std::move(options));
}
