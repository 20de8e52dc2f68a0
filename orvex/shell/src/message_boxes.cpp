// TRANSITIONAL: replaced by the dlgkit-built boxes of the shell-services work.
#include <cstdio>
#include <string>
#include <string_view>

namespace orvex {
int show_message_box(char kind, std::string_view text) {
  std::fprintf(stderr, "Orvex Message (%c): %s\n", kind, std::string(text).c_str());
  return 0;
}
} // namespace orvex
