#include "platform/core/Buffers.h"

#include <cstdint>
#include <sys/mman.h>

namespace platform {

void AdviseLargePages(void* Block, std::size_t Bytes) noexcept
{
    // Only whole large pages inside the block can be given; the edges keep small pages.
    constexpr std::uintptr_t kLargePage = 2 << 20;
    const auto Begin = reinterpret_cast<std::uintptr_t>(Block);
    const std::uintptr_t First = (Begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t Last = (Begin + Bytes) & ~(kLargePage - 1);
    if (Last > First)
        ::madvise(reinterpret_cast<void*>(First), Last - First, MADV_HUGEPAGE);
}

}
