#pragma once

#include "platform/window/Application.h"
#include "platform/window/Clipbrd.h"
#include "platform/window/Controls.h"
#include "platform/window/Forms.h"
#include "platform/window/Menus.h"
#include "platform/window/qt/PendingEvents.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

namespace platform {

namespace qt::x11 {
class TClipboardReader;
}

// The widget behind a control. Qt may delete a widget together with its parent's, so it is held
// weakly and deleted here only while it still exists.
struct TControlImpl : QObject {
    explicit TControlImpl(QWidget* Widget, TColor Color = clWindow);
    ~TControlImpl() override;

    // Where the controls placed on this one go.
    virtual QWidget* ClientWidget() const { return Widget; }
    // Position and size as the control's properties give them.
    virtual QRect Bounds() const;
    virtual void SetBounds(const QRect& Value);
    // Brings an alClient control to its parent's client size.
    void Realign();
    // Tells the controls aligned to this one's client area that it has a new size; Qt sends
    // no resize events to hidden widgets, so our own changes say so themselves.
    void ClientResized();
    // Follows the parent's size for alClient.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

    QPointer<QWidget> Widget;
    TWinControl* Parent = nullptr;
    QPointer<QWidget> WatchedParent;
    TAlign Align = TAlign::alNone;
    TFont Font;
    TColor Color;
    std::string Caption;
};

// A form: a top-level window holding the menu bar and, below it, the client area.
struct TFormImpl : TControlImpl {
    explicit TFormImpl(TForm* Form);
    ~TFormImpl() override;

    QWidget* ClientWidget() const override { return Client; }
    QRect Bounds() const override;
    void SetBounds(const QRect& Value) override;
    // Places the menu bar and the client area and sizes the window to hold them.
    void Relayout();
    // Sets the window flags from the border style, border icons and form style.
    void ApplyWindowFlags();
    int MenuBarHeight() const;
    // Moves the window the least distance that brings its whole frame onto the available area
    // of its screen; a window that fits stays where it is.
    void KeepOnScreen();
    // Checks the place again once the window manager has framed the window, when its frame
    // is known.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

    TForm* Form;
    QWidget* Client;
    TMainMenu* Menu = nullptr;
    QPointer<QMenuBar> MenuBar;
    int ClientWidth = 320;
    int ClientHeight = 240;
    TFormBorderStyle BorderStyle = TFormBorderStyle::bsSizeable;
    TBorderIcons BorderIcons { TBorderIcon::biSystemMenu, TBorderIcon::biMinimize,
        TBorderIcon::biMaximize };
    TFormStyle FormStyle = TFormStyle::fsNormal;
    TPosition Position = TPosition::poDesigned;
    bool Centred = false;
    bool InRelayout = false;
    // Shown, but not yet framed by the window manager.
    bool AwaitingFrame = false;
};

// A menu entry: a command is a QAction; an entry with sub-items also has a QMenu as its
// drop-down. The root item of a main menu holds the menu bar instead.
struct TMenuItemImpl {
    explicit TMenuItemImpl(TMenuItem* Item);
    ~TMenuItemImpl();
    // The drop-down, made when the first sub-item is added.
    QMenu* DropDown();

    TMenuItem* Item;
    std::unique_ptr<QAction> Action;
    std::unique_ptr<QMenu> Menu;
    QPointer<QMenuBar> Bar;
    TMenuItem* Parent = nullptr;
    std::vector<TMenuItem*> Items;
    std::string Caption;
};

// What the application object holds: Qt's application, the clipboard and the forms.
struct TApplicationImpl {
    TApplicationImpl();
    TApplicationImpl(int& ArgCount, char** Arguments);
    ~TApplicationImpl();
    // Hides and destroys the forms; the application object itself stays.
    void CloseForms(TApplication& Owner);
    // The reader of the clipboard of the X server, made at its first use; null on other
    // window systems.
    qt::x11::TClipboardReader* ClipboardReader();

    // QApplication keeps references to these for its whole life.
    int Argc = 1;
    char ProgramName[8] = "Bitloom";
    char* Argv[2] = { ProgramName, nullptr };
    std::unique_ptr<QApplication> App;
    std::unique_ptr<TClipboard> Clipboard;
    std::unique_ptr<qt::x11::TClipboardReader> Reader;
    bool ReaderMade = false;
    std::string Title;
    std::vector<TForm*> Forms;
    TForm* MainForm = nullptr;
    bool Terminated = false;
    qt::TPendingEvents Pending;
    // Forgets Pending's notes at every iteration of any run of the loop.
    QMetaObject::Connection LoopAwake;
};

}
