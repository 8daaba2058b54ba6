/*
 * Builds menus as a tree of items, each backed by a Qt action. Adding a sub-item puts its action
 * on the parent's menu bar if the parent holds one, otherwise on a drop-down. Clicks and opening
 * drop-downs reach the item's OnClick through qt::Dispatch. Parent and child links are plain
 * pointers, which the item's destructor clears on both sides.
 */
#include "platform/window/Menus.h"

#include "platform/window/qt/Impl.h"
#include "platform/window/qt/Support.h"

#include <algorithm>
#include <cassert>

namespace platform {

TMenuItemImpl::TMenuItemImpl(TMenuItem* Item)
    : Item(Item)
    , Action(std::make_unique<QAction>())
{
    QObject::connect(Action.get(), &QAction::triggered, Action.get(), [this] {
        // An entry with a drop-down runs its handler when the drop-down opens instead.
        if (Menu)
            return;
        qt::Dispatch([this] {
            if (this->Item->OnClick)
                this->Item->OnClick(this->Item);
        });
    });
}

TMenuItemImpl::~TMenuItemImpl()
{
    // The action lets go of the drop-down before either is destroyed. Bar is null here if a window
    // has already deleted it as its child, and deleting null does nothing.
    if (Action)
        Action->setMenu(static_cast<QMenu*>(nullptr));
    Action.reset();
    Menu.reset();
    delete Bar.data();
}

QMenu* TMenuItemImpl::DropDown()
{
    if (!Menu) {
        Menu = std::make_unique<QMenu>();
        // Emitted just before the drop-down appears, so the handler can still change its
        // sub-items.
        QObject::connect(Menu.get(), &QMenu::aboutToShow, Menu.get(), [this] {
            qt::Dispatch([this] {
                if (Item->OnClick)
                    Item->OnClick(Item);
            });
        });
        Action->setMenu(Menu.get());
    }
    return Menu.get();
}

TMenuItem::TMenuItem(TComponent* Owner)
    : TComponent(Owner)
    , FImpl(std::make_unique<TMenuItemImpl>(this))
{
}

TMenuItem::~TMenuItem()
{
    if (TMenuItem* Parent = FImpl->Parent) {
        auto& Siblings = Parent->FImpl->Items;
        // Later siblings move down: with A, B, C, destroying B makes Items(1) return C.
        Siblings.erase(std::remove(Siblings.begin(), Siblings.end(), this), Siblings.end());
    }
    // Children are not deleted here; without a parent they can be added elsewhere.
    for (TMenuItem* Child : FImpl->Items)
        Child->FImpl->Parent = nullptr;
}

const std::string& TMenuItem::Caption() const { return FImpl->Caption; }

void TMenuItem::SetCaption(const std::string& Value)
{
    FImpl->Caption = Value;
    // Qt marks mnemonics with "&" too.
    FImpl->Action->setText(qt::ToQString(Value));
}

bool TMenuItem::Enabled() const { return FImpl->Action->isEnabled(); }

void TMenuItem::SetEnabled(bool Value) { FImpl->Action->setEnabled(Value); }

void TMenuItem::Add(TMenuItem* Item)
{
    assert(Item && Item != this && !Item->FImpl->Parent);
    if (FImpl->Bar)
        FImpl->Bar->addAction(Item->FImpl->Action.get());
    else
        FImpl->DropDown()->addAction(Item->FImpl->Action.get());
    Item->FImpl->Parent = this;
    FImpl->Items.push_back(Item);
}

int TMenuItem::Count() const { return static_cast<int>(FImpl->Items.size()); }

TMenuItem* TMenuItem::Items(int Index) const
{
    assert(Index >= 0 && Index < Count());
    return FImpl->Items[static_cast<std::size_t>(Index)];
}

TMainMenu::TMainMenu(TComponent* Owner)
    : TComponent(Owner)
    , FItems(MakeComponent<TMenuItem>(this))
{
    auto* Bar = new QMenuBar;
    // The bar stays inside the window, where the client height is measured from it.
    Bar->setNativeMenuBar(false);
    // Must be set before the first Add, or the root would make a drop-down instead.
    FItems->Impl()->Bar = Bar;
}

TMainMenu::~TMainMenu() = default;

}
