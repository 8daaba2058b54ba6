/*
 * Drops files on a shown form and checks which drops it takes and when its handler hears of them.
 * DropOn aims at the widget of an image covering the form and returns the action the drag's source
 * is told. A drop that is taken reaches the handler later, when ProcessMessages runs, and the
 * fixture's handler adds the names to Dropped. That gives each test two points to look at: the
 * answer to the drag, and what has arrived once the loop has run.
 */
#include "platform/window/Application.h"
#include "platform/window/Controls.h"
#include "platform/window/Forms.h"
#include "platform/window/qt/Impl.h"
#include "support/DropDriver.h"
#include "support/ModalDriver.h"

#include <QApplication>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace platform;

namespace {

// A shown form with an image over its whole client area, as the main window has; drops aimed
// at the image must reach the form.
class FormDropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Form = std::make_unique<TForm>(nullptr);
        Form->SetClientWidth(180);
        Form->SetClientHeight(180);
        Image = MakeComponent<TImage>(Form.get());
        Image->SetParent(Form.get());
        Image->SetAlign(TAlign::alClient);
        Form->SetOnDropFiles([this](TObject* Sender, const std::vector<std::string>& Names) {
            EXPECT_EQ(Sender, Form.get());
            Dropped.push_back(Names);
        });
        Form->Show();
        Application->ProcessMessages();
    }

    QWidget* Target() const { return Image->Impl()->Widget; }

    std::unique_ptr<TForm> Form;
    TImage* Image = nullptr;
    // One entry for each call of the handler, so several files in one drop stay together.
    std::vector<std::vector<std::string>> Dropped;
};

TEST_F(FormDropTest, LocalFilesArriveInOrderFromTheLoopAsACopy)
{
    QMimeData Data;
    // The remote address sits between two local files to show that it is left out without
    // upsetting their order. The space in the last name must come back as a space.
    Data.setUrls({ QUrl::fromLocalFile("/pictures/b.bmp"), QUrl("https://example.org/x.bmp"),
        QUrl::fromLocalFile("/pictures/a b.xpm") });
    // Shift asks for a move, which would have the file manager delete the files.
    EXPECT_EQ(support::DropOn(Target(), Data, Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier),
        Qt::CopyAction);
    EXPECT_TRUE(Dropped.empty()) << "the drag's source is not kept waiting";
    Application->ProcessMessages();
    ASSERT_EQ(Dropped.size(), 1u);
    EXPECT_EQ(Dropped[0], (std::vector<std::string> { "/pictures/b.bmp", "/pictures/a b.xpm" }));
}

TEST_F(FormDropTest, WhatHoldsNoLocalFileOrCannotBeCopiedIsRefused)
{
    QMimeData Text;
    // The text reads like a path, but only file URLs count as files.
    Text.setText("/pictures/b.bmp");
    QMimeData Remote;
    Remote.setUrls({ QUrl("https://example.org/x.bmp") });
    const auto Local = support::DraggedFiles({ "/pictures/b.bmp" });
    struct TCase {
        const char* Name;
        const QMimeData* Data;
        Qt::DropActions Offered;
    };
    for (const TCase& Case :
        { TCase { "text", &Text, Qt::CopyAction }, TCase { "remote file", &Remote, Qt::CopyAction },
            TCase { "move only", Local.get(), Qt::MoveAction } }) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(support::DropOn(Target(), *Case.Data, Case.Offered), Qt::IgnoreAction);
    }
    // Gives a wrongly queued call the chance to show itself before Dropped is checked.
    Application->ProcessMessages();
    EXPECT_TRUE(Dropped.empty());
}

TEST_F(FormDropTest, ADisabledFormOrOneWithoutHandlerRefuses)
{
    const auto Data = support::DraggedFiles({ "/pictures/b.bmp" });
    Form->SetEnabled(false);
    EXPECT_EQ(support::DropOn(Target(), *Data), Qt::IgnoreAction);
    // Enabled again, so that only the missing handler can be the reason for the next refusal.
    Form->SetEnabled(true);
    Form->SetOnDropFiles(nullptr);
    EXPECT_EQ(support::DropOn(Target(), *Data), Qt::IgnoreAction);
    Application->ProcessMessages();
    EXPECT_TRUE(Dropped.empty());
}

TEST_F(FormDropTest, AFormDisabledDuringTheDragRefusesTheDrop)
{
    const auto Data = support::DraggedFiles({ "/pictures/b.bmp" });
    EXPECT_EQ(support::DropOn(Target(), *Data, Qt::CopyAction, Qt::NoModifier,
                  [this] { Form->SetEnabled(false); }),
        Qt::IgnoreAction);
    // Enabled before the loop runs, so a drop that had been queued after all would reach the
    // handler and show up.
    Form->SetEnabled(true);
    Application->ProcessMessages();
    EXPECT_TRUE(Dropped.empty());
}

TEST_F(FormDropTest, NothingRunsForAFormDisabledOrGoneBeforeTheLoopCameRound)
{
    const auto Data = support::DraggedFiles({ "/pictures/b.bmp" });
    ASSERT_EQ(support::DropOn(Target(), *Data), Qt::CopyAction);
    // The drop was already taken, so the form's state has to be looked at again when the queued
    // call comes up.
    Form->SetEnabled(false);
    Application->ProcessMessages();
    EXPECT_TRUE(Dropped.empty());

    Form->SetEnabled(true);
    ASSERT_EQ(support::DropOn(Target(), *Data), Qt::CopyAction);
    // Destroys the form, and the image with it, while a drop is waiting. Dropped belongs to the
    // fixture and can still be read, but Target() can no longer be used.
    Form.reset();
    Application->ProcessMessages();
    EXPECT_TRUE(Dropped.empty());
}

TEST_F(FormDropTest, WhatTheHandlerThrowsIsReported)
{
    Form->SetOnDropFiles([](TObject*, const std::vector<std::string>&) {
        throw std::runtime_error("Bitmap image is not valid");
    });
    support::TMessageBoxView Report;
    // Set up before the loop runs, because the report opens inside ProcessMessages and holds it
    // until OK is pressed.
    support::WhenModal([&Report](QWidget* Box) {
        Report = support::ReadMessageBox(Box);
        support::PressOk(Box);
    });
    ASSERT_EQ(
        support::DropOn(Target(), *support::DraggedFiles({ "/pictures/b.bmp" })), Qt::CopyAction);
    Application->ProcessMessages();
    // The report ends the exception's text with a full stop that the text itself lacks.
    EXPECT_EQ(Report.Text, "Bitmap image is not valid.");
    EXPECT_EQ(Report.Icon, QMessageBox::Critical);
    // The form must be usable again once the report is closed.
    EXPECT_TRUE(Form->Enabled());
}

}
