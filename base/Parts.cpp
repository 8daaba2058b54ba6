#include "base/Parts.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

namespace {

// Four threads fill a fresh picture about three times as fast as one; more gain little and
// stand in the way of the rest of a shared machine.
constexpr int kMaxParts = 4;

}

int PartsFor(std::size_t Bytes) noexcept
{
    static const int Threads = std::clamp(int(std::thread::hardware_concurrency()), 1, kMaxParts);
    return int(std::clamp<std::size_t>(Bytes / kMinPartBytes, 1, std::size_t(Threads)));
}

void RunInParts(int Parts, const std::function<void(int Part)>& Work) noexcept
{
    std::vector<std::thread> Threads;
    int Left = Parts;
    try {
        Threads.reserve(std::size_t(std::max(Parts - 1, 0)));
        for (; Left > 1; --Left)
            Threads.emplace_back(Work, Left - 1);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    for (int Part = 0; Part < Left; ++Part)
        Work(Part);
    for (std::thread& Thread : Threads)
        Thread.join();
}

}
