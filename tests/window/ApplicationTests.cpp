#include "base/Exceptions.h"
#include "base/Messages.h"
#include "platform/window/Application.h"
#include "platform/window/qt/Impl.h"
#include "support/ModalDriver.h"
#include "tests/support/BmpFile.h"

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// The Qt widget behind a form, for checking what Qt itself holds and not just what the form
// reports.
QWidget* WindowOf(const TForm& Form) { return Form.FormImpl()->Widget; }

TEST(MessageBoxTest, ShowsTextAndCaptionWithOneOkButton)
{
    struct TCase {
        int Flags;
        QMessageBox::Icon Icon;
    };
    for (const TCase& Case :
        { TCase { 0, QMessageBox::NoIcon }, TCase { MB_ICONSTOP, QMessageBox::Critical } }) {
        support::TMessageBoxView View;
        // Registered before the box opens, because MessageBox returns only after the box is
        // closed. View is filled by reference while the box still exists.
        support::WhenModal([&View](QWidget* Box) {
            View = support::ReadMessageBox(Box);
            support::PressOk(Box);
        });
        // Shown as it stands, markup included.
        EXPECT_EQ(Application->MessageBox(
                      "What color does \" <b>red</b>\", represent?", "Select Color", Case.Flags),
            IDOK);
        EXPECT_EQ(View.Caption, QStringLiteral("Select Color"));
        EXPECT_EQ(View.Text, QStringLiteral("What color does \" <b>red</b>\", represent?"));
        EXPECT_EQ(View.Icon, Case.Icon);
        EXPECT_EQ(View.Buttons, QMessageBox::Ok);
        EXPECT_EQ(View.ButtonCount, 1);
    }
}

// Text from a file may come in any 8-bit code and hold NUL bytes.
TEST(MessageBoxTest, ShowsTextFromAFileWhole)
{
    using namespace std::string_literals;
    struct TCase {
        std::string Text;
        QString Shown;
    };
    // The first text is valid UTF-8, where C3 BC is one letter. In the third, E9 followed by t is
    // no valid sequence, so all of it is read as Latin-1, the final C3 included. The last literal
    // needs its s suffix to keep what follows the NUL, which is shown as U+FFFD.
    const TCase Cases[] = {
        { "What color does \" gr\xC3\xBCn\", represent?",
            QStringLiteral("What color does \" gr\u00FCn\", represent?") },
        // Not UTF-8: Latin-1, where 0xFC is the u with two dots.
        { "What color does \" gr\xFCn\", represent?",
            QStringLiteral("What color does \" gr\u00FCn\", represent?") },
        { "\xE9t\xE9 \xC3", QStringLiteral("\u00E9t\u00E9 \u00C3") },
        { "'1\0 2' is not a valid integer value"s,
            QStringLiteral("'1\uFFFD 2' is not a valid integer value") },
    };
    for (const TCase& Case : Cases) {
        support::TMessageBoxView View;
        support::WhenModal([&View](QWidget* Box) {
            View = support::ReadMessageBox(Box);
            support::PressOk(Box);
        });
        Application->MessageBox(Case.Text, "Select Color", 0);
        EXPECT_EQ(View.Text, Case.Shown);
    }
}

TEST(ShowExceptionTest, ReportsWithTitleFullStopAndStopIcon)
{
    // The stop is added whatever the message ends with: "Disk full" is shown as "Disk full." and
    // "Ends with a stop." with two stops.
    for (const char* Message : { "Disk full", "Ends with a stop." }) {
        support::TMessageBoxView View;
        support::WhenModal([&View](QWidget* Box) {
            View = support::ReadMessageBox(Box);
            support::PressOk(Box);
        });
        Application->ShowException(std::runtime_error(Message));
        EXPECT_EQ(View.Caption, QString::fromStdString(Application->Title()));
        EXPECT_EQ(View.Text, QString::fromStdString(std::string(Message) + "."));
        EXPECT_EQ(View.Icon, QMessageBox::Critical);
        EXPECT_EQ(View.Buttons, QMessageBox::Ok);
        EXPECT_EQ(View.ButtonCount, 1);
    }
}

