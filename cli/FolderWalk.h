#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace cli {

// A file found beneath a folder: its path (the folder's path and the names below it) and the
// folders between, relative to the folder walked ("" right inside it).
struct TFoundFile {
    std::string Path;
    std::string RelativeFolder;
};

// A folder that is passed over in a walk, known by its device and inode.
struct TFolderId {
    dev_t Device = 0;
    ino_t Inode = 0;
};

// Walks the tree of the folder Root depth first, in order of name in each folder: Found gets
// every regular file and every link to one; links to folders are not followed and other kinds
// of file are left out. A folder that cannot be read goes to Failed with the errno of its
// opening, and the walk goes on. Skip, when set, is a folder not entered (the run's own output
// folder). Throws only std::bad_alloc.
void WalkFolder(const std::string& Root, const TFolderId* Skip,
    const std::function<void(TFoundFile)>& Found,
    const std::function<void(const std::string& Folder, int Errno)>& Failed);

}
