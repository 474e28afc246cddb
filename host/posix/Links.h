#pragma once

#include <string>

namespace host::posix {

// Makes `to` a hard link of the file `from`. On failure returns false and, when error is given,
// puts the system's message there.
bool MakeHardLink(const std::string& from, const std::string& to, std::string* error);

// Removes one directory entry (a link or a file; not a folder). On failure returns false and,
// when error is given, puts the system's message there.
bool RemoveLink(const std::string& path, std::string* error);

}  // namespace host::posix
