#include "cli/Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cli {

namespace {

// Back to the start of the line and clear it.
constexpr std::string_view kClearLine = "\r\033[K";

}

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
        const int Filled = Total == 0 ? Width : static_cast<int>(Width * Done / Total);
        Line.assign(1, '[').append(Filled, '#').append(Width - Filled, '.').push_back(']');
    }
    Line += Tail;
    if (Columns > 1 && static_cast<int>(Line.size()) > Columns - 1)
        Line.resize(Columns - 1);
    return Line;
}

TReport::TReport(std::function<void(std::string_view)> Writer, std::size_t Count, bool IsQuiet,
    bool WithProgress, int Width)
    : Write(std::move(Writer))
    , Total(Count)
    , Quiet(IsQuiet)
    , Progress(WithProgress && !IsQuiet)
    , Columns(Width)
    , Start(std::chrono::steady_clock::now())
{
}

void TReport::Failed(std::string_view FileName, std::string_view Message)
{
    std::lock_guard Guard(Lock);
    FailedCount.fetch_add(1);
    // The bar makes way for the message and is drawn again below it at the next tick.
    std::string Line(BarShown ? kClearLine : std::string_view());
    BarShown = false;
    Line.append("bitloom: ").append(FileName).append(": ").append(Message).append("\n");
    Write(Line);
}

void TReport::Tick()
{
    if (!Progress)
        return;
    const double Seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    const std::size_t Failures = FailedCount.load();
    std::string Line(kClearLine);
    Line.append(ProgressLine(ConvertedCount.load() + Failures, Total, Failures, Seconds, Columns));
    std::lock_guard Guard(Lock);
    Write(Line);
    BarShown = true;
}

void TReport::Finish(bool Interrupted)
{
    std::lock_guard Guard(Lock);
    std::string Text;
    if (BarShown)
        Text = kClearLine;
    BarShown = false;
    const std::size_t Done = ConvertedCount.load();
    const std::size_t Failures = FailedCount.load();
    if (!Quiet || Interrupted) {
        Text.append("bitloom: ").append(std::to_string(Done)).append(" converted, ");
        Text.append(std::to_string(Failures)).append(" failed");
        if (Interrupted)
            Text.append(", ")
                .append(std::to_string(Total - Done - Failures))
                .append(" not tried: interrupted");
        Text.push_back('\n');
    }
    if (!Text.empty())
        Write(Text);
}

}
