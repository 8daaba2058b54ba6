#pragma once

#include "files/FileErrors.h"

#include <cstddef>
#include <optional>
#include <string>
#include <sys/stat.h>

// The names a save works with: the folder of a target, the temporary names beside it, however
// long its own name, and where its symbolic links lead.
namespace platform {

// The folder part of a path, with its final "/"; empty for a bare name.
std::string FolderOf(const std::string& Path);

// At most Room bytes of Name, not cut inside a UTF-8 sequence.
std::string NameStem(const std::string& Name, std::size_t Room);

// The part of Name that a temporary name in Folder repeats: as much as fits the longest name
// the folder takes, so that any name it takes gets a temporary name beside it.
std::string TemporaryStem(const std::string& Folder, const std::string& Name);

// A new random temporary name in Folder (which ends in "/" or is empty) that repeats Stem:
// ".STEM.XXXXXXXX.tmp".
std::string TemporaryName(const std::string& Folder, const std::string& Stem);

// Eight random characters from [0-9a-z].
std::string RandomSuffix();

// A name such as "dir/" or ".." cannot be renamed or linked onto; the system refuses it in
// place.
bool IsRenamable(const std::string& Name);

// The name under which the system shows an open descriptor as a link to its file.
std::string DescriptorPath(int Descriptor);

// Where the symbolic links of Name lead in the end (Name itself when it is no link), and the
// status of that final name when it exists (it need not). ELOOP on the Create step after as
// many links as the system itself follows.
TFileError FollowLinks(
    const std::string& Name, std::string& Target, std::optional<struct stat>& Final);

}
