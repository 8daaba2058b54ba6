#pragma once

#include <string>

namespace platform {

// True when a file, or a link (also one that leads nowhere), has Name: what a save that may only
// create a file would find in its way. Throws nothing.
bool NameExists(const std::string& Name);

}
