/*
 * Checks that menu items and the Qt menus and actions behind them stay in step. The fixture shows
 * a form with an Edit menu holding Paste and Copy; the tests then drive the QMenuBar or a QAction
 * directly and watch the items' captions, enabled states and OnClick handlers. The last test
 * destroys items, owners and menu in different orders to check the links between them.
 */
#include "platform/window/Application.h"
#include "platform/window/Forms.h"
#include "platform/window/Menus.h"
#include "platform/window/qt/Impl.h"

#include <gtest/gtest.h>
#include <memory>

using namespace platform;

namespace {

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Form = std::make_unique<TForm>(nullptr);
        Menu = MakeComponent<TMainMenu>(Form.get());
        Form->SetMenu(Menu);
        // Added after the menu is on the form.
        Edit = AddItem(Menu->Items(), "&Edit");
        // Paste goes in before Copy, and the index checks rely on that order.
        Paste = AddItem(Edit, "&Paste");
        Copy = AddItem(Edit, "&Copy");
        Form->Show();
        Application->ProcessMessages();
    }

    // The form owns the new item, while Parent merely lists it; owner and parent are separate
    // relations.
    TMenuItem* AddItem(TMenuItem* Parent, const char* Caption)
    {
        auto* Item = MakeComponent<TMenuItem>(Form.get());
        Item->SetCaption(Caption);
        Parent->Add(Item);
        return Item;
    }

    std::unique_ptr<TForm> Form;
    TMainMenu* Menu = nullptr;
    TMenuItem* Edit = nullptr;
    TMenuItem* Paste = nullptr;
    TMenuItem* Copy = nullptr;
};

TEST_F(MenuTest, BarAndDropDownCarryTheCaptions)
{
    QMenuBar* Bar = Form->FormImpl()->MenuBar;
    ASSERT_NE(Bar, nullptr);
    ASSERT_EQ(Bar->actions().size(), 1);
    EXPECT_EQ(Bar->actions()[0]->text(), QStringLiteral("&Edit"));
    QMenu* DropDown = Edit->Impl()->Menu.get();
    ASSERT_NE(DropDown, nullptr);
    ASSERT_EQ(DropDown->actions().size(), 2);
    EXPECT_EQ(DropDown->actions()[0]->text(), QStringLiteral("&Paste"));
    EXPECT_EQ(DropDown->actions()[1]->text(), QStringLiteral("&Copy"));
    EXPECT_TRUE(DropDown->actions()[0]->shortcut().isEmpty());
    EXPECT_EQ(Edit->Count(), 2);
    EXPECT_EQ(Edit->Items(1), Copy);
}

TEST_F(MenuTest, BarItemOnClickRunsEachTimeBeforeTheDropDownIsShown)
{
    QMenu* DropDown = Edit->Impl()->Menu.get();
    int Runs = 0;
    bool ShownDuringOnClick = true;
    Edit->OnClick = [&](TObject* Sender) {
        EXPECT_EQ(Sender, Edit);
        ++Runs;
        ShownDuringOnClick = DropDown->isVisible();
        // The first run disables Paste (1 % 2 is 1) and the second enables it, so each opening
        // must show the state its own run has set.
        Paste->SetEnabled(Runs % 2 == 0);
    };
    QMenuBar* Bar = Form->FormImpl()->MenuBar;
    // Activating the bar's action opens its drop-down, so the handler has run by the time this
    // returns.
    Bar->setActiveAction(Edit->Impl()->Action.get());
    EXPECT_EQ(Runs, 1);
    EXPECT_FALSE(ShownDuringOnClick);
    EXPECT_TRUE(DropDown->isVisible());
    EXPECT_FALSE(Paste->Impl()->Action->isEnabled());
    DropDown->hide();
    // Cleared because activating an action that is already current would not open the menu again.
    Bar->setActiveAction(nullptr);

    Bar->setActiveAction(Edit->Impl()->Action.get());
    EXPECT_EQ(Runs, 2);
    EXPECT_TRUE(Paste->Enabled());
    DropDown->hide();
}

TEST_F(MenuTest, CommandRunsOnClickWhenTriggered)
{
    TObject* Sender = nullptr;
    Copy->OnClick = [&Sender](TObject* From) { Sender = From; };
    // Goes through the QAction, and Sender must be the menu item itself.
    Copy->Impl()->Action->trigger();
    EXPECT_EQ(Sender, Copy);
}

TEST_F(MenuTest, ItemsAndMenusMayBeDestroyedInAnyOrder)
{
    auto ChildOwner = std::make_unique<TComponent>(nullptr);
    // The child is listed by Paste but owned by another component, so its destruction must take it
    // off Paste's list.
    Paste->Add(MakeComponent<TMenuItem>(ChildOwner.get()));
    ASSERT_EQ(Paste->Count(), 1);
    ChildOwner.reset();
    EXPECT_EQ(Paste->Count(), 0);

    // The parent goes first; the form destroys the child later.
    auto ParentOwner = std::make_unique<TComponent>(nullptr);
    auto* Parent = MakeComponent<TMenuItem>(ParentOwner.get());
    auto* Child = MakeComponent<TMenuItem>(Form.get());
    Parent->Add(Child);
    // Child now outlives its parent, so it must no longer refer to it when the form destroys it.
    ParentOwner.reset();

    // The menu before its form: the form loses its bar.
    Form->DestroyComponents();
    EXPECT_EQ(Form->Menu(), nullptr);
    // With the bar gone, the window is exactly as high as the client area.
    EXPECT_EQ(Form->FormImpl()->Widget->height(), Form->ClientHeight());
}

}
