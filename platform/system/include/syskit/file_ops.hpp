// File operations: copy, remove, rename, and making and removing folders.
#pragma once

#include <filesystem>
#include <string_view>

namespace syskit {

// Byte-for-byte copy that overwrites to, through the atomic writer: to is either its old self or a full copy.
// The source is looked up without regard to case; a new to gets the source's permissions less the umask.
// Throws SystemError.
void copy_whole_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies `from` into `folder` (made when missing) under the first free name of stem + three digits +
// extension (stem001.hkl, stem002.hkl ... stem999.hkl): a numbered backup, which never replaces an
// existing file. Returns the copy's path. Throws SystemError when every name is taken or the copy fails.
std::filesystem::path copy_to_numbered_file(const std::filesystem::path& from, const std::filesystem::path& folder,
                                            std::string_view stem, std::string_view extension);

// Removes a file (or a link) by its exact name: true when it was removed, false when there was none.
// Throws SystemError for anything else (no permission, a folder).
bool remove_file(const std::filesystem::path& path);

// Renames by exact names, replacing an existing to, whose permissions the file then takes. Across file
// systems the file is copied and the original removed. Throws SystemError.
void rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes the folder and any missing parents: true when it made something, false when the folder was there.
// Throws SystemError (a file in the way, no permission).
bool make_folder(const std::filesystem::path& path);

// Removes an empty folder: true when removed, false when there was none. Throws SystemError when it is not
// empty or cannot be removed.
bool remove_folder(const std::filesystem::path& path);

}  // namespace syskit
