// FRAMESRV: the conversion server of the CCD chain, started by the CCD panel without arguments in the
// structure folder.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "server.hpp"
#include "syskit/environment.hpp"
#include "gui/app.hpp"

int main(int argc, char** argv) {
  gui::start_windowed_program("framesrv");
  framesrv::ServerOptions options;
  options.folder = std::filesystem::current_path();
  options.home = syskit::env_value("ORVEXDIR").value_or("");
  const framesrv::StartWords said = framesrv::start_words({argv + std::min(argc, 1), argv + argc}, options.folder);
  if (!said.words.empty()) std::cerr << said.words << std::endl;
  if (said.end_status >= 0) return said.end_status;
  return framesrv::run_server(std::move(options));
}
