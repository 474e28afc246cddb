/*
 * Thin wrappers over link and unlink that turn a failing call into false plus a text such as
 * "link: File exists".
 */
#include "host/posix/Links.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host::posix {

namespace {
void SetError(std::string* error, const char* what, int err) {
    if (error) {
        *error = std::string(what) + ": " + std::strerror(err);
    }
}
}  // namespace

bool MakeHardLink(const std::string& from, const std::string& to, std::string* error) {
    if (::link(from.c_str(), to.c_str()) != 0) {
        // errno goes in by value, so the string work inside SetError cannot disturb the code
        // reported.
        SetError(error, "link", errno);
        return false;
    }
    return true;
}

bool RemoveLink(const std::string& path, std::string* error) {
    if (::unlink(path.c_str()) != 0) {
        SetError(error, "unlink", errno);
        return false;
    }
    return true;
}

}  // namespace host::posix
