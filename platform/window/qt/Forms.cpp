#include "platform/window/Forms.h"

#include "platform/window/Application.h"
#include "platform/window/Menus.h"
#include "platform/window/qt/Impl.h"
#include "platform/window/qt/Support.h"
#include "platform/window/qt/X11.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

namespace platform {

namespace {

// True when the keys go to none of the program's visible windows, although they go to no
// other program either (its active window was hidden: the progress window at the end of a
// busy command), or when they do but Qt has not taken note of it yet.
bool ActivationAdrift()
{
    const QWidget* Active = QApplication::activeWindow();
    const bool QtAdrift = !Active || !Active->isVisible();
    if (!qt::x11::Connection())
        return QtAdrift;
    switch (qt::x11::KeyboardFocus().Owner) {
    case qt::x11::TFocusOwner::Nothing:
    case qt::x11::TFocusOwner::HiddenWindow:
        return true;
    case qt::x11::TFocusOwner::VisibleWindow:
        return QtAdrift;
    case qt::x11::TFocusOwner::OtherProgram:
        break;
    }
    return false;
}

// Activates Window. Where the keys are adrift they go to it at once, before the window manager
// has caught up, so that a key pressed right away reaches it.
void Activate(QWidget* Window)
{
    Window->activateWindow();
    if (!qt::x11::Connection())
        return;
    const qt::x11::TKeyboardFocus Focus = qt::x11::KeyboardFocus();
    if (Focus.Owner == qt::x11::TFocusOwner::OtherProgram)
        return;
    if (Focus.Window != Window) {
        qt::x11::Focus(Window);
    } else if (QApplication::activeWindow() != Window) {
        // The keys go there already, so no focus event will tell Qt.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QApplication::setActiveWindow(Window);
        QT_WARNING_POP
    }
}

// Gives the activation to the main form, or else to another visible enabled window, when it
// is adrift.
void HandOnActivation()
{
    if (!ActivationAdrift())
        return;
    QWidget* Next = nullptr;
    for (QWidget* Candidate : QApplication::topLevelWidgets()) {
        if (!qt::IsOrdinaryWindow(Candidate) || !Candidate->isVisible() || !Candidate->isEnabled())
            continue;
        if (!Next
            || (Application && Application->MainForm()
                && Candidate == Application->MainForm()->Impl()->Widget))
            Next = Candidate;
    }
    if (Next)
        Activate(Next);
}

// The form's window: the menu bar on top, the client area below it.
class TFormWindow : public QWidget {
public:
    explicit TFormWindow(TFormImpl* Impl)
        : Impl(Impl)
    {
    }

protected:
    void closeEvent(QCloseEvent* Event) override
    {
        // A disabled window takes no input of any kind, a close request included.
        Event->ignore();
        if (!isEnabled())
            return;
        Event->accept();
        qt::Dispatch([this] {
            if (Application && Application->MainForm() == Impl->Form)
                Application->Terminate();
        });
    }

    void resizeEvent(QResizeEvent* Event) override
    {
        QWidget::resizeEvent(Event);
        if (Impl->InRelayout)
            return;
        // Only a sizeable frame changes size from outside; the client area follows it.
        Impl->ClientWidth = width();
        const int BarHeight = Impl->MenuBarHeight();
        Impl->ClientHeight = std::max(0, height() - BarHeight);
        if (Impl->MenuBar)
            Impl->MenuBar->setGeometry(0, 0, width(), BarHeight);
        Impl->Client->setGeometry(0, BarHeight, Impl->ClientWidth, Impl->ClientHeight);
        Impl->ClientResized();
    }

    void changeEvent(QEvent* Event) override
    {
        QWidget::changeEvent(Event);
        // A window that becomes usable while the activation is adrift (the busy state ends
        // with the progress window hidden first) takes it, so that the keyboard works.
        if (Event->type() == QEvent::EnabledChange && isEnabled() && isVisible()
            && ActivationAdrift())
            Activate(this);
    }

    bool event(QEvent* Event) override
    {
        // The menu bar asks for a new layout when its items change, and leaves none behind
        // when its menu is destroyed.
        if (Event->type() == QEvent::LayoutRequest || Event->type() == QEvent::ChildRemoved)
            Impl->Relayout();
        // The window system may still activate a window that has just been hidden; the
        // activation goes on from there once the event has been handled.
        if (Event->type() == QEvent::WindowActivate && !isVisible())
            QTimer::singleShot(0, qApp, [] { HandOnActivation(); });
        return QWidget::event(Event);
    }

private:
    TFormImpl* Impl;
};

// The area below the menu bar, in the form's colour.
class TClientArea : public QWidget {
public:
    TClientArea(QWidget* Parent, const TFormImpl* Impl)
        : QWidget(Parent)
        , Impl(Impl)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), qt::ToQColor(Impl->Color));
    }

