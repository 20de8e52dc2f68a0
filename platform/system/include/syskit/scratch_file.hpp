// Scratch files under fixed names in a folder that other users may share: never another's file written over,
// emptied or removed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace syskit {

// The file this program writes for a fixed scratch name (file3.tmp) in `folder`. In a folder that several users
// share (one without the sticky bit lets any of them rename over or remove any file in it), a file of that name
// may be another's, or one that another process holds open: it is never taken. The name is made new (O_EXCL)
// when the folder has no file of it; one there that is this user's own regular file (not a link) and that no
// other process may hold is taken; otherwise the program names a file of its own, "<name>-<process id>"
// before the extension ("file3-4711.tmp", then "file3-4711-2.tmp" ...), made new too. Within one program the
// same folder and name give the same file while it stays this user's own regular file. Where nothing can be
// made (a read-only folder) the fixed name is given, and the writer's own failure says why.
std::filesystem::path scratch_file(const std::filesystem::path& folder, std::string_view name);

// Removes what runs left under a scratch name in `folder`: the file that scratch_file gave this program, and a
// file of the fixed name that is this user's own regular file that no other process may hold. Another's stays.
void remove_scratch_file(const std::filesystem::path& folder, std::string_view name);

// The fixed names that a file name may stand for, the name itself first: a program's own name has "-" and
// digits once or twice before its extension ("file3-4711-2.tmp": "file3-4711.tmp", "file3.tmp").
std::vector<std::string> scratch_name_candidates(std::string_view file_name);

}  // namespace syskit
