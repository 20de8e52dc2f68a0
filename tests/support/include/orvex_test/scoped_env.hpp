// An environment variable set (or unset) for the life of a test or of one step of it.
#pragma once

#include <optional>
#include <string>

namespace orvex_test {

// Sets the variable to `value`, or unsets it for nullopt; puts back what it found when destroyed.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace orvex_test
