#pragma once

#include <span>
#include <string>

// The steps that put a finished file under its target's name.
namespace platform {

// Links Source under Temporary and renames that over Target; 0 or the errno of the failing
// step, after which Temporary no longer exists. The two run in a process of their own that
// shares this one's memory (this thread waits for it, as for a vfork): a kill of this process
// between them leaves that process to finish, so that the temporary name never stays behind,
// and since it leaves this process's group first, a kill of the whole group can reach it only
// before the link. Where no such process can be made, they run here.
int LinkAndRename(const char* Source, const char* Temporary, const char* Target);

// One file for LinkAndRenameAll: its source, temporary name and target, and the errno of the
// failing step (0 when it is in place).
struct TLinkStep {
    const char* Source;
    const char* Temporary;
    const char* Target;
    int Error;
};

// Does as LinkAndRename for each of Steps, all in one process of their own, so that a kill
// of this process lets every one of them finish. The errno of the failing step, or 0, goes to
// each step's Error; the process's own failure to each step.
void LinkAndRenameAll(std::span<TLinkStep> Steps);

// Puts From in place as To unless To exists, without a moment in which another file of that
// name could be replaced; 0 or an errno (EEXIST when To exists).
int RenameNoReplace(const std::string& From, const std::string& To);

}
