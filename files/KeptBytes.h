#pragma once

#include "files/FileIo.h"

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

// The old bytes of a file written in place, kept where a kill cannot reach them while the file
// is written, so that a write cut short can be undone when the window program next starts.
namespace platform {

// The folder the copies are kept in: bitloom/saves in $XDG_RUNTIME_DIR, else in the cache
// folder ($XDG_CACHE_HOME, else ~/.cache); empty where none of them is known. Not made here.
std::string KeptBytesFolder();

// A copy of a file's old bytes with a record of the file it belongs to (its path, its old size,
// its device and inode), flushed to the disk before the file is touched. The folder is made
// with mode 0700, the copy with mode 0600, and only a folder of this user's own, that no one
// else may enter, is used. A copy stays until Remove: a process killed with it leaves it for
// RestoreCutSaves.
class TKeptBytes {
public:
    // Keeps Bytes, all that the regular file Path of Status holds now; 0 or the errno of the
    // failing step, after which nothing is kept. EACCES where the folder is not this user's own.
    [[nodiscard]] int Keep(
        const std::string& Path, const struct stat& Status, std::string_view Bytes);

    // Removes the copy and its record. Throws nothing.
    void Remove() noexcept;

private:
    // The saves folder, locked shared while a copy is kept, so that a start-up of the program
    // in the meantime leaves the copy alone.
    TFileHandle FFolder;
    std::string FCopy;
    std::string FRecord;
};

// A file whose writing in place was cut short, found at the program's start.
struct TCutSave {
    std::string Target;
    // Empty when its old bytes were put back; else where they are kept, since the file has
    // changed meanwhile (it is gone, or another file has its name) or could not be written.
    std::string KeptCopy;
};

// Puts back the old bytes of every file whose writing in place was cut short, where the file is
// still the same one (its device and inode), and removes copy and record; the copy of any other
// is kept under a name of its own, never removed, and its record goes. Copies of a save that is
// going on meanwhile are left alone. Throws nothing.
std::vector<TCutSave> RestoreCutSaves() noexcept;

// What the user is told of Save.
std::string CutSaveText(const TCutSave& Save);

}
