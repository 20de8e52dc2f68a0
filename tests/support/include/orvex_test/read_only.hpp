// Folders that cannot be written, for the tests of what a program says when its writes fail. The rights of
// root write into any folder whatever its permissions: for root a read-only bind mount stands in, made in a
// mount namespace of the test's own.
#pragma once

#include <filesystem>
#include <string>

namespace orvex_test {

// Enters a mount namespace of this process's own, whose mounts nobody else sees (and a user namespace
// first when the test does not run as root). Once per process, before any thread is started: false with
// the reason when the machine does not allow it. Later calls answer as the first did.
bool enter_private_mounts(std::string& why);

// Makes the folder read-only: its permissions for a test that does not run as root, else a read-only bind
// mount of the folder onto itself. False with the reason when neither can be had (the test then skips).
bool make_read_only(const std::filesystem::path& folder, std::string& why);

// Undoes make_read_only.
void make_writable(const std::filesystem::path& folder);

}  // namespace orvex_test
