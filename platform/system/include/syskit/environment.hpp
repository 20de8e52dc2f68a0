// Environment variables of the process.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace syskit {

// nullopt when the variable is not set, or the name could not be one (a variable set to "" gives "").
std::optional<std::string> env_value(std::string_view name);

// A name that is empty or holds "=" or a NUL throws std::invalid_argument. These change the environment of
// the whole process, which programs started later inherit; as with setenv, no other thread may read the
// environment meanwhile.
void set_env(std::string_view name, std::string_view value);
void unset_env(std::string_view name);

}  // namespace syskit
