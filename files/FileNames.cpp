#include "files/FileNames.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <sys/random.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// As many links as the system itself follows in one name.
constexpr int kMaxLinkHops = 40;
// What a temporary name adds to the part of the target's name it repeats: ".", ".", the
// eight random characters and ".tmp".
constexpr std::size_t kTemporaryDecoration = 1 + 1 + 8 + 4;

}

// From the system's random source; without one, from the clock and the thread, which is enough
// for names that are tried again when they clash.
std::string RandomSuffix()
{
    constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned char Random[8];
    if (::getrandom(Random, sizeof Random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof Random)) {
        timespec Now {};
        ::clock_gettime(CLOCK_MONOTONIC, &Now);
        std::uint64_t Mixed = std::uint64_t(Now.tv_nsec) * 0x9E3779B97F4A7C15u
            ^ std::uint64_t(Now.tv_sec) ^ (std::uint64_t(::gettid()) << 32);
        for (unsigned char& Byte : Random) {
            Byte = static_cast<unsigned char>(Mixed);
            Mixed = (Mixed >> 8) | (Mixed << 56);
        }
    }
    std::string Suffix;
    for (unsigned char Byte : Random)
        Suffix.push_back(kDigits[Byte % (sizeof kDigits - 1)]);
    return Suffix;
}

std::string FolderOf(const std::string& Path)
{
    const auto Slash = Path.rfind('/');
    return Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
}

std::string NameStem(const std::string& Name, std::size_t Room)
{
    std::size_t Length = std::min(Name.size(), Room);
    while (Length > 0 && Length < Name.size() && (Name[Length] & 0xC0) == 0x80)
        --Length;
    return Name.substr(0, Length);
}

std::string TemporaryStem(const std::string& Folder, const std::string& Name)
{
    long Longest = ::pathconf(Folder.empty() ? "." : Folder.c_str(), _PC_NAME_MAX);
    if (Longest <= 0)
        Longest = NAME_MAX;
    const auto Fits = static_cast<std::size_t>(Longest);
    return NameStem(Name, Fits > kTemporaryDecoration ? Fits - kTemporaryDecoration : 0);
}

std::string TemporaryName(const std::string& Folder, const std::string& Stem)
{
    return Folder + "." + Stem + "." + RandomSuffix() + ".tmp";
}

bool IsRenamable(const std::string& Name) { return !Name.empty() && Name != "." && Name != ".."; }

std::string DescriptorPath(int Descriptor) { return "/proc/self/fd/" + std::to_string(Descriptor); }

TFileError FollowLinks(
    const std::string& Name, std::string& Target, std::optional<struct stat>& Final)
{
    std::string Path = Name;
    for (int Hop = 0;; ++Hop) {
        struct stat Status;
        const bool Exists = ::lstat(Path.c_str(), &Status) == 0;
        if (!Exists || !S_ISLNK(Status.st_mode)) {
            Final = Exists ? std::optional(Status) : std::nullopt;
            Target = std::move(Path);
            return {};
        }
        if (Hop == kMaxLinkHops)
            return { ELOOP, TFileOperation::Create };
        std::string Link(PATH_MAX, '\0');
        const ssize_t Length = ::readlink(Path.c_str(), Link.data(), Link.size());
        if (Length < 0)
            return { errno, TFileOperation::Create };
        Link.resize(static_cast<std::size_t>(Length));
        // A relative link is read from the folder that holds it.
        Path = !Link.empty() && Link.front() == '/' ? Link : FolderOf(Path) + Link;
    }
}

}
