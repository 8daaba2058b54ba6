#include "support/TestWatchdog.h"

#include "support/ModalDriver.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace support {

namespace {

using Clock = std::chrono::steady_clock;

// A modal window that nothing answers is taken as forgotten after this long; every answer of
// the driver comes within milliseconds of its window.
constexpr auto kUnexpectedModal = std::chrono::seconds(3);
// The longest a window test may run, and the moment the program itself is ended, far below
// the test command's own timeout.
constexpr auto kTestDeadline = std::chrono::seconds(30);
constexpr unsigned kHardDeadlineSeconds = 45;
constexpr int kPollMilliseconds = 100;

pid_t TestProgram = 0;
// The message of the hard deadline, made before it may be needed: the signal handler can only
// write it.
char HungMessage[512] = "";

void OnAlarm(int Signal)
{
    // A forked child of a test keeps its own alarm and its default ending.
    if (::getpid() != TestProgram) {
        std::signal(Signal, SIG_DFL);
        ::raise(Signal);
        return;
    }
    [[maybe_unused]] const auto Written
        = ::write(STDERR_FILENO, HungMessage, std::strlen(HungMessage));
    ::_exit(124);
}

// What a person would read on the window: its caption and, for a message box, its text.
std::string Describe(QWidget* Window)
{
    std::string Text = "\"" + Window->windowTitle().toStdString() + "\"";
    if (auto* Box = qobject_cast<QMessageBox*>(Window))
        Text += " saying \"" + Box->text().toStdString() + "\"";
    return Text;
}

void CloseWindow(QWidget* Window)
{
    if (auto* Dialog = qobject_cast<QDialog*>(Window))
        Dialog->reject();
    if (Window->isVisible())
        Window->close();
}

class TWatchdog : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo& Test) override
    {
        const std::string Name = std::string(Test.test_suite_name()) + "." + Test.name();
        std::snprintf(HungMessage, sizeof HungMessage,
            "\nwatchdog: %s did not end within %u seconds; the test program is stopped.\n",
            Name.c_str(), kHardDeadlineSeconds);
        ::alarm(kHardDeadlineSeconds);
        FStart = Clock::now();
        FModalSince.reset();
        FTimedOut = false;
        FTimer = new QTimer(qApp);
        QObject::connect(FTimer, &QTimer::timeout, FTimer, [this] { Poll(); });
        FTimer->start(kPollMilliseconds);
    }

    void OnTestEnd(const testing::TestInfo&) override
    {
        ::alarm(0);
        delete FTimer;
        FTimer = nullptr;
        // A dialog left open would wait for the next test, or hold the program at its end.
        while (QWidget* Left = FrontDialog()) {
            ADD_FAILURE() << "the test left the dialog " << Describe(Left) << " open";
            CloseWindow(Left);
            QApplication::processEvents();
            if (Left == FrontDialog())
                break;
        }
    }

private:
    void Poll()
    {
        const auto Now = Clock::now();
        QWidget* Modal = FrontDialog();
        if (Now - FStart > kTestDeadline) {
            if (!FTimedOut)
                ADD_FAILURE() << "the test ran past " << kTestDeadline.count() << " seconds";
            FTimedOut = true;
            if (Modal)
                CloseWindow(Modal);
            return;
        }
        if (!Modal || PendingModalAnswers() > 0) {
            FModalSince.reset();
            return;
        }
        if (!FModalSince || FModal != Modal) {
            FModalSince = Now;
            FModal = Modal;
            return;
        }
        if (Now - *FModalSince >= kUnexpectedModal) {
            ADD_FAILURE() << "a modal window that no test expected: " << Describe(Modal)
                          << "; it is closed";
            FModalSince.reset();
            CloseWindow(Modal);
        }
    }

    QTimer* FTimer = nullptr;
    Clock::time_point FStart;
    std::optional<Clock::time_point> FModalSince;
    QWidget* FModal = nullptr;
    bool FTimedOut = false;
};

}

void InstallTestWatchdog()
{
    TestProgram = ::getpid();
    std::signal(SIGALRM, OnAlarm);
    // First among the listeners, so that what it finds at a test's end is reported with the
    // test.
    testing::TestEventListeners& Listeners = testing::UnitTest::GetInstance()->listeners();
    testing::TestEventListener* Printer = Listeners.Release(Listeners.default_result_printer());
    Listeners.Append(new TWatchdog);
    if (Printer)
        Listeners.Append(Printer);
}

}
