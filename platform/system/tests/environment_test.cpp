// Environment variables.
#include "syskit/environment.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(SyskitEnvironment, SetGetUnset) {
  const char* name = "SYSKIT_TEST_VARIABLE";
  // Start from a known state, since the variable could be inherited from the caller; each later
  // step builds on the one before.
  syskit::unset_env(name);
  EXPECT_EQ(syskit::env_value(name), std::nullopt);
  syskit::set_env(name, "C:/Program Files/x = y");
  EXPECT_EQ(syskit::env_value(name), "C:/Program Files/x = y");
  syskit::set_env(name, "");
  EXPECT_EQ(syskit::env_value(name), "");  // set but empty is not unset
  syskit::unset_env(name);
  EXPECT_EQ(syskit::env_value(name), std::nullopt);
  syskit::unset_env(name);  // unsetting twice is harmless
}

TEST(SyskitEnvironment, BadNamesAreRefused) {
  // The explicit length 3 keeps the NUL inside the name; without it the view would end there and
  // hold the valid name "A".
  for (const std::string_view bad : {std::string_view(""), std::string_view("A=B"), std::string_view("A\0B", 3)}) {
    EXPECT_THROW(syskit::set_env(bad, "x"), std::invalid_argument);
    EXPECT_THROW(syskit::unset_env(bad), std::invalid_argument);
    // Reading does not throw: a bad name simply counts as unset.
    EXPECT_EQ(syskit::env_value(bad), std::nullopt);
  }
  EXPECT_THROW(syskit::set_env("SYSKIT_TEST_VARIABLE", std::string_view("a\0b", 3)), std::invalid_argument);
}

}  // namespace
