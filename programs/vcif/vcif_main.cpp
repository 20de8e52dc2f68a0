// vcif: the CIF syntax checker's command line over the toolbox's syntax check.
#include "vcif_main.hpp"

#include <ciftbx/syntax.hpp>
#include <syskit/atomic_file.hpp>

#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace vcif {

namespace {

// The name the program was started by (vcif or vcifs, or a link's name), for its own words.
std::string program_name(int argc, char** argv, bool silent_default) {
  const std::string fallback = silent_default ? "vcifs" : "vcif";
  // argc may be 0 and argv[0] null, so both are tested before the path is built.
  if (argc < 1 || argv[0] == nullptr) return fallback;
  const std::string name = std::filesystem::path(argv[0]).filename().string();
  // A path ending in a slash has an empty file name and takes the fallback too. The name serves
  // the messages only; it does not choose the silent form.
  return name.empty() ? fallback : name;
}

void usage(std::ostream& out, const std::string& name) {
  out << "usage: " << name << " [-s] [-o listing] FILE\n"
      << "  Checks the CIF 1.1 syntax of FILE and lists each error with its line.\n"
         "  -s          silent: write the error count (-1: no such file, -2: not checked) and the list\n"
         "              to vcif.out in the current folder instead\n"
         "  -o listing  also write the list to the file listing\n";
}

int exit_code(const ciftbx::SyntaxReport& report) {
  switch (report.outcome) {
  case ciftbx::CheckOutcome::Checked: return report.errors.empty() ? kClean : kErrors;
  case ciftbx::CheckOutcome::FileMissing: return kMissing;
  case ciftbx::CheckOutcome::NotChecked: break;
  }
  // Any outcome not matched above also ends here, so it cannot pass as clean.
  return kNotChecked;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// Turns a failed write into a message on standard error and false, so that run can still choose
// the exit status.
bool write_file(const std::string& name, const std::string& path, const std::string& text) {
  try {
    syskit::write_file_atomic(path, text);
  } catch (const std::exception& e) {
    std::cerr << name << ": " << e.what() << "\n";
    return false;
  }
  return true;
}

}  // namespace

int run(int argc, char** argv, bool silent_default) {
  const std::string name = program_name(argc, argv, silent_default);
  bool silent = silent_default;
  std::string listing_file;
  std::string cif;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-s" || arg == "--silent") {
      silent = true;
    } else if (arg == "-o" && i + 1 < argc) {
      // A trailing -o has no value to take and falls through to the usage error; when -o is
      // repeated, the last one counts.
      listing_file = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      usage(std::cout, name);
      return kClean;
    } else if (cif.empty() && !arg.empty() && (arg.front() != '-' || arg == "-")) {
      // A lone "-" is taken as the file name; a second name or an empty argument is a usage error.
      cif = arg;
    } else {
      usage(std::cerr, name);
      // Replaces the count of an earlier run with -2, so that a reader of vcif.out does not take
      // the old one for this run's.
      if (silent) write_file(name, "vcif.out", std::to_string(ciftbx::kNotChecked) + "\n");
      return kUsage;
    }
  }
  if (cif.empty()) {
    usage(std::cerr, name);
    if (silent) write_file(name, "vcif.out", std::to_string(ciftbx::kNotChecked) + "\n");
    return kUsage;
  }

  const ciftbx::SyntaxReport report = ciftbx::check_cif_syntax(cif);
  const std::string listing = joined(ciftbx::syntax_listing(report));
  int code = exit_code(report);
  if (silent) {
    // A failed write overrides the check's own result: a file with two errors then ends with 4,
    // not 1.
    if (!write_file(name, "vcif.out", std::to_string(report.error_count()) + "\n" + listing)) code = kNotChecked;
  } else {
    std::cout << listing << std::flush;
  }
  // Tried even when vcif.out could not be written, as the two outputs are independent.
  if (!listing_file.empty() && !write_file(name, listing_file, listing)) code = kNotChecked;
  return code;
}

}  // namespace vcif
