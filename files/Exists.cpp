#include "files/Exists.h"

#include <sys/stat.h>

namespace platform {

bool NameExists(const std::string& Name)
{
    // lstat, so that a link counts by itself, not by what it leads to.
    struct stat Status;
    return ::lstat(Name.c_str(), &Status) == 0;
}

}