private:
    const TFormImpl* Impl;
};

}

TFormImpl::TFormImpl(TForm* Form)
    : TControlImpl(new TFormWindow(this))
    , Form(Form)
    , Client(new TClientArea(Widget, this))
{
    Relayout();
    ApplyWindowFlags();
}

TFormImpl::~TFormImpl()
{
    // The menu bar belongs to its menu, which may outlive the window.
    if (MenuBar) {
        MenuBar->hide();
        MenuBar->setParent(nullptr);
    }
}

QRect TFormImpl::Bounds() const { return Widget->frameGeometry(); }

void TFormImpl::SetBounds(const QRect& Value)
{
    const QRect Frame = Widget->frameGeometry();
    const QRect Inner = Widget->geometry();
    Widget->move(Value.topLeft());
    ClientWidth = std::max(0, Value.width() - (Frame.width() - Inner.width()));
    ClientHeight
        = std::max(0, Value.height() - (Frame.height() - Inner.height()) - MenuBarHeight());
    Relayout();
}

void TFormImpl::KeepOnScreen()
{
    QWindow* Handle = Widget->windowHandle();
    const QRect Frame = Handle ? Handle->frameGeometry() : Widget->frameGeometry();
    QScreen* Screen = QGuiApplication::screenAt(Frame.topLeft());
    if (!Screen)
        Screen = QGuiApplication::screenAt(Frame.center());
    if (!Screen)
        Screen = QGuiApplication::primaryScreen();
    if (!Screen)
        return;
    const QPoint Shift = qt::FitInside(Frame, Screen->availableGeometry()) - Frame.topLeft();
    if (Shift.isNull())
        return;
    // Moved by the shift alone, so that a direction that fits keeps its place exactly at any
    // scale; the widget's own move would take a frame it knew before the window manager's.
    if (Handle)
        Handle->setPosition(Handle->position() + Shift);
    else
        Widget->move(Widget->pos() + Shift);
}

bool TFormImpl::eventFilter(QObject* Watched, QEvent* Event)
{
    if (AwaitingFrame && Watched == Widget->windowHandle() && Event->type() == QEvent::Expose
        && Widget->windowHandle()->isExposed()) {
        AwaitingFrame = false;
        KeepOnScreen();
    }
    return TControlImpl::eventFilter(Watched, Event);
}

int TFormImpl::MenuBarHeight() const
{
    if (!MenuBar)
        return 0;
    const int ForWidth = MenuBar->heightForWidth(ClientWidth);
    return ForWidth > 0 ? ForWidth : MenuBar->sizeHint().height();
}

void TFormImpl::Relayout()
{
    if (InRelayout)
        return;
    InRelayout = true;
    const int BarHeight = MenuBarHeight();
    if (MenuBar)
        MenuBar->setGeometry(0, 0, ClientWidth, BarHeight);
    Client->setGeometry(0, BarHeight, ClientWidth, ClientHeight);
    const QSize Size(ClientWidth, BarHeight + ClientHeight);
    if (BorderStyle == TFormBorderStyle::bsSizeable) {
        Widget->setMinimumSize(0, 0);
        Widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        Widget->resize(Size);
    } else {
        Widget->setFixedSize(Size);
    }
    InRelayout = false;
    ClientResized();
}

void TFormImpl::ApplyWindowFlags()
{
    Qt::WindowFlags Flags = Qt::Window;
    if (BorderStyle == TFormBorderStyle::bsNone) {
        Flags |= Qt::FramelessWindowHint;
    } else {
        Flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (BorderIcons.Contains(TBorderIcon::biSystemMenu)) {
            Flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (BorderIcons.Contains(TBorderIcon::biMinimize))
                Flags |= Qt::WindowMinimizeButtonHint;
            if (BorderIcons.Contains(TBorderIcon::biMaximize)
                && BorderStyle == TFormBorderStyle::bsSizeable)
                Flags |= Qt::WindowMaximizeButtonHint;
        }
    }
    if (FormStyle == TFormStyle::fsStayOnTop)
        Flags |= Qt::WindowStaysOnTopHint;
    if (Flags == Widget->windowFlags())
        return;
    // New flags hide a window; a visible one is shown again.
    const bool WasVisible = Widget->isVisible();
    Widget->setWindowFlags(Flags);
    if (WasVisible)
        Widget->show();
}

TForm::TForm(TComponent* Owner)
    : TWinControl(Owner, std::make_unique<TFormImpl>(this))
{
}

