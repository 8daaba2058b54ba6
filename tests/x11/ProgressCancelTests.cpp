#include "platform/window/qt/Impl.h"
#include "ui/BusyState.h"
#include "ui/FormsFixture.h"
#include "x11/XServer.h"

#include <QPushButton>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace {

using ProgressCancelTest = FormsTest;

// A person's click on Cancel, which comes from the X server while a row is being worked on after
// many rows whose dispatch found nothing to do, ends the row phase right after that row.
TEST_F(ProgressCancelTest, CancelClickedDuringARowEndsThePhaseAfterThatRow)
{
    const xcb_window_t Main = x11::WindowOf(VisibleWindow("Bitloom"));
    ASSERT_TRUE(x11::WaitUntil([Main] { return x11::Managed(Main); }));
    TBusyState Busy;
    const xcb_window_t Progress = x11::WindowOf(VisibleWindow("Progress"));
    ASSERT_TRUE(x11::WaitUntil([Progress] { return x11::Managed(Progress); }))
        << "the progress window was never shown";
    auto* Cancel = static_cast<QPushButton*>(Form2->Button1->Impl()->Widget.data());
    constexpr int kRows = 2000;
    constexpr int kClickedAt = 1500;
    int EndedAfter = -1;
    for (int Row = 0; Row < kRows && EndedAfter < 0; ++Row) {
        if (Row == kClickedAt) {
            x11::ClickAt(x11::DeviceCentre(Cancel));
            // The row's work lasts until the server has sent the click: a reply comes behind
            // the events it sent before it.
            std::free(xcb_get_input_focus_reply(
                x11::Connection(), xcb_get_input_focus(x11::Connection()), nullptr));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (Busy.RowDone(Row, kRows))
            EndedAfter = Row;
    }
    EXPECT_EQ(EndedAfter, kClickedAt);
}

}
