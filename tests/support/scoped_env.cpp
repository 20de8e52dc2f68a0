// Environment variables of the tests.
#include "orvex_test/scoped_env.hpp"

#include "syskit/environment.hpp"

namespace orvex_test {

// name_ is declared before old_ and so is filled first; the old value is read before the body
// changes the variable.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_(syskit::env_value(name_)) {
  value ? syskit::set_env(name_, *value) : syskit::unset_env(name_);
}

ScopedEnv::~ScopedEnv() { old_ ? syskit::set_env(name_, *old_) : syskit::unset_env(name_); }

}  // namespace orvex_test