TForm::~TForm() = default;

TFormImpl* TForm::FormImpl() const { return static_cast<TFormImpl*>(Impl()); }

const std::string& TForm::Caption() const { return FormImpl()->Caption; }

void TForm::SetCaption(const std::string& Value)
{
    FormImpl()->Caption = Value;
    FormImpl()->Widget->setWindowTitle(qt::ToQString(Value));
}

void TForm::SetLeft(int Value)
{
    QWidget* Widget = FormImpl()->Widget;
    Widget->move(Value, Widget->pos().y());
}

void TForm::SetTop(int Value)
{
    QWidget* Widget = FormImpl()->Widget;
    Widget->move(Widget->pos().x(), Value);
}

int TForm::ClientWidth() const { return FormImpl()->ClientWidth; }

int TForm::ClientHeight() const { return FormImpl()->ClientHeight; }

void TForm::SetClientWidth(int Value)
{
    FormImpl()->ClientWidth = std::max(0, Value);
    FormImpl()->Relayout();
}

void TForm::SetClientHeight(int Value)
{
    FormImpl()->ClientHeight = std::max(0, Value);
    FormImpl()->Relayout();
}

TFormBorderStyle TForm::BorderStyle() const { return FormImpl()->BorderStyle; }

void TForm::SetBorderStyle(TFormBorderStyle Value)
{
    FormImpl()->BorderStyle = Value;
    FormImpl()->ApplyWindowFlags();
    FormImpl()->Relayout();
}

TBorderIcons TForm::BorderIcons() const { return FormImpl()->BorderIcons; }

void TForm::SetBorderIcons(TBorderIcons Value)
{
    FormImpl()->BorderIcons = Value;
    FormImpl()->ApplyWindowFlags();
}

TFormStyle TForm::FormStyle() const { return FormImpl()->FormStyle; }

void TForm::SetFormStyle(TFormStyle Value)
{
    FormImpl()->FormStyle = Value;
    FormImpl()->ApplyWindowFlags();
}

TPosition TForm::Position() const { return FormImpl()->Position; }

void TForm::SetPosition(TPosition Value) { FormImpl()->Position = Value; }

TMainMenu* TForm::Menu() const
{
    // A menu destroyed before its form takes its bar with it.
    return FormImpl()->MenuBar ? FormImpl()->Menu : nullptr;
}

void TForm::SetMenu(TMainMenu* Value)
{
    TFormImpl* Impl = FormImpl();
    if (Impl->MenuBar) {
        Impl->MenuBar->hide();
        Impl->MenuBar->setParent(nullptr);
    }
    Impl->Menu = Value;
    Impl->MenuBar = Value ? Value->Items()->Impl()->Bar : nullptr;
    if (Impl->MenuBar) {
        Impl->MenuBar->setParent(Impl->Widget);
        Impl->MenuBar->show();
    }
    Impl->Relayout();
}

bool TForm::Visible() const { return FormImpl()->Widget->isVisible(); }

void TForm::Show()
{
    TFormImpl* Impl = FormImpl();
    QWidget* Window = Impl->Widget;
    const bool WasVisible = Window->isVisible();
    if (!WasVisible) {
        qt::Dispatch([this] {
            if (OnShow)
                OnShow(this);
        });
        Impl->Relayout();
        if (Impl->Position == TPosition::poScreenCenter && !Impl->Centred) {
            Impl->Centred = true;
            Window->winId();
            const QRect Screen = QGuiApplication::primaryScreen()->geometry();
            const QRect Frame = Window->frameGeometry();
            Window->move(std::max(0, (Screen.width() - Frame.width()) / 2),
                std::max(0, (Screen.height() - Frame.height()) / 2));
        }
        // The window opens wholly on its screen, at any scale; the window manager's frame
        // is known only once it has framed the window, so the place is checked again then.
        Window->winId();
        Impl->KeepOnScreen();
        if (!Impl->AwaitingFrame) {
            Impl->AwaitingFrame = true;
            Window->windowHandle()->removeEventFilter(Impl);
            Window->windowHandle()->installEventFilter(Impl);
        }
        Window->show();
    }
    Window->raise();
    // A window being shown is activated by the window manager as it maps it; asked for now, the
    // activation would come only then, perhaps after a dialog that has opened in between.
    if (WasVisible)
        Window->activateWindow();
}

void TForm::Hide()
{
    QWidget* Window = FormImpl()->Widget;
    const bool WasActive = Window->isActiveWindow();
    Window->hide();
    if (WasActive)
        HandOnActivation();
}

void TForm::Close() { FormImpl()->Widget->close(); }

}