TEST(ShowExceptionTest, DisablesEveryWindowAndEnablesExactlyThoseAgain)
{
    TForm Enabled(nullptr);
    TForm Disabled(nullptr);
    Enabled.Show();
    Disabled.Show();
    Disabled.SetEnabled(false);
    Application->ProcessMessages();
    // The starting values are the opposite of what is expected, so the checks fail if the callback
    // never runs.
    bool EnabledWhileOpen = true;
    bool DisabledWhileOpen = true;
    bool BoxEnabled = false;
    // The states have to be read while the box is open, since the windows are enabled again by the
    // time ShowException returns.
    support::WhenModal([&](QWidget* Box) {
        EnabledWhileOpen = WindowOf(Enabled)->isEnabled();
        DisabledWhileOpen = WindowOf(Disabled)->isEnabled();
        BoxEnabled = Box->isEnabled();
        support::PressOk(Box);
    });
    Application->ShowException(EInvalidGraphic(messages::kUnsupportedClipboardFormat));
    EXPECT_FALSE(EnabledWhileOpen);
    EXPECT_FALSE(DisabledWhileOpen);
    EXPECT_TRUE(BoxEnabled);
    EXPECT_TRUE(Enabled.Enabled());
    // A form that was disabled before the report must stay so. Enabling all windows afterwards
    // would pass the check above but fail here.
    EXPECT_FALSE(Disabled.Enabled());
}

// The throw is wrapped in a function because the cases throw unrelated types, one of them not even
// a class.
struct TThrowCase {
    std::function<void()> Throw;
    std::string Shown;
};

TEST(DispatchTest, ReportsWhatAHandlerThrowsAndTheLoopGoesOn)
{
    // The int has no message of its own, so the text of std::bad_exception stands in for it. That
    // text is left to the standard library, hence it is asked for here and not written out.
    const TThrowCase Cases[] = {
        { [] { throw EInvalidGraphic(messages::kBitmapImageIsNotValid); },
            "Bitmap image is not valid." },
        { [] { throw std::bad_alloc(); }, "Out of memory." },
        { [] { throw std::runtime_error("Odd"); }, "Odd." },
        { [] { throw 42; }, std::string(std::bad_exception().what()) + "." },
    };
    TForm Form(nullptr);
    auto* Button = MakeComponent<TButton>(&Form);
    Button->SetParent(&Form);
    // The test clicks the Qt button itself, so that the click takes the same way to OnClick as one
    // from the user.
    auto* Push = static_cast<QPushButton*>(Button->Impl()->Widget.data());
    for (const TThrowCase& Case : Cases) {
        Button->OnClick = [&Case](TObject*) { Case.Throw(); };
        support::TMessageBoxView View;
        bool LaterMessageRan = false;
        QEventLoop Loop;
        // The timer fires once Loop.exec() runs, so the handler throws from within a live event
        // loop.
        QTimer::singleShot(0, Push, [&] {
            support::WhenModal([&View](QWidget* Box) {
                View = support::ReadMessageBox(Box);
                support::PressOk(Box);
            });
            // click() runs the handler and its report before it returns. If the exception got out
            // of it, the timer below would never be set and the loop would not quit.
            Push->click();
            // Queued only once the failed handler has returned.
            QTimer::singleShot(0, &Loop, [&] {
                LaterMessageRan = true;
                Loop.quit();
            });
        });
        // quit() makes exec() return 0.
        EXPECT_EQ(Loop.exec(), 0);
        EXPECT_EQ(View.Text.toStdString(), Case.Shown);
        EXPECT_EQ(View.Icon, QMessageBox::Critical);
        EXPECT_TRUE(LaterMessageRan);
    }
}

