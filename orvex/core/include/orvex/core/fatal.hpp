// The end of the program after a fatal error, reached from any depth of a module.
#pragma once

#include <stdexcept>
#include <string>

namespace orvex {

// Thrown to end orvex32: the main program catches it, closes its windows and exits with `code`.
// Unwinding (rather than exit()) lets atomic writers drop their temporary files.
class ProgramEnd : public std::runtime_error {
 public:
  explicit ProgramEnd(int code, const std::string& why = "program ended") : std::runtime_error(why), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

[[noreturn]] inline void end_program(int code = 1, const std::string& why = "program ended") {
  throw ProgramEnd(code, why);
}

}  // namespace orvex
