#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

// Buffers at least this large are large: mapped from the system on their own, kept for reuse
// when freed, and worth prefaulting before they are filled.
inline constexpr std::size_t kLargeBufferBytes = 128 << 10;

// A large block, on a cache line (the system copies a file into a buffer that does not several
// times more slowly). A block freed a moment ago is handed out again where it fits, so that the
// next load of a picture of about the same size costs no page faults; otherwise the system maps
// a new one. Throws std::bad_alloc.
void* AllocateLarge(std::size_t Bytes);
// Frees a block of AllocateLarge. The last two freed are kept as they are (a picture's pixels
// and its file's bytes), and an older one goes back to the system. Lending the kept pages back
// until their reuse would cost a warm load of a 4000 x 4000 picture a third more.
void FreeLarge(void* Block) noexcept;
// The bytes of the large blocks handed out and not yet freed, which the C library's own
// accounting (mallinfo) does not see; throws nothing.
std::size_t LargeBytesInUse() noexcept;

// Asks the system for the memory of a block that is about to be written whole (a piece of a
// file's bytes, a block of a picture's rows), in one call instead of one page fault per page as
// it is written. Large pages are not asked for: the first load in a fresh process would wait
// while the system makes them, several times longer than the small pages cost. Only a hint;
// throws nothing.
void Prefault(void* Block, std::size_t Bytes) noexcept;

// True when the first and the last page of a block are in memory already, as those of a block
// reused from an earlier load are, so that a prefault would only cost its walk; throws nothing.
bool HasPages(const void* Block, std::size_t Bytes) noexcept;

// Allocates like std::allocator, but an element made without a value is default-initialised,
// which leaves a number as it comes: a buffer that is about to be overwritten costs no fill.
template <class T> class TNoInitAllocator : public std::allocator<T> {
public:
    using value_type = T;
    template <class U> struct rebind {
        using other = TNoInitAllocator<U>;
    };

    TNoInitAllocator() = default;
    template <class U> TNoInitAllocator(const TNoInitAllocator<U>&) noexcept { }

    T* allocate(std::size_t Count)
    {
        if (Count * sizeof(T) < kLargeBufferBytes)
            return std::allocator<T>::allocate(Count);
        if (Count > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(AllocateLarge(Count * sizeof(T)));
    }

    void deallocate(T* Block, std::size_t Count) noexcept
    {
        if (Count * sizeof(T) < kLargeBufferBytes)
            std::allocator<T>::deallocate(Block, Count);
        else
            FreeLarge(Block);
    }

    template <class U> void construct(U* Place) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(Place)) U;
    }

    template <class U, class... TArgs> void construct(U* Place, TArgs&&... Args)
    {
        ::new (static_cast<void*>(Place)) U(std::forward<TArgs>(Args)...);
    }
};

// A buffer equals a plain vector that holds the same values.
template <class T>
bool operator==(const std::vector<T, TNoInitAllocator<T>>& Left, const std::vector<T>& Right)
{
    return std::ranges::equal(Left, Right);
}

// Bytes of a file; resize() leaves the new bytes unset.
using TBytes = std::vector<std::uint8_t, TNoInitAllocator<std::uint8_t>>;

// Pixels of a bitmap as 0x00BBGGRR values; resize() without a value leaves the new ones unset.
using TPixels = std::vector<std::uint32_t, TNoInitAllocator<std::uint32_t>>;

}