TEST(ProcessMessagesTest, DispatchesWhatIsQueuedAndNeverWaits)
{
    bool QueuedRan = false;
    bool LaterRan = false;
    QTimer Later;
    Later.setSingleShot(true);
    QObject::connect(&Later, &QTimer::timeout, [&LaterRan] { LaterRan = true; });
    // Due in a minute, this timer stands for a message that is still to come: a ProcessMessages
    // that waited for it would set LaterRan.
    Later.start(60000);
    // A timer of 0 ms is due at once and counts as queued.
    QTimer::singleShot(0, [&QueuedRan] { QueuedRan = true; });
    Application->ProcessMessages();
    EXPECT_TRUE(QueuedRan);
    EXPECT_FALSE(LaterRan);
    // With nothing queued it returns all the same.
    Application->ProcessMessages();
    EXPECT_FALSE(LaterRan);
}

// A timer 2 ms away, started again each time it has fired, which tells how often a row of a busy
// command began when it was long due and left it waiting.
class TDueTimer {
public:
    // Started again from its own firing, inside a dispatch of the loop, when Again is set.
    explicit TDueTimer(bool Again)
    {
        FTimer.setSingleShot(true);
        FTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&FTimer, &QTimer::timeout, [this, Again] {
            ++FServed;
            if (Again)
                Start();
        });
    }

    void Start()
    {
        FTimer.start(kInterval);
        // Read after the start: the timer is due no later than this.
        FDue = Clock::now() + kInterval;
        FMissed = false;
    }

    bool Active() const { return FTimer.isActive(); }

    // Calls ProcessMessages over and over for a fifth of a second, Between before each row. A row
    // that begins a millisecond past the loop's own rounding of the due time must serve it.
    void RunRows(const std::function<void()>& Between)
    {
        const auto End = Clock::now() + 200ms;
        while (Clock::now() < End) {
            Between();
            const int Before = FServed;
            const auto Row = Clock::now();
            Application->ProcessMessages();
            if (FServed == Before && FTimer.isActive() && Row >= FDue + 2ms && !FMissed) {
                FMissed = true;
                ++FLate;
            }
        }
        FTimer.stop();
    }

    // How often it fired, and how many of those times rows had left it waiting.
    int Served() const { return FServed; }
    int Late() const { return FLate; }

private:
    static constexpr auto kInterval = 2ms;
    QTimer FTimer;
    Clock::time_point FDue;
    bool FMissed = false;
    int FServed = 0;
    int FLate = 0;
};

// A timer the loop knows of, due sooner than a frame (16 ms), is served at the row where it
// falls due, not when the loop's note of it has grown a frame old.
TEST(ProcessMessagesTest, ServesATimerDueWithinAFrameWhenItIsDue)
{
    // A timer started between dispatches is not in the notes, and is served up to a frame late;
    // after a frame without rows the first row notes the loop afresh.
    std::this_thread::sleep_for(20ms);
    TDueTimer Timer(true);
    Timer.Start();
    Timer.RunRows([] {});
    EXPECT_GT(Timer.Served(), 0);
    EXPECT_EQ(Timer.Late(), 0) << "of " << Timer.Served() << " served";
}

