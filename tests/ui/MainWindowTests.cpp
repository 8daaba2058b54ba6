/*
 * Checks the two windows as they are built: their properties, the menu tree, the painted pixels,
 * the place of the progress window and the ways the program ends. The tests of MainWindowTest look
 * at the fresh windows made by FormsTest, partly through the form objects and partly through the
 * Qt widgets behind them, so that a property that never reached the screen is noticed. The two
 * ProgramEnd tests do without that fixture and build their own windows in a child process, because
 * what they test ends the process or its event loop.
 */
#include "platform/window/Application.h"
#include "ui/Bitloom1.h"
#include "ui/Bitloom2.h"
#include "ui/FormsFixture.h"
#include "ui/Resources.h"

#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace platform;

namespace {

using MainWindowTest = FormsTest;

// Takes the direct children in index order, without going into submenus; an item with no children
// gives an empty list.
std::vector<std::string> Captions(const TMenuItem* Menu)
{
    std::vector<std::string> Result;
    for (int Index = 0; Index < Menu->Count(); ++Index)
        Result.push_back(Menu->Items(Index)->Caption());
    return Result;
}

TEST_F(MainWindowTest, StoredLayout)
{
    EXPECT_EQ(Form1->Caption(), "Bitloom");
    EXPECT_EQ(Form1->ClientWidth(), 180);
    EXPECT_EQ(Form1->ClientHeight(), 180);
    EXPECT_EQ(Form1->BorderStyle(), TFormBorderStyle::bsSingle);
    EXPECT_EQ(Form1->BorderIcons(),
        (TBorderIcons { TBorderIcon::biSystemMenu, TBorderIcon::biMinimize }));
    EXPECT_EQ(Form1->Position(), TPosition::poDesigned);
    EXPECT_EQ(Form1->Menu(), Form1->MainMenu1);
    // This is the colour a pixel gets when the first colour question of Open XPM is cancelled.
    EXPECT_EQ(Form1->ColorDialog1->Color, clBtnFace);
    EXPECT_TRUE(Form1->OpenDialog1->Options.Contains(TOpenOption::ofFileMustExist));
    EXPECT_TRUE(Form1->SaveDialog1->Options.Contains(TOpenOption::ofOverwritePrompt));
    EXPECT_TRUE(Form1->SaveDialog1->Options.Contains(TOpenOption::ofAllowMultiSelect));

    QWidget* Window = VisibleWindow("Bitloom");
    ASSERT_NE(Window, nullptr);
    // Equal minimum and maximum sizes are how Qt fixes the size of a window.
    EXPECT_EQ(Window->minimumSize(), Window->maximumSize()) << "the window cannot be resized";
    EXPECT_FALSE(Window->windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(MainWindowTest, MenuTreeInDisplayOrder)
{
    // The letter after & is the access key, and it differs within a menu: O and S belong to the
    // BMP commands, so the XPM ones use P and V.
    EXPECT_EQ(Captions(Form1->MainMenu1->Items()), (std::vector<std::string> { "&File", "&Edit" }));
    EXPECT_EQ(Captions(Form1->File1),
        (std::vector<std::string> { "&Open BMP", "&Save BMP", "O&pen XPM", "Sa&ve XPM", "&Exit" }));
    EXPECT_EQ(Captions(Form1->Edit1), (std::vector<std::string> { "&Paste", "&Copy" }));
    // Edit1 is in this list although it merely opens a menu: it has a handler of its own, whereas
    // File1 has none.
    for (auto* Item : { Form1->Open1, Form1->Save1, Form1->OpenXPM1, Form1->SaveXPM1, Form1->Exit1,
             Form1->Paste1, Form1->Copy1, Form1->Edit1 }) {
        EXPECT_TRUE(Item->Enabled()) << Item->Caption();
        EXPECT_TRUE(Item->OnClick) << Item->Caption();
    }
    EXPECT_FALSE(Form1->File1->OnClick);
}

TEST_F(MainWindowTest, BuiltInPictureAtTheTopLeftWithWindowColourStrips)
{
    TBitmap* Picture = Form1->Image1->Picture()->Bitmap();
    ASSERT_EQ(Picture->Width(), 153);
    ASSERT_EQ(Picture->Height(), 139);
    auto Stored = resources::BuiltInPicture();
    ASSERT_NE(Picture->StoredImage(), nullptr);
    EXPECT_EQ(*Picture->StoredImage(), std::vector<std::uint8_t>(Stored.begin(), Stored.end()));
    EXPECT_EQ(Picture->Palette().size(), 16u);

    QWidget* Window = VisibleWindow("Bitloom");
    ASSERT_NE(Window, nullptr);
    QImage Shot = Window->grab().toImage();
    auto* Bar = Window->findChild<QMenuBar*>();
    ASSERT_NE(Bar, nullptr);
    // The shot includes the menu bar, so the client area is its lowest 180 rows. This counts on
    // one image pixel per window pixel.
    const int ClientTop = Shot.height() - 180;
    ASSERT_GE(ClientTop, Bar->height());
    // qRgb adds full opacity, which the pixels of the shot carry too; without it equal colours
    // would compare as different.
    auto Opaque = [](std::uint32_t Rgb) { return qRgb(RedOf(Rgb), GreenOf(Rgb), BlueOf(Rgb)); };
    const QRgb WindowColour = Opaque(ColorToRGB(clWindow));
    auto PixelOfPicture = [&](int X, int Y) { return Opaque(Picture->ScanLine(Y)[X]); };
    int Mismatches = 0;
    for (int Y = 0; Y < 180; ++Y)
        for (int X = 0; X < 180; ++X) {
            // The picture covers 153 x 139 of the 180 x 180 pixels, which leaves a strip of 27
            // columns at the right and one of 41 rows below.
            QRgb Expected = (X < 153 && Y < 139) ? PixelOfPicture(X, Y) : WindowColour;
            // The count goes up for differing pixels alone, and the first five are named, so a
            // wholly wrong picture does not flood the log.
            if (Shot.pixel(X, ClientTop + Y) != Expected && Mismatches++ < 5)
                ADD_FAILURE() << "pixel " << X << "," << Y;
        }
    EXPECT_EQ(Mismatches, 0);
}

TEST_F(MainWindowTest, ProgressWindowCentredAtItsFirstShowingAndKeptThere)
{
    EXPECT_EQ(Form2->BorderStyle(), TFormBorderStyle::bsNone);
    EXPECT_EQ(Form2->FormStyle(), TFormStyle::fsStayOnTop);
    EXPECT_EQ(Form2->ClientWidth(), 393);
    EXPECT_EQ(Form2->ClientHeight(), 41);
    Form2->Show();
    QWidget* Window = VisibleWindow("Progress");
    ASSERT_NE(Window, nullptr);
    QRect Screen = Window->screen()->geometry();
    // On a screen 1024 wide this is (1024 - 393) / 2 = 315. On one narrower than the window the
    // half would be negative, and 0 is used.
    EXPECT_EQ(Form2->Left(), std::max(0, (Screen.width() - 393) / 2));
    EXPECT_EQ(Form2->Top(), std::max(0, (Screen.height() - 41) / 2));
    const int Left = Form2->Left();
    const int Top = Form2->Top();
    Form2->Hide();
    Form2->Show();
    EXPECT_EQ(Form2->Left(), Left);
    EXPECT_EQ(Form2->Top(), Top);
    EXPECT_TRUE(Window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(Window->windowFlags() & Qt::FramelessWindowHint);
    Form2->Hide();
}

TEST(ProgramEnd, ExitEndsAtOnceWithCodeZero)
{
    // The statement runs in a child process. The timer fires once Run has started its loop, so
    // Exit is called from inside it. Code 3 is reached just if Run returns, which tells leaving
    // the loop from ending the process.
    EXPECT_EXIT(
        {
            Application->CreateForm(Form1);
            Application->CreateForm(Form2);
            QTimer::singleShot(0, [] { Form1->Exit1Click(Form1->Exit1); });
            Application->Run();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ProgramEnd, ClosingTheMainWindowEndsTheLoop)
{
    // Here Run has to return after the main window closes, and the line after it then gives code
    // 0. _Exit skips destructors and exit handlers, so the clean-up of the child has no part in
    // the result.
    EXPECT_EXIT(
        {
            Application->CreateForm(Form1);
            Application->CreateForm(Form2);
            QTimer::singleShot(0, [] { Form1->Close(); });
            Application->Run();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}
