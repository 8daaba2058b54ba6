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

// Buffers at least this large are worth backing with the system's large pages.
inline constexpr std::size_t kLargeBufferBytes = 4 << 20;
// Large buffers start on a cache line: the system copies a file into a buffer that does not
// several times more slowly.
inline constexpr std::align_val_t kLargeBufferAlignment { 64 };

// Asks the system to back the block with large pages where it can: a picture's pixels or a
// file's bytes then cost a few page faults instead of thousands. Only a hint; throws nothing.
void AdviseLargePages(void* Block, std::size_t Bytes) noexcept;

// Allocates like std::allocator, but an element made without a value is default-initialised,
// which leaves a number as it comes: a buffer that is about to be overwritten costs no fill.
// Large buffers are backed by large pages where the system has them.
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
        auto* Block = static_cast<T*>(::operator new(Count * sizeof(T), kLargeBufferAlignment));
        AdviseLargePages(Block, Count * sizeof(T));
        return Block;
    }

    void deallocate(T* Block, std::size_t Count) noexcept
    {
        if (Count * sizeof(T) < kLargeBufferBytes)
            std::allocator<T>::deallocate(Block, Count);
        else
            ::operator delete(Block, kLargeBufferAlignment);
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
