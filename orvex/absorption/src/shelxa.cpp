/*
 * Renders absorption options as program arguments and as blank-padded text lines. The argument
 * list is built once, and the one-line text is put together from its entries, so both show the
 * same numbers.
 */
#include "orvex/absorption/shelxa.hpp"

#include <algorithm>
#include <cstdio>

#include "fortio/format.hpp"

namespace orvex {

namespace {

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// Exactly 8 characters come back: "abc" gains five blanks, and a longer name is cut.
std::string shelxa_job_name(std::string_view structure_name) {
  std::string name(structure_name.substr(0, std::min<std::size_t>(8, structure_name.size())));
  name.resize(8, ' ');
  return name;
}

// The order matters, since shelxa_argument_text picks the entries by index. Trimming takes off the
// blanks that the fixed-width formats put before short numbers.
std::vector<std::string> shelxa_arguments(const ShelxaOptions& o, std::string_view job_name) {
  return {"-t" + trimmed(fortio::formatted(fortio::Format("(F6.2)"), o.threshold)),
          "-u" + trimmed(fortio::formatted(fortio::Format("(F6.3)"), o.u_fix)),
          "-e" + std::to_string(o.even_order),
          "-o" + std::to_string(o.odd_order),
          trimmed(std::string(job_name)),
          "shelxa"};
}

std::string shelxa_argument_text(const ShelxaOptions& o, std::string_view job_name) {
  const std::vector<std::string> a = shelxa_arguments(o, job_name);
  std::string text =
      " " + a[0] + "  " + a[1] + "  " + a[2] + "  " + a[3] + "  " + shelxa_job_name(job_name) + " " + a[5];
  // Pads to 80 characters but never cuts a longer text.
  text.resize(std::max<std::size_t>(80, text.size()), ' ');
  return text;
}

std::string shelxlog_text(std::string_view structure_name, double mu, double muR) {
  std::string name(structure_name.substr(0, std::min<std::size_t>(80, structure_name.size())));
  name.resize(80, ' ');
  char line[80];
  std::snprintf(line, sizeof line, "%12.5f %12.5f", mu, muR);
  return name + "\n" + line + "\n";
}

}  // namespace orvex
