#include "files/Exists.h"

#include <cerrno>
#include <sys/stat.h>

namespace platform {

int LookForName(const std::string& Name)
{
    // lstat, so that a link counts by itself, not by what it leads to.
    struct stat Status;
    return ::lstat(Name.c_str(), &Status) == 0 ? 0 : errno;
}

bool NameExists(const std::string& Name) { return LookForName(Name) == 0; }

}
