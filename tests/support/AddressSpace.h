#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

// Tests that bound the memory a process may take, by its address space.
namespace support {

// True in a build with the address sanitizer, whose shadow memory alone passes any limit of the
// address space, so that such tests are skipped there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Lets this process's address space grow by no more than Bytes beyond what it uses now. Returns
// an empty text, or what failed.
inline std::string LimitAddressSpaceGrowth(std::size_t Bytes)
{
    std::size_t Pages = 0;
    std::FILE* Statm = std::fopen("/proc/self/statm", "r");
    const bool Read = Statm && std::fscanf(Statm, "%zu", &Pages) == 1;
    if (Statm)
        std::fclose(Statm);
    if (!Read)
        return "no /proc/self/statm";
    const rlim_t Limit = rlim_t(Pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + rlim_t(Bytes);
    const rlimit Bound { Limit, Limit };
    if (::setrlimit(RLIMIT_AS, &Bound) != 0)
        return "no limit";
    return {};
}

}