// Between two rows another run of the loop (one iteration, as each of a modal dialog's is)
// starts the timer: the rows must not trust their notes of the loop, which do not have it.
TEST(ProcessMessagesTest, ServesATimerThatAnotherRunOfTheLoopStarted)
{
    TDueTimer Timer(false);
    QObject Context;
    Timer.RunRows([&Timer, &Context] {
        if (Timer.Active())
            return;
        // The queued call is ready, so the iteration does not wait.
        QTimer::singleShot(0, &Context, [&Timer] { Timer.Start(); });
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
    EXPECT_GT(Timer.Served(), 0);
    EXPECT_EQ(Timer.Late(), 0) << "of " << Timer.Served() << " served";
}

struct TSystemColorCase {
    TColor Color;
    QPalette::ColorRole Role;
};

TEST(SystemColorTest, ResolvedThroughThePalette)
{
    for (const TSystemColorCase& Case : { TSystemColorCase { clWindow, QPalette::Window },
             TSystemColorCase { clWindowText, QPalette::WindowText },
             TSystemColorCase { clBtnFace, QPalette::Button } }) {
        // The expected value comes from the palette in use, so the test holds under any style or
        // colour scheme.
        const QColor Expected = QGuiApplication::palette().color(QPalette::Active, Case.Role);
        EXPECT_EQ(ColorToRGB(Case.Color),
            std::uint32_t(RGB(Expected.red(), Expected.green(), Expected.blue())))
            << "system colour " << Case.Color;
    }
    // An index the program never names.
    EXPECT_EQ(ColorToRGB(-2), 0u);
}

// A 2 x 2 BMP of 24 bits per pixel: red and green on top, blue and white below.
std::vector<std::uint8_t> TwoByTwoBmp()
{
    // A pixel is stored as blue, green, red, so FF 00 00 is blue. Two pixels take 6 bytes, and 2
    // bytes of padding bring the row to the required multiple of 4.
    return support::TBmpFile {
        .Width = 2,
        .Height = 2,
        // Rows from the bottom up: blue, white, padding; red, green, padding.
        .Pixels
        = { 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0, 0, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0, 0 }
    }.Build();
}

TEST(ApplicationTest, IconComesFromBmpBytes)
{
    const std::vector<std::uint8_t> Bytes = TwoByTwoBmp();
    Application->SetIcon(Bytes);
    // Asked for at its own size, so that no scaling blends the four colours.
    const QImage Icon = QApplication::windowIcon().pixmap(QSize(2, 2)).toImage();
    ASSERT_EQ(Icon.size(), QSize(2, 2));
    // The top row is the second one in the file, so red here shows that the rows were turned the
    // right way up.
    EXPECT_EQ(Icon.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(Icon.pixel(1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(Icon.pixel(0, 1), qRgb(0, 0, 255));
    EXPECT_EQ(Icon.pixel(1, 1), qRgb(255, 255, 255));

    // A BMP file begins with the letters BM; these four bytes do not, and SetIcon must throw.
    const std::vector<std::uint8_t> NotABitmap { 'X', 'M', 0, 0 };
    EXPECT_THROW(Application->SetIcon(NotABitmap), EInvalidGraphic);
}

// Reports what the window system made of the arguments: the part of the test below that runs
// in its child. It is registered only there, so that no list of the tests shows it.
class TReportOfTheChild : public testing::Test {
public:
    void TestBody() override
    {
        // One key=value pair to a line, the form in which the parent test looks for them.
        std::printf("platform=%s\nstyle=%s\n", qPrintable(QGuiApplication::platformName()),
            qPrintable(QApplication::style()->name()));
        // The first argument is the program's own path and is skipped.
        for (const QString& Argument : QCoreApplication::arguments().mid(1))
            std::printf("argument=%s\n", qPrintable(Argument));
    }
};

// The initializer runs before main, early enough for the test to be found when the tests start.
// Without the variable in the environment nothing is registered and the pointer is null.
[[maybe_unused]] const testing::TestInfo* const ReportOfTheChild
    = std::getenv("BITLOOM_ARGUMENTS_CHILD")
    ? testing::RegisterTest("ProgramArgumentsTest", "ReportOfTheChild", nullptr, nullptr, __FILE__,
        __LINE__, [] { return new TReportOfTheChild; })
    : nullptr;

TEST(ProgramArgumentsTest, QtTakesItsOptionsAndLeavesTheRest)
{
    QProcess Child;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert(QStringLiteral("BITLOOM_ARGUMENTS_CHILD"), QStringLiteral("1"));
    // The option wins over the environment.
    Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Child.setProcessEnvironment(Environment);
    // Starts this same test program again, limited to the reporting test. GoogleTest takes its
    // filter and Qt takes -platform and -style with their values, which leaves picture.xpm.
    Child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=ProgramArgumentsTest.ReportOfTheChild"),
            QStringLiteral("-platform"), QStringLiteral("minimal"), QStringLiteral("-style"),
            QStringLiteral("windows"), QStringLiteral("picture.xpm") });
    // At most a minute, so a child that hangs fails the test and does not stall the run.
    ASSERT_TRUE(Child.waitForFinished(60000));
    EXPECT_EQ(Child.exitCode(), 0) << Child.readAllStandardError().toStdString();
    // GoogleTest prints its own progress to the same stream, so the report is searched by line and
    // prefix and not compared as a whole.
    const QStringList Report
        = QString::fromLocal8Bit(Child.readAllStandardOutput()).split(QLatin1Char('\n'));
    EXPECT_TRUE(Report.contains(QStringLiteral("platform=minimal")));
    EXPECT_TRUE(Report.contains(QStringLiteral("style=windows")));
    QStringList Left;
    // The prefix "argument=" is 9 characters long, so mid(9) leaves the argument itself.
    for (const QString& Line : Report)
        if (Line.startsWith(QStringLiteral("argument=")))
            Left.append(Line.mid(9));
    EXPECT_EQ(Left, QStringList { QStringLiteral("picture.xpm") });
}

// A form that says in the error stream when it is destroyed.
class TNoisyForm : public TForm {
public:
    using TForm::TForm;
    // Written to the error stream because that is the output a death test matches against its
    // pattern.
    ~TNoisyForm() override { std::fprintf(stderr, "destroyed %s\n", Name.c_str()); }
};

// Creates the two forms the program has; the first becomes the main form.
void CreateForms(TNoisyForm*& First, TNoisyForm*& Second)
{
    // CreateForm sets the pointer it is given, so the name can be assigned only afterwards. The
    // destructor prints this name.
    Application->CreateForm(First);
    First->Name = "first";
    Application->CreateForm(Second);
    Second->Name = "second";
}

TEST(RunDeathTest, ClosingTheMainFormEndsTheLoopAndDestroysTheFormsLastFirst)
{
    // The block runs in a child process and has to exit by itself. The pattern fixes the order of
    // the messages, and the exit code is 0 only if the application is terminated and no main form
    // remains after Run.
    EXPECT_EXIT(
        {
            TNoisyForm* First;
            TNoisyForm* Second;
            CreateForms(First, Second);
            QTimer::singleShot(0, [First] {
                // Close on a disabled form must leave it visible; the line printed below proves
                // that. Enabled again, the same call closes it and ends the run.
                First->SetEnabled(false);
                First->Close();
                if (First->Visible())
                    std::fprintf(stderr, "refused while disabled\n");
                First->SetEnabled(true);
                First->Close();
            });
            Application->Run();
            std::fprintf(stderr, "returned\n");
            std::exit(Application->Terminated() && !Application->MainForm() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "refused while disabled.*destroyed second.*destroyed first.*returned");
}

TEST(RunDeathTest, TerminateEndsTheLoopAfterTheRunningHandler)
{
    EXPECT_EXIT(
        {
            TNoisyForm* First;
            TNoisyForm* Second;
            CreateForms(First, Second);
            QTimer::singleShot(0, [] {
                // Terminate only asks the loop to end. Neither it nor the ProcessMessages after it
                // may cut the handler short, so "handler finished" has to appear before the first
                // form is destroyed.
                Application->Terminate();
                Application->ProcessMessages();
                std::fprintf(stderr, "handler finished\n");
            });
            Application->Run();
            std::fprintf(stderr, "returned\n");
            std::exit(Application->Terminated() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "handler finished.*destroyed second.*destroyed first.*returned");
}

TEST(RunDeathTest, HaltDestroysTheFormsAndEndsAtOnce)
{
    EXPECT_EXIT(
        {
            TNoisyForm* First;
            TNoisyForm* Second;
            CreateForms(First, Second);
            QTimer::singleShot(0, [] {
                // Halt destroys the forms, last first, and ends the process with the given code
                // from inside the handler, so Run never returns either.
                Halt(0);
                std::fprintf(stderr, "returned from Halt\n");
            });
            Application->Run();
            std::fprintf(stderr, "returned from Run\n");
            std::exit(1);
        },
        // Exit code 1 would mean that Halt returned.
        ::testing::ExitedWithCode(0), "destroyed second.*destroyed first");
}

}
