#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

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
