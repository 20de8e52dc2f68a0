// Environment variables.
#include "syskit/environment.hpp"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace syskit {

namespace {

// Reads and changes environment variables, testing each name before the C library sees it. The two
// functions that change the environment get their key from checked_name, which throws on a bad
// name; env_value makes the same test but answers nullopt.
std::string checked_name(std::string_view name) {
  // The explicit length 2 keeps the NUL in the searched set; a plain literal would end before it.
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos)
    throw std::invalid_argument("not a valid environment variable name: '" + std::string(name) + "'");
  return std::string(name);
}

}  // namespace

std::optional<std::string> env_value(std::string_view name) {
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) return std::nullopt;
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

void set_env(std::string_view name, std::string_view value) {
  const std::string key = checked_name(name);
  // setenv takes a C string, so a NUL inside would silently cut the value short.
  if (value.find('\0') != std::string_view::npos)
    throw std::invalid_argument("the value of environment variable " + key + " holds a NUL character");
  if (::setenv(key.c_str(), std::string(value).c_str(), 1) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot set environment variable " + key);
}

void unset_env(std::string_view name) {
  const std::string key = checked_name(name);
  if (::unsetenv(key.c_str()) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot unset environment variable " + key);
}

}  // namespace syskit
