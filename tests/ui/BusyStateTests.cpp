#include "base/Exceptions.h"
#include "platform/window/Application.h"
#include "support/CommandDriver.h"
#include "tests/support/FileContents.h"
#include "ui/Bitloom1.h"
#include "ui/Bitloom2.h"
#include "ui/BusyState.h"
#include "ui/FormsFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

class BusyStateTest : public FormsTest {
protected:
    // Runs a whole row phase of RowCount rows and gives the gauge after every row.
    static std::vector<int> GaugeAfterEachRow(int RowCount)
    {
        std::vector<int> Values;
        TBusyState Busy;
        for (int Row = 0; Row < RowCount; ++Row) {
            EXPECT_FALSE(Busy.RowDone(Row, RowCount));
            Values.push_back(Form2->Gauge1->Progress());
        }
        return Values;
    }
};

TEST_F(BusyStateTest, GaugeFollowsTheRows)
{
    EXPECT_EQ(GaugeAfterEachRow(3), (std::vector<int> { 33, 66, 100 }));

    auto Rows180 = GaugeAfterEachRow(180);
    EXPECT_EQ(Rows180[0], 0);
    EXPECT_EQ(Rows180[1], 1);
    EXPECT_EQ(Rows180.back(), 100);

    auto Rows1000 = GaugeAfterEachRow(1000);
    EXPECT_EQ(Rows1000[327], 32);
    EXPECT_EQ(Rows1000.back(), 100);
    for (std::size_t Row = 1; Row < Rows1000.size(); ++Row)
        EXPECT_GE(Rows1000[Row], Rows1000[Row - 1]) << "row " << Row;
}

// Notes the value the gauge shows each time it is painted.
class TPaintLog : public QObject {
public:
    explicit TPaintLog(QProgressBar* Gauge)
        : Gauge(Gauge)
    {
        Gauge->installEventFilter(this);
    }
    ~TPaintLog() override { Gauge->removeEventFilter(this); }

    std::vector<int> Painted;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Watched == Gauge && Event->type() == QEvent::Paint)
            Painted.push_back(Gauge->value());
        return false;
    }

private:
    QProgressBar* Gauge;
};

TEST_F(BusyStateTest, GaugePaintsEachNewPercentageOnceAtTheRowThatReachesIt)
{
    TBusyState Busy;
    QWidget* Progress = VisibleWindow("Progress");
    ASSERT_NE(Progress, nullptr);
    auto* Gauge = Progress->findChild<QProgressBar*>();
    ASSERT_NE(Gauge, nullptr);
    // The window's first painting, which showing it asks for, is done before the rows.
    for (int Round = 0; Round < 10; ++Round)
        QApplication::processEvents();
    TPaintLog Log(Gauge);
    constexpr int kRows = 1000;
    for (int Row = 0; Row < kRows; ++Row) {
        const std::size_t PaintsBefore = Log.Painted.size();
        EXPECT_FALSE(Busy.RowDone(Row, kRows));
        const int Percent = (Row + 1) * 100 / kRows;
        const bool NewPercent = Percent != Row * 100 / kRows;
        // Painted at once, by the row itself, not later by a dispatch.
        ASSERT_EQ(Log.Painted.size(), PaintsBefore + (NewPercent ? 1 : 0)) << "row " << Row;
        if (NewPercent) {
            EXPECT_EQ(Log.Painted.back(), Percent) << "row " << Row;
        }
    }
    EXPECT_EQ(Log.Painted.size(), 100u);
}

// A press of Cancel that arrives while row r is being worked on, after many rows whose
// dispatch found nothing to do, ends the row phase right after row r.
TEST_F(BusyStateTest, CancelPressedDuringRowREndsThePhaseAfterRowR)
{
    constexpr int kRows = 1000;
    for (int PressedAt : { 0, 1, 2, 499, 998, 999 }) {
        TBusyState Busy;
        auto* Cancel = VisibleWindow("Progress")->findChild<QPushButton*>();
        ASSERT_NE(Cancel, nullptr);
        int EndedAfter = -1;
        for (int Row = 0; Row < kRows && EndedAfter < 0; ++Row) {
            if (Row == PressedAt)
                QTimer::singleShot(0, Cancel, [Cancel] { Cancel->click(); });
            if (Busy.RowDone(Row, kRows))
                EndedAfter = Row;
        }
        EXPECT_EQ(EndedAfter, PressedAt);
    }
}

