#include "base/Buffers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// A picture's pixels and its file's bytes.
constexpr std::size_t kKeptBlocks = 2;

// A block's mapped size stands in front of it, a cache line before the caller's bytes.
constexpr std::size_t kHeaderBytes = 64;

std::size_t PageSize()
{
    static const auto Size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return Size;
}

struct TKeptBlocks {
    std::mutex Lock;
    // Mapped blocks (their headers), the most recently freed last; null where none.
    std::array<std::uint8_t*, kKeptBlocks> Blocks {};
};

TKeptBlocks& Kept()
{
    // Never destroyed: buffers may be freed while the program's statics go down.
    static auto* Instance = new TKeptBlocks;
    return *Instance;
}

std::atomic<std::size_t> BytesInUse { 0 };

std::size_t& MappedSize(std::uint8_t* Header) { return *reinterpret_cast<std::size_t*>(Header); }

}

void* AllocateLarge(std::size_t Bytes)
{
    if (Bytes > std::size_t(-1) / 2)
        throw std::bad_alloc();
    const std::size_t Mapped = (Bytes + kHeaderBytes + PageSize() - 1) & ~(PageSize() - 1);
    {
        // The smallest kept block that is large enough and not more than twice what is asked:
        // a file's bytes must not take the larger block of a picture's pixels.
        TKeptBlocks& Store = Kept();
        std::lock_guard Guard(Store.Lock);
        std::uint8_t** Best = nullptr;
        for (std::uint8_t*& Header : Store.Blocks)
            if (Header && MappedSize(Header) >= Mapped && MappedSize(Header) / 2 <= Mapped
                && (!Best || MappedSize(Header) < MappedSize(*Best)))
                Best = &Header;
        if (Best) {
            std::uint8_t* Found = std::exchange(*Best, nullptr);
            BytesInUse += MappedSize(Found);
            return Found + kHeaderBytes;
        }
    }
    void* Block
        = ::mmap(nullptr, Mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Block == MAP_FAILED)
        throw std::bad_alloc();
    auto* Header = static_cast<std::uint8_t*>(Block);
    MappedSize(Header) = Mapped;
    BytesInUse += Mapped;
    return Header + kHeaderBytes;
}

void FreeLarge(void* Block) noexcept
{
    if (!Block)
        return;
    std::uint8_t* Header = static_cast<std::uint8_t*>(Block) - kHeaderBytes;
    BytesInUse -= MappedSize(Header);
    std::uint8_t* Dropped = nullptr;
    {
        TKeptBlocks& Store = Kept();
        std::lock_guard Guard(Store.Lock);
        Dropped = Store.Blocks.front();
        std::shift_left(Store.Blocks.begin(), Store.Blocks.end(), 1);
        Store.Blocks.back() = Header;
    }
    if (Dropped)
        ::munmap(Dropped, MappedSize(Dropped));
}

std::size_t LargeBytesInUse() noexcept { return BytesInUse; }

void Prefault(void* Block, std::size_t Bytes) noexcept
{
    // Only whole pages inside the block can be given; the edges fault as they are written.
    const std::uintptr_t Page = PageSize();
    const auto Begin = reinterpret_cast<std::uintptr_t>(Block);
    const std::uintptr_t First = (Begin + Page - 1) & ~(Page - 1);
    const std::uintptr_t Last = (Begin + Bytes) & ~(Page - 1);
    if (Last > First)
        ::madvise(reinterpret_cast<void*>(First), Last - First, MADV_POPULATE_WRITE);
}

bool HasPages(const void* Block, std::size_t Bytes) noexcept
{
    if (Bytes == 0)
        return true;
    const std::uintptr_t Page = PageSize();
    const auto Begin = reinterpret_cast<std::uintptr_t>(Block);
    for (const std::uintptr_t Address :
        { Begin & ~(Page - 1), (Begin + Bytes - 1) & ~(Page - 1) }) {
        unsigned char Resident = 0;
        if (::mincore(reinterpret_cast<void*>(Address), Page, &Resident) != 0 || !(Resident & 1))
            return false;
    }
    return true;
}

}
