// The window's XPM commands timed as a person meets them, beside the same work in process.
//   window_xpm_bench make FILE         writes the largest XPM the reader takes (266 x 32767)
//   window_xpm_bench inproc FILE RUNS  times ReadXpm of FILE and the Save XPM scan and write
//   window_xpm_bench press             presses Return and times until the progress window that
//                                      it brings up is hidden again (milliseconds on stdout)
#include "files/TextFiles.h"
#include "formats/xpm/XpmReader.h"
#include "formats/xpm/XpmWriter.h"
#include "platform/core/Graphics.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point Start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}

// Writes the file row by row with fixed seeds, so repeated calls give the same picture. Each row
// takes about 800 bytes, which makes the file some 26 MB.
int Make(const char* FileName)
{
    constexpr int kWidth = 266;
    constexpr int kHeight = 32767;
    constexpr int kColors = 5000;
    constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ#&";
    // Three base-64 digits, the highest first, so the 5000 keys are all different. Index 4999 is 1
    // x 4096 + 14 x 64 + 7 and gives "1e7".
    auto Key = [&](int Index) {
        return std::string { kAlphabet[Index / 4096 % 64], kAlphabet[Index / 64 % 64],
            kAlphabet[Index % 64] };
    };
    std::ofstream Out(FileName, std::ios::binary);
    // Colours from a generator unrelated to the colour table's hashing.
    std::mt19937 Random(7);
    Out << "/* XPM */\nstatic char *big[] = {\n\"" << kWidth << ' ' << kHeight << ' ' << kColors
        << " 3\",\n";
    for (int Index = 0; Index < kColors; ++Index) {
        char Colour[8];
        std::snprintf(Colour, sizeof Colour, "%06X", static_cast<unsigned>(Random() & 0xFFFFFF));
        Out << '"' << Key(Index) << " c #" << Colour << "\",\n";
    }
    std::string Row;
    for (int Y = 0; Y < kHeight; ++Y) {
        Row.assign(1, '"');
        for (int X = 0; X < kWidth; ++X)
            Row += Key(static_cast<int>(Random() % kColors));
        // The last row has no comma and closes the array; the others end in a comma.
        Row += Y + 1 < kHeight ? "\",\n" : "\"\n};\n";
        Out << Row;
    }
    // A stream that has failed to open or write stays failed and ignores later output, so the
    // state is tested once here and becomes the exit status.
    return Out ? 0 : 1;
}

// Takes the times by value, as sorting would otherwise reorder the caller's. There must be at
// least one. For an even number the median is the upper of the two middle values: with four runs,
// the third smallest.
void PrintSummary(const char* Name, std::vector<double> Times)
{
    std::sort(Times.begin(), Times.end());
    std::printf("%-14s median %7.1f ms  min %7.1f  max %7.1f  (%zu runs)\n", Name,
        Times[Times.size() / 2], Times.front(), Times.back(), Times.size());
}

// Times two separate loops: the reads first, then the saves of the picture that the last read left
// in Picture. Runs must be at least 1, or there would be no picture to save and no times to
// summarise; main() sees to that.
int InProcess(const char* FileName, int Runs)
{
    std::vector<double> Reads;
    std::vector<double> Saves;
    platform::TBitmap Picture;
    for (int Run = 0; Run < Runs; ++Run) {
        const auto Start = Clock::now();
        platform::TTextReader File(FileName);
        platform::TBitmap NewBitmap;
        xpm::ReadXpm(
            File, NewBitmap, [](const xpm::TColorRequest&) { return std::nullopt; },
            [](int, int) { return false; });
        File.Close();
        Reads.push_back(MillisecondsSince(Start));
        // Runs after the time is taken, so handing the picture over to the save loop does not
        // count as reading.
        Picture.Assign(std::move(NewBitmap));
    }
    // The copy is written beside FILE, replaced in each run and removed at the end. Opening and
    // closing it lie within the measured time, as does the scan.
    const std::string SaveName = std::string(FileName) + ".saved.xpm";
    for (int Run = 0; Run < Runs; ++Run) {
        const auto Start = Clock::now();
        xpm::TXpmExport Export;
        Export.Scan(Picture, [](int, int) { return false; });
        platform::TTextWriter File(SaveName);
        Export.Write(SaveName, File);
        File.Close();
        Saves.push_back(MillisecondsSince(Start));
    }
    std::remove(SaveName.c_str());
    PrintSummary("read", Reads);
    PrintSummary("save", Saves);
    return 0;
}

// True only for an exact match: "Progress 5%" would not count as "Progress". The property is asked
// for in units of four bytes, so 256 covers 1,024 bytes. Its value has no terminating zero, hence
// the explicit length. A window that is already gone yields no reply and counts as not titled.
bool HasTitle(xcb_connection_t* Connection, xcb_window_t Window, const std::string& Title)
{
    auto* Reply = xcb_get_property_reply(Connection,
        xcb_get_property(Connection, 0, Window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256), nullptr);
    if (!Reply)
        return false;
    const std::string Name(static_cast<const char*>(xcb_get_property_value(Reply)),
        static_cast<std::size_t>(xcb_get_property_value_length(Reply)));
    std::free(Reply);
    return Name == Title;
}

