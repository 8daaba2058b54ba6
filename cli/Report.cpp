/*
 * Gathers how each input ended, from whichever thread ended it, and hands the messages to one
 * writer in the order of the inputs. Begin sizes the per-input lists and must come first, since
 * Ended indexes them unchecked; Ended fills a slot and TellDue writes the finished slots from
 * FNext on, so an early finisher waits for those before it. The bar that Tick draws ends without a
 * newline, and FBarShown makes the next writer clear it. FLock guards the lists and the writes,
 * while the counters are atomic and readable without it.
 */
#include "cli/Report.h"

#include "base/Messages.h"
#include "cli/ShownName.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace cli {

namespace {

// Back to the start of the line and clear it.
constexpr std::string_view kClearLine = "\r\033[K";

// "bitloom: FILE: Message", both shown safely: a message may quote the file's content, such as
// a colour name.
std::string FailureLine(std::string_view FileName, std::string_view Message)
{
    std::string Line("bitloom: ");
    Line.append(ShownName(FileName)).append(": ").append(ShownName(Message)).push_back('\n');
    return Line;
}

}

// With 10 of 40 done in 2 seconds the tail is " 10/40 files  5 files/s", 23 characters. In 40
// columns that leaves Room 14, of which 14 * 10 / 40 = 3 are filled, and the line comes to 39: the
// last column stays free.
std::string ProgressLine(
    std::size_t Done, std::size_t Total, std::size_t Failed, double Seconds, int Columns)
{
    char Counts[160];
    const double Rate = Seconds > 0 ? Done / Seconds : 0;
    std::snprintf(Counts, sizeof Counts, " %zu/%zu files  %.0f files/s", Done, Total, Rate);
    std::string Tail = Counts;
    if (Failed > 0)
        Tail.append("  ").append(std::to_string(Failed)).append(" failed");
    // The bar takes what the counts leave, between 10 and 40 characters.
    const int Room = Columns - 1 - static_cast<int>(Tail.size()) - 2;
    std::string Line;
    if (Room >= 10) {
        const int Width = std::min(Room, 40);
        // Multiplying before dividing keeps the fraction that whole-number division would drop; a
        // Total of 0 shows a full bar and avoids dividing by zero.
        const int Filled = Total == 0 ? Width : static_cast<int>(Width * Done / Total);
        Line.assign(1, '[').append(Filled, '#').append(Width - Filled, '.').push_back(']');
    }
    Line += Tail;
    // A line that wrapped would leave its upper row behind, as kClearLine clears just the row the
    // cursor is on.
    if (Columns > 1 && static_cast<int>(Line.size()) > Columns - 1)
        Line.resize(Columns - 1);
    return Line;
}

TReport::TReport(std::function<void(std::string_view)> Writer, bool IsQuiet, bool WithProgress,
    int Width, bool IsDryRun)
    : FWrite(std::move(Writer))
    , FQuiet(IsQuiet)
    , FProgress(WithProgress && !IsQuiet)
    , FColumns(Width)
    , FDryRun(IsDryRun)
    , FStart(std::chrono::steady_clock::now())
{
}

// The counters are not reset, so failures told before the inputs stay in the totals.
void TReport::Begin(std::vector<std::string> ShownNames)
{
    std::lock_guard Guard(FLock);
    FNames = std::move(ShownNames);
    FTexts.assign(FNames.size(), {});
    FDone.assign(FNames.size(), 0);
    FLost.assign(FNames.size(), 0);
    FNext = 0;
}

void TReport::Ended(std::size_t Index, TOutcome Outcome, std::string Text) noexcept
{
    // The outcome's value is the index, so FCounts needs as many elements as TOutcome has
    // enumerators.
    FCounts[static_cast<int>(Outcome)].fetch_add(1);
    if (Outcome == TOutcome::Failed || Outcome == TOutcome::OutputExisted)
        FFailedCount.fetch_add(1);
    std::lock_guard Guard(FLock);
    FTexts[Index] = std::move(Text);
    FDone[Index] = 1;
    FEndedCount.fetch_add(1);
    TellDue();
}

