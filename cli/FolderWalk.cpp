/*
 * Reports the files of a folder tree through callbacks, with Walk calling itself for each
 * subfolder. The names of a folder are read and sorted and its handle closed before the first
 * entry is visited, so a deep tree holds no chain of open directories. Two paths grow side by side
 * on the way down: the one to open and the one relative to the root.
 */
#include "cli/FolderWalk.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace cli {

namespace {

// The names in Folder, without "." and "..", in order of their bytes; an errno when it cannot
// be read.
int ReadNames(const std::string& Folder, std::vector<std::string>& Names)
{
    DIR* Handle = ::opendir(Folder.c_str());
    if (!Handle)
        return errno;
    // readdir returns null both at the end and on failure; only errno, cleared first, tells them
    // apart.
    errno = 0;
    while (const dirent* Entry = ::readdir(Handle)) {
        const std::string_view Name = Entry->d_name;
        if (Name != "." && Name != "..")
            Names.emplace_back(Name);
    }
    // Saved before closedir, which may change errno.
    const int Error = errno;
    ::closedir(Handle);
    std::sort(Names.begin(), Names.end());
    return Error;
}

std::string Joined(const std::string& Folder, const std::string& Name)
{
    // The relative path starts empty: "" and "a" give "a", not "/a".
    if (Folder.empty())
        return Name;
    return Folder.back() == '/' ? Folder + Name : Folder + '/' + Name;
}

void Walk(const std::string& Folder, const std::string& Relative, const TFolderId* Skip,
    const std::function<void(TFoundFile)>& Found,
    const std::function<void(const std::string&, int)>& Failed)
{
    std::vector<std::string> Names;
    // A folder that fails part way yields none of the names read so far.
    if (const int Error = ReadNames(Folder, Names)) {
        Failed(Folder, Error);
        return;
    }
    for (const std::string& Name : Names) {
        const std::string Path = Joined(Folder, Name);
        struct stat Status;
        if (::lstat(Path.c_str(), &Status) != 0)
            continue;
        // lstat describes a link itself, so a link to a folder is no directory here and cannot
        // lead the walk into a cycle.
        if (S_ISDIR(Status.st_mode)) {
            // Inode numbers are unique only within one device, so both must match.
            if (Skip && Status.st_dev == Skip->Device && Status.st_ino == Skip->Inode)
                continue;
            Walk(Path, Joined(Relative, Name), Skip, Found, Failed);
            continue;
        }
        // A link counts when it leads to a regular file.
        if (S_ISLNK(Status.st_mode) && ::stat(Path.c_str(), &Status) != 0)
            continue;
        if (S_ISREG(Status.st_mode))
            Found({ Path, Relative });
    }
}

}

void WalkFolder(const std::string& Root, const TFolderId* Skip,
    const std::function<void(TFoundFile)>& Found,
    const std::function<void(const std::string& Folder, int Errno)>& Failed)
{
    Walk(Root, {}, Skip, Found, Failed);
}

}