// The top-level windows titled Title, framed by the window manager or not.
std::vector<xcb_window_t> WindowsTitled(
    xcb_connection_t* Connection, xcb_window_t Parent, const std::string& Title, int Depth)
{
    std::vector<xcb_window_t> Found;
    auto* Tree = xcb_query_tree_reply(Connection, xcb_query_tree(Connection, Parent), nullptr);
    if (!Tree)
        return Found;
    const xcb_window_t* Children = xcb_query_tree_children(Tree);
    // Depth is the number of levels searched: 1 looks at the children of Parent only, 2 also
    // inside window manager frames. A window that matches is not searched further. Tree owns the
    // Children array and is freed only after the loop.
    for (int Index = 0; Index < xcb_query_tree_children_length(Tree); ++Index) {
        if (HasTitle(Connection, Children[Index], Title))
            Found.push_back(Children[Index]);
        else if (Depth > 1)
            for (xcb_window_t Window : WindowsTitled(Connection, Children[Index], Title, Depth - 1))
                Found.push_back(Window);
    }
    std::free(Tree);
    return Found;
}

// Needs the window under test to have the keyboard focus already, since the key press goes
// wherever the focus is. Returns 0 after printing the time, 2 without a connection and 3 if the
// connection ends while waiting.
int Press()
{
    xcb_connection_t* Connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(Connection))
        return 2;
    const xcb_window_t Root = xcb_setup_roots_iterator(xcb_get_setup(Connection)).data->root;
    // A progress window made before is watched itself, a new one is seen where it is mapped.
    const std::uint32_t RootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Selected before the search for existing windows, so a progress window mapped in the meantime
    // is still reported.
    xcb_change_window_attributes(Connection, Root, XCB_CW_EVENT_MASK, &RootMask);
    std::set<xcb_window_t> Watched;
    for (xcb_window_t Window : WindowsTitled(Connection, Root, "Progress", 2)) {
        const std::uint32_t Mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(Connection, Window, XCB_CW_EVENT_MASK, &Mask);
        Watched.insert(Window);
    }
    // The reply itself is not used. It arrives only after the server has handled the requests sent
    // before it, so the event masks are in place before the clock starts.
    std::free(xcb_get_input_focus_reply(Connection, xcb_get_input_focus(Connection), nullptr));
    constexpr std::uint8_t kReturn = 36;

    const auto Start = Clock::now();
    xcb_test_fake_input(Connection, XCB_KEY_PRESS, kReturn, XCB_CURRENT_TIME, Root, 0, 0, 0);
    xcb_test_fake_input(Connection, XCB_KEY_RELEASE, kReturn, XCB_CURRENT_TIME, Root, 0, 0, 0);
    xcb_flush(Connection);
    // Becomes true once a progress window has been mapped and then stays true. Until then an
    // unmapped window does not end the measurement.
    bool Shown = false;
    // Waits without a time limit, so the loop goes on until a progress window has come and gone or
    // the connection fails, which yields null. Each event is allocated by xcb and freed below,
    // after its last use.
    while (xcb_generic_event_t* Event = xcb_wait_for_event(Connection)) {
        // The top bit marks events that another client sent; without the mask those would match
        // none of the types below.
        const int Type = Event->response_type & 0x7F;
        bool Hidden = false;
        if (Type == XCB_REPARENT_NOTIFY) {
            // A window the window manager frames is mapped in its frame, out of the root's view.
            const std::uint32_t Mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(Connection,
                reinterpret_cast<xcb_reparent_notify_event_t*>(Event)->window, XCB_CW_EVENT_MASK,
                &Mask);
        } else if (Type == XCB_MAP_NOTIFY) {
            const xcb_window_t Window = reinterpret_cast<xcb_map_notify_event_t*>(Event)->window;
            // Windows found before the key press are known by their identifier, new ones by their
            // title. A window reported through both the root and its own mask arrives twice, which
            // the set absorbs.
            Shown = Shown || Watched.count(Window) || HasTitle(Connection, Window, "Progress");
            if (Shown)
                Watched.insert(Window);
        } else if (Type == XCB_UNMAP_NOTIFY) {
            Hidden = Shown
                && Watched.count(reinterpret_cast<xcb_unmap_notify_event_t*>(Event)->window);
        }
        std::free(Event);
        if (Hidden) {
            std::printf("%.1f\n", MillisecondsSince(Start));
            xcb_disconnect(Connection);
            return 0;
        }
    }
    xcb_disconnect(Connection);
    return 3;
}

}

int main(int Count, char** Arguments)
{
    const std::string Mode = Count > 1 ? Arguments[1] : "";
    if (Mode == "make" && Count == 3)
        return Make(Arguments[2]);
    // atoi gives 0 for text that is no number, and the lower bound turns this and negative counts
    // into one run.
    if (Mode == "inproc" && Count == 4)
        return InProcess(Arguments[2], std::max(1, std::atoi(Arguments[3])));
    if (Mode == "press" && Count == 2)
        return Press();
    std::fprintf(stderr, "usage: window_xpm_bench make FILE | inproc FILE RUNS | press\n");
    return 2;
}
