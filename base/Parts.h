#pragma once

// Large loads split in parts that run side by side: the memory a fresh process writes for the
// first time costs far more than the copying and decoding, and the system gives it to several
// threads at once about as fast as to one.

#include <cstddef>
#include <functional>

namespace platform {

// Bytes a part is given at the least: below this a thread's start costs more than it saves.
inline constexpr std::size_t kMinPartBytes = 4 << 20;

// How many parts a job that writes Bytes of memory is split into: one for a small job, and never
// more than the threads worth starting on this machine.
int PartsFor(std::size_t Bytes) noexcept;

// Runs Work(0) to Work(Parts - 1) side by side, Work(0) on the calling thread, and returns when
// every part is done. A thread the system refuses leaves its part to the calling thread. Work
// must not throw.
void RunInParts(int Parts, const std::function<void(int Part)>& Work) noexcept;

}
