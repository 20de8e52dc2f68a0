// A copy of the example project sucrose with a settings folder, a font and a runtime folder of its own, and
// the command that runs orvex32 on it without a screen, driven by a script that starts from the main window.
#pragma once

#include <filesystem>
#include <string>

#include "orvex_test/temp_folder.hpp"
#include "syskit/process.hpp"

namespace orvex_test {

struct HeadlessSucrose {
  TempFolder root;
  std::filesystem::path project = root / "sucrose", home = root / "home", runtime = root / "run";

  explicit HeadlessSucrose(const char* name) : root(name) {
    namespace fs = std::filesystem;
    const fs::path examples = fs::path(ORVEX_TEST_DIR) / ".." / "examples";
    fs::create_directories(project);
    fs::create_directories(home);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    for (const char* file : {"sucrose.ins", "sucrose.hkl", "struct.cif"})
      fs::copy_file(examples / "sucrose" / file, project / file);
  }

  // orvex32 on the project, its script the main window's wait and then `script`.
  syskit::Command command(const std::string& script) const {
    const std::filesystem::path font = root.write("font.ttf", std::string("\0\1\0\0\0\x0b\0\x80", 8));
    const std::filesystem::path file =
        root.write("script.txt", "wait \"Orvex v0.1    : Crystallographic Programs for Linux\"\n" + script);
    syskit::Command c("/usr/bin/env",
                      {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "ORVEX_HEADLESS_RUN",
                       "QT_QPA_PLATFORM=offscreen", "ORVEX_HEADLESS_MESSAGES=stdout",
                       "ORVEX_DRIVER_SCRIPT=" + file.string(), "ORVEXDIR=" + home.string(), "PGFONT=" + font.string(),
                       "XDG_RUNTIME_DIR=" + runtime.string(), ORVEX32_PROGRAM, (project / "sucrose.ins").string()});
    c.working_folder = root.path();
    return c;
  }
};

}  // namespace orvex_test
