/*
 * Checks that QueueCall defers its calls to the event loop, keeps their order and turns an
 * exception into an error box.
 */
#include "platform/window/Application.h"
#include "support/ModalDriver.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace platform;

namespace {

TEST(QueueCallTest, RunsFromTheLoopInOrderAndReportsWhatACallThrows)
{
    std::vector<std::string> Ran;
    Application->QueueCall([&Ran] { Ran.push_back("first"); });
    Application->QueueCall([&Ran] {
        Ran.push_back("second");
        // The exception must not leave the loop or keep the third call from running.
        throw std::runtime_error("Cannot open file gone.bmp");
    });
    Application->QueueCall([&Ran] { Ran.push_back("third"); });
    EXPECT_TRUE(Ran.empty()) << "never at once";

    support::TMessageBoxView Report;
    // Set up before the loop runs, because the error box opens inside ProcessMessages and has to
    // be answered there.
    support::WhenModal([&Report](QWidget* Box) {
        Report = support::ReadMessageBox(Box);
        support::PressOk(Box);
    });
    Application->ProcessMessages();
    EXPECT_EQ(Ran, (std::vector<std::string> { "first", "second", "third" }));
    EXPECT_EQ(Report.Caption.toStdString(), Application->Title());
    // The report adds the closing full stop.
    EXPECT_EQ(Report.Text, "Cannot open file gone.bmp.");
    EXPECT_EQ(Report.Icon, QMessageBox::Critical);
}

TEST(QueueCallTest, WaitsBehindWhatIsAlreadyQueued)
{
    std::vector<std::string> Ran;
    Application->QueueCall([&Ran] {
        Ran.push_back("outer");
        Application->QueueCall([&Ran] { Ran.push_back("queued by outer"); });
    });
    Application->QueueCall([&Ran] { Ran.push_back("next"); });
    QApplication::processEvents();
    // A second pass, in case the nested call is left over from the first; only the order matters.
    QApplication::processEvents();
    EXPECT_EQ(Ran, (std::vector<std::string> { "outer", "next", "queued by outer" }));
}

}
