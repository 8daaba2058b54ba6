#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace cli {

// The progress line: a bar, files done of all, files per second and failures, fitted into
// Columns characters; throws only std::bad_alloc.
std::string ProgressLine(
    std::size_t Done, std::size_t Total, std::size_t Failed, double Seconds, int Columns);

// What the run tells on standard error: failures as they happen, a progress bar on a
// terminal, a closing summary. Failures and conversions may be counted from any thread.
class TReport {
public:
    // Write takes every text that goes to standard error. Progress: draw the bar; Columns:
    // the terminal's width.
    TReport(std::function<void(std::string_view)> Write, std::size_t Total, bool Quiet,
        bool Progress, int Columns);

    // Tells "bitloom: FILE: Message" and counts a failure.
    void Failed(std::string_view FileName, std::string_view Message);
    // Counts a conversion.
    void Converted() { ConvertedCount.fetch_add(1, std::memory_order_relaxed); }

    // Redraws the bar, when there is one; from one thread at a time.
    void Tick();
    // Removes the bar and tells the summary; Interrupted when not every input was tried.
    void Finish(bool Interrupted);

    std::size_t ConvertedFiles() const { return ConvertedCount.load(); }
    std::size_t FailedFiles() const { return FailedCount.load(); }

private:
    std::function<void(std::string_view)> Write;
    std::size_t Total;
    bool Quiet;
    bool Progress;
    int Columns;
    std::chrono::steady_clock::time_point Start;
    std::atomic<std::size_t> ConvertedCount { 0 };
    std::atomic<std::size_t> FailedCount { 0 };
    // Keeps the lines of different threads and the bar apart.
    std::mutex Lock;
    bool BarShown = false;
};

}
