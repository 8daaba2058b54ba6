#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The progress line: a bar, files done of all, files per second and failures, fitted into
// Columns characters; throws only std::bad_alloc.
std::string ProgressLine(
    std::size_t Done, std::size_t Total, std::size_t Failed, double Seconds, int Columns);

// How one input ended.
enum class TOutcome {
    Converted,
    Failed,
    // Failed because its output exists and may not be replaced.
    OutputExisted,
    // Its output exists and was passed over.
    Skipped,
    // Found in a folder walked with -r, and none of BMP, PNG or XPM.
    PassedOver,
};

// What the run tells on standard error: what each input came to, in the order of the inputs
// whatever order they end in, a progress bar on a terminal, a closing summary. Inputs may end
// on any thread.
class TReport {
public:
    // Write takes every text that goes to standard error. Progress: draw the bar; Columns:
    // the terminal's width. DryRun: the summary says that nothing was written.
    TReport(std::function<void(std::string_view)> Write, bool Quiet, bool Progress, int Columns,
        bool DryRun = false);

    // Starts the inputs, named as messages show them; their lines are told in this order.
    void Begin(std::vector<std::string> ShownNames);

    // Input Index ended as Outcome; Text, whole lines or nothing, is told once every input
    // before it is told. Throws nothing: when Text cannot be kept, a failure is told as "Out of
    // memory" of the input.
    void Ended(std::size_t Index, TOutcome Outcome, std::string Text = {}) noexcept;
    // Input Index failed: tells "bitloom: FILE: Message" (both shown safely) in its turn.
    void Failed(std::size_t Index, std::string_view FileName, std::string_view Message,
        TOutcome Outcome = TOutcome::Failed) noexcept;

    // Tells "bitloom: FILE: Message" (both shown safely) at once, outside the inputs' order, as
    // a failure; before Begin.
    void FailedBeforeInputs(std::string_view FileName, std::string_view Message);

    // Redraws the bar, when there is one and more than one input; from one thread at a time.
    void Tick();
    // Removes the bar and tells the summary; Interrupted when not every input was tried.
    void Finish(bool Interrupted);

    std::size_t Count(TOutcome Outcome) const;
    // Failures of either kind.
    std::size_t FailedFiles() const;
    // Inputs ended, whatever their outcome.
    std::size_t EndedFiles() const { return FEndedCount.load(); }

private:
    // Writes the lines now due; with Lock held.
    void TellDue();

    std::function<void(std::string_view)> FWrite;
    bool FQuiet;
    bool FProgress;
    int FColumns;
    bool FDryRun;
    std::chrono::steady_clock::time_point FStart;
    std::atomic<std::size_t> FCounts[5] {};
    std::atomic<std::size_t> FEndedCount { 0 };
    std::atomic<std::size_t> FFailedCount { 0 };
    // Keeps the lines of different threads and the bar apart.
    std::mutex FLock;
    bool FBarShown = false;
    std::vector<std::string> FNames;
    // For each input: its text, whether it ended, and whether its text was lost to a lack
    // of memory; Next is the first input not yet told.
    std::vector<std::string> FTexts;
    std::vector<char> FDone;
    std::vector<char> FLost;
    std::size_t FNext = 0;
};

}