void TReport::Failed(std::size_t Index, std::string_view FileName, std::string_view Message,
    TOutcome Outcome) noexcept
{
    std::string Line;
    try {
        Line = FailureLine(FileName, Message);
    } catch (const std::bad_alloc&) {
        // Told from the name kept since Begin, without a new string.
        std::lock_guard Guard(FLock);
        // Set before Ended marks the input done, so that TellDue finds it. The guard ends with
        // this block, because Ended locks the same non-recursive mutex.
        FLost[Index] = 1;
        Line.clear();
    }
    Ended(Index, Outcome, std::move(Line));
}

void TReport::FailedBeforeInputs(std::string_view FileName, std::string_view Message)
{
    FFailedCount.fetch_add(1);
    std::lock_guard Guard(FLock);
    std::string Line(FBarShown ? kClearLine : std::string_view());
    FBarShown = false;
    Line.append(FailureLine(FileName, Message));
    FWrite(Line);
}

void TReport::TellDue()
{
    // If input 2 ends first nothing is written; once 0 and 1 have ended, its text follows theirs.
    for (; FNext < FDone.size() && FDone[FNext]; ++FNext) {
        const bool LostText = FLost[FNext];
        if (FTexts[FNext].empty() && !LostText)
            continue;
        // The bar makes way for the lines and is drawn again below them at the next tick.
        if (FBarShown)
            FWrite(kClearLine);
        FBarShown = false;
        if (LostText) {
            // Written in pieces, since joining them would need memory; the lock held by the caller
            // keeps them together.
            FWrite("bitloom: ");
            FWrite(FNames[FNext]);
            FWrite(": ");
            FWrite(platform::messages::kOutOfMemory);
            FWrite("\n");
        } else {
            FWrite(FTexts[FNext]);
        }
        // Swapping with an empty string frees the buffer, which clear() may keep.
        std::string().swap(FTexts[FNext]);
    }
}

void TReport::Tick()
{
    if (!FProgress || FNames.size() < 2)
        return;
    const double Seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
    const std::size_t Failures = FFailedCount.load();
    // Built before the lock is taken, so that threads ending inputs wait for the write alone.
    std::string Line(kClearLine);
    Line.append(ProgressLine(FEndedCount.load(), FNames.size(), Failures, Seconds, FColumns));
    std::lock_guard Guard(FLock);
    FWrite(Line);
    FBarShown = true;
}

std::size_t TReport::Count(TOutcome Outcome) const
{
    return FCounts[static_cast<int>(Outcome)].load();
}

std::size_t TReport::FailedFiles() const { return FFailedCount.load(); }

void TReport::Finish(bool Interrupted)
{
    std::lock_guard Guard(FLock);
    std::string Text;
    if (FBarShown)
        Text = kClearLine;
    FBarShown = false;
    // An interruption is told even when quiet.
    if (!FQuiet || Interrupted) {
        Text.append("bitloom: ");
        if (FDryRun)
            Text.append("dry run, nothing written: ");
        // Outputs that existed count among the failed here and again in the hint below.
        Text.append(std::to_string(Count(TOutcome::Converted)))
            .append(FDryRun ? " to convert, " : " converted, ")
            .append(std::to_string(FailedFiles()))
            .append(" failed");
        if (const std::size_t Skipped = Count(TOutcome::Skipped); Skipped > 0)
            Text.append(", ").append(std::to_string(Skipped)).append(" skipped");
        if (const std::size_t Others = Count(TOutcome::PassedOver); Others > 0)
            Text.append(", ")
                .append(std::to_string(Others))
                .append(" passed over (not BMP, PNG or XPM)");
        if (Interrupted)
            Text.append(", ")
                .append(std::to_string(FNames.size() - FEndedCount.load()))
                .append(" not tried: interrupted");
        Text.push_back('\n');
        if (const std::size_t Existed = Count(TOutcome::OutputExisted); Existed > 0)
            Text.append("bitloom: ")
                .append(std::to_string(Existed))
                .append(Existed == 1 ? " output exists already: --force replaces it, "
                                       "--skip-existing passes over it\n"
                                     : " outputs exist already: --force replaces them, "
                                       "--skip-existing passes over them\n");
    }
    if (!Text.empty())
        FWrite(Text);
}

}
