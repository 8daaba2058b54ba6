#pragma once

#include <string>

namespace platform {

// True when a file, or a link (also one that leads nowhere), has Name: what a save that may only
// create a file would find in its way. Throws nothing.
bool NameExists(const std::string& Name);

// 0 when a file or a link has Name, else the errno of looking for it: ENOENT (or ENOTDIR) when
// nothing has it, another value when it cannot be told. Throws nothing.
int LookForName(const std::string& Name);

}
