#pragma once

#include "platform/window/Classes.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

struct TMenuItemImpl;
struct TMainMenuImpl;

// An entry of a menu: a drop-down menu of the menu bar, or a command in one.
class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* Owner);
    ~TMenuItem() override;

    // The caption; "&" marks the mnemonic letter.
    const std::string& Caption() const;
    void SetCaption(const std::string& Value);

    bool Enabled() const;
    void SetEnabled(bool Value);

    // Appends Item to this item's drop-down menu.
    void Add(TMenuItem* Item);
    int Count() const;
    TMenuItem* Items(int Index) const;

    // For a command: runs when it is chosen. For a menu of the menu bar: runs each time the
    // menu drops down (by mouse or by keyboard), before the drop-down is drawn.
    TNotifyEvent OnClick;

    TMenuItemImpl* Impl() const { return FImpl.get(); }

private:
    std::unique_ptr<TMenuItemImpl> FImpl;
};

// A window's menu bar; its Items are the menus of the bar.
class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* Owner);
    ~TMainMenu() override;

    // The invisible root whose sub-items are the menus of the bar.
    TMenuItem* Items() const { return FItems; }

private:
    TMenuItem* FItems;
};

}