// A timer that falls due while the rows run is served by the dispatch after the row in which
// it fell due, as the loop would serve it.
TEST_F(BusyStateTest, TimerDueDuringARowRunsAtThatRowsDispatch)
{
    TBusyState Busy;
    EXPECT_FALSE(Busy.RowDone(0, 100));
    bool Fired = false;
    QObject Receiver;
    QTimer::singleShot(5, &Receiver, [&Fired] { Fired = true; });
    EXPECT_FALSE(Busy.RowDone(1, 100));
    EXPECT_FALSE(Fired);
    QElapsedTimer Clock;
    Clock.start();
    while (!Clock.hasExpired(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(Busy.RowDone(2, 100));
    EXPECT_TRUE(Fired);
}

TEST_F(BusyStateTest, RowCountsBeyondTheIntegerProductStayInRange)
{
    TBusyState Busy;
    EXPECT_FALSE(Busy.RowDone(kMaxBitmapSide - 1, kMaxBitmapSide));
    EXPECT_EQ(Form2->Gauge1->Progress(), 100);
    // (r + 1) x 100 passes 2^31 here: a 32-bit product would turn negative.
    EXPECT_FALSE(Busy.RowDone(21474835, 2147483647));
    EXPECT_EQ(Form2->Gauge1->Progress(), 0);
    EXPECT_FALSE(Busy.RowDone(21474836, 2147483647));
    EXPECT_EQ(Form2->Gauge1->Progress(), 1);
}

TEST_F(BusyStateTest, NoRowsLeaveTheGaugeAtZero)
{
    Form2->Gauge1->SetProgress(77);
    {
        TBusyState Busy;
        EXPECT_EQ(Form2->Gauge1->Progress(), 0);
    }
    EXPECT_EQ(Form2->Gauge1->Progress(), 0);
}

TEST_F(BusyStateTest, MainWindowDisabledWhileBusyAndEnabledAfter)
{
    {
        TBusyState Busy;
        EXPECT_FALSE(Form1->Enabled());
        EXPECT_TRUE(Form2->Visible());
    }
    EXPECT_TRUE(Form1->Enabled());
    EXPECT_FALSE(Form2->Visible());
}

// Notes, in their order, the main window's enabling and disabling and the progress window's
// showing and hiding, as the window system delivers them.
class TOrderLog : public QObject {
public:
    TOrderLog()
    {
        for (QWidget* Window : QApplication::topLevelWidgets())
            if (Window->windowTitle() == "Bitloom" || Window->windowTitle() == "Progress")
                Window->installEventFilter(this);
    }

    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        auto* Window = static_cast<QWidget*>(Watched);
        const std::string Name = Window->windowTitle() == "Bitloom" ? "main" : "progress";
        if (Event->type() == QEvent::EnabledChange)
            Log.push_back(Name + (Window->isEnabled() ? " enabled" : " disabled"));
        else if (Event->type() == QEvent::Show)
            Log.push_back(Name + " shown");
        else if (Event->type() == QEvent::Hide)
            Log.push_back(Name + " hidden");
        return false;
    }

    std::vector<std::string> Log;
};

TEST_F(BusyStateTest, BothXpmCommandsDisableFirstAndHideTheProgressBeforeEnabling)
{
    const std::filesystem::path Folder = support::FreshFolder("bitloom-busy");
    // A saved file, then a file cut after its values line, which fails the reading.
    const std::filesystem::path Saved = Folder / "saved.xpm";
    const std::filesystem::path Cut = Folder / "cut.xpm";
    support::WriteFile(Cut, "/* XPM */\r\n\"2 2 1 1\",\r\n");
    struct TCase {
        const char* Command;
        std::filesystem::path File;
        const char* Report;
    };
    for (const TCase& Case :
        { TCase { "Sa&ve XPM", Saved, nullptr }, TCase { "O&pen XPM", Saved, nullptr },
            TCase { "O&pen XPM", Cut, "Read beyond end of file." } }) {
        SCOPED_TRACE(std::string(Case.Command) + " " + Case.File.filename().string());
        TOrderLog Order;
        bool Seen = false;
        const std::string Report = Case.Report ? Case.Report : "";
        support::ChooseFile(Case.File, [&Seen, Report] {
            if (!Report.empty())
                support::ExpectErrorReport(Report, &Seen);
        });
        support::Choose(Case.Command);
        EXPECT_EQ(Seen, Case.Report != nullptr);
        // The file dialog and the error report disable and enable the windows of their own;
        // the busy state is the stretch from the progress window's showing to its hiding, with
        // the event before and after it.
        const auto& Log = Order.Log;
        const auto Shown = std::find(Log.begin(), Log.end(), "progress shown");
        const auto Hidden = std::find(Shown, Log.end(), "progress hidden");
        ASSERT_TRUE(Shown != Log.begin() && Hidden != Log.end() && Hidden + 1 != Log.end())
            << testing::PrintToString(Log);
        EXPECT_EQ(std::vector<std::string>(Shown - 1, Hidden + 2),
            (std::vector<std::string> {
                "main disabled", "progress shown", "progress hidden", "main enabled" }));
    }
    std::filesystem::remove_all(Folder);
}

TEST_F(BusyStateTest, FailureEndsTheBusyState)
{
    EXPECT_THROW(
        {
            TBusyState Busy;
            Busy.RowDone(0, 2);
            throw EInOutError(EInOutError::kDiskFull);
        },
        EInOutError);
    EXPECT_TRUE(Form1->Enabled());
    EXPECT_FALSE(Form2->Visible());
}

TEST_F(BusyStateTest, CancelPressedDuringTheDispatchIsSeenAfterTheRow)
{
    TBusyState Busy;
    EXPECT_FALSE(Form2->Cancelled);
    QWidget* Progress = VisibleWindow("Progress");
    ASSERT_NE(Progress, nullptr);
    auto* Cancel = Progress->findChild<QPushButton*>();
    ASSERT_NE(Cancel, nullptr);
    EXPECT_EQ(Cancel->text(), "&Cancel");
    // The press arrives as a queued event, as a person's click would.
    QTimer::singleShot(0, Cancel, [Cancel] { Cancel->click(); });
    EXPECT_TRUE(Busy.RowDone(0, 10));
    EXPECT_TRUE(Busy.RowDone(1, 10)) << "a second test sees the same flag";
}

TEST_F(BusyStateTest, NextCommandStartsUncancelledWithTheGaugeAtZero)
{
    {
        TBusyState Busy;
        Busy.RowDone(4, 5);
        Form2->Button1Click(nullptr);
        Form2->Button1Click(nullptr);
    }
    EXPECT_TRUE(Form2->Cancelled) << "the flag stays set while the window is hidden";
    TBusyState Busy;
    EXPECT_FALSE(Form2->Cancelled);
    EXPECT_EQ(Form2->Gauge1->Progress(), 0);
}

}
