/*
 * Implements the controls as thin objects over Qt widgets. A TControl keeps its state in a
 * TControlImpl, which owns the widget; geometry, the enabled flag and the gauge's value are read
 * back from the widget itself, while colour, font and captions are stored and passed on. The image
 * and panel widgets hold a pointer back to their control and ask it for colours and picture at
 * each painting. Changes of bounds, alignment or parent end in Realign, which fits an alClient
 * control to its parent and follows the parent's later resizes through an event filter.
 */
#include "platform/window/Controls.h"

#include "platform/window/qt/GaugeRender.h"
#include "platform/window/qt/Impl.h"
#include "platform/window/qt/Support.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <cassert>

namespace platform {

namespace {

// Paints the picture at its natural size from the top-left corner, the colour elsewhere.
class TImageWidget : public QWidget {
public:
    explicit TImageWidget(TImage* Image)
        : Image(Image)
    {
        // Qt no longer clears the background before painting, so paintEvent must cover the whole
        // rectangle itself; its fillRect does that even where the picture is smaller than the
        // widget.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The image has no colour of its own: it shows its parent's, as the form gives it.
        const TControl* ColorSource
            = Image->Parent() ? static_cast<TControl*>(Image->Parent()) : Image;
        QPainter Painter(this);
        Painter.fillRect(rect(), qt::ToQColor(ColorSource->Color()));
        QImage View = qt::BitmapView(*Image->Picture()->Bitmap(), width(), height());
        if (!View.isNull())
            Painter.drawImage(0, 0, View);
    }

private:
    TImage* Image;
};

// A raised outer bevel 1 pixel wide on the control's colour.
class TPanelWidget : public QWidget {
public:
    explicit TPanelWidget(TPanel* Panel)
        : Panel(Panel)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter Painter(this);
        Painter.fillRect(rect(), qt::ToQColor(Panel->Color()));
        const int Right = width() - 1;
        const int Bottom = height() - 1;
        Painter.setPen(palette().color(QPalette::Light));
        Painter.drawLine(0, 0, Right, 0);
        Painter.drawLine(0, 0, 0, Bottom);
        // Drawn after the light edges, so the dark colour takes the two corners they share, top
        // right and bottom left.
        Painter.setPen(palette().color(QPalette::Dark));
        Painter.drawLine(0, Bottom, Right, Bottom);
        Painter.drawLine(Right, 0, Right, Bottom);
    }

private:
    TPanel* Panel;
};

// A progress bar, so that assistive technology reads its value, with the gauge's own drawing.
class TGaugeWidget : public QProgressBar {
public:
    TGaugeWidget()
    {
        setRange(0, 100);
        // A fresh QProgressBar has no value yet and reports -1; this makes Progress() start at 0.
        setValue(0);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // The value the widget shows on the screen now.
    int PaintedValue = -1;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter Painter(this);
        Painter.drawImage(0, 0, qt::RenderGauge(size(), value(), font()));
        // Noted only once the drawing is done: SetProgress compares it with the new value to tell
        // whether setValue has already led to a painting.
        PaintedValue = value();
    }
};

}

TControlImpl::TControlImpl(QWidget* Widget, TColor Color)
    : Widget(Widget)
    , Color(Color)
{
}

TControlImpl::~TControlImpl() { delete Widget.data(); }

QRect TControlImpl::Bounds() const { return Widget->geometry(); }

void TControlImpl::SetBounds(const QRect& Value)
{
    Widget->setGeometry(Value);
    ClientResized();
}

namespace {

// Qt holds back the Resize event of a hidden widget until it is shown; this event type, reserved
// for the program, announces a new size at once, so aligned children also follow while hidden.
const QEvent::Type kClientResized = static_cast<QEvent::Type>(QEvent::registerEventType());

}

void TControlImpl::ClientResized()
{
    // sendEvent delivers before it returns, so the event can live on the stack and the children's
    // filters have run by then.
    QEvent Event(kClientResized);
    QCoreApplication::sendEvent(ClientWidget(), &Event);
}

// Watches at most one widget, the parent's client widget, and only while the alignment is
// alClient; any other state removes the filter and leaves the geometry as it is. With a parent
// client area of 300 by 200 the widget gets (0, 0, 300, 200), and ClientResized then passes the
// change on to controls aligned inside this one. An unchanged geometry sends nothing, which ends
// the chain when both a Resize and the program's own event arrive for one change.
void TControlImpl::Realign()
{
    QWidget* Client
        = Parent && Align == TAlign::alClient ? Parent->Impl()->ClientWidget() : nullptr;
    if (WatchedParent != Client) {
        if (WatchedParent)
            WatchedParent->removeEventFilter(this);
        WatchedParent = Client;
        if (Client)
            Client->installEventFilter(this);
    }
    if (Client && Widget->geometry() != Client->rect()) {
        Widget->setGeometry(Client->rect());
        ClientResized();
    }
}

bool TControlImpl::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == WatchedParent
        && (Event->type() == QEvent::Resize || Event->type() == kClientResized))
        Realign();
    // False lets the event go on to the parent's widget, which still has to handle its own resize.
    return false;
}

TControl::TControl(TComponent* Owner, std::unique_ptr<TControlImpl> Impl)
    : TComponent(Owner)
    , FImpl(std::move(Impl))
{
}

// FImpl, and the widget with it, is destroyed before the TComponent base, whose own
// DestroyComponents would therefore come too late.
TControl::~TControl()
{
    // What this control owns may sit on its window, so it goes first.
    DestroyComponents();
}

int TControl::Left() const { return FImpl->Bounds().x(); }

int TControl::Top() const { return FImpl->Bounds().y(); }

int TControl::Width() const { return FImpl->Bounds().width(); }

int TControl::Height() const { return FImpl->Bounds().height(); }

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    FImpl->SetBounds(QRect(ALeft, ATop, AWidth, AHeight));
    // For an alClient control with a parent this replaces the bounds just set with the parent's
    // client rectangle.
    FImpl->Realign();
}

TAlign TControl::Align() const { return FImpl->Align; }

void TControl::SetAlign(TAlign Value)
{
    FImpl->Align = Value;
    FImpl->Realign();
}

// Reads the control's own flag: QWidget::isEnabled would also be false when merely the parent is
// disabled, and SetEnabled would then skip a call that is needed.
bool TControl::Enabled() const { return !FImpl->Widget->testAttribute(Qt::WA_ForceDisabled); }

void TControl::SetEnabled(bool Value)
{
    if (Value != Enabled())
        FImpl->Widget->setEnabled(Value);
}

TWinControl* TControl::Parent() const { return FImpl->Parent; }

void TControl::SetParent(TWinControl* Value)
{
    assert(Value != this);
    FImpl->Parent = Value;
    QWidget* Widget = FImpl->Widget;
    if (Value) {
        Widget->setParent(Value->Impl()->ClientWidget());
        // Qt hides a widget when its parent changes, so it must be shown again.
        Widget->show();
    } else {
        Widget->hide();
        Widget->setParent(nullptr);
    }
    // Comes after the move, so the geometry is fitted to the new parent and the event filter
    // leaves the old one.
    FImpl->Realign();
}

const TFont& TControl::Font() const { return FImpl->Font; }

void TControl::SetFont(const TFont& Value)
{
    FImpl->Font = Value;
    QWidget* Target = FImpl->ClientWidget();
    Target->setFont(qt::ToQFont(Value));
    QPalette Palette = Target->palette();
    const QColor TextColor = qt::ToQColor(Value.Color);
    // Both roles get the font's colour, since plain text is painted with WindowText and button
    // captions with ButtonText.
    Palette.setColor(QPalette::WindowText, TextColor);
    Palette.setColor(QPalette::ButtonText, TextColor);
    Target->setPalette(Palette);
}

TColor TControl::Color() const { return FImpl->Color; }

void TControl::SetColor(TColor Value)
{
    FImpl->Color = Value;
    FImpl->Widget->update();
    FImpl->ClientWidget()->update();
}

// The widget is made before the TImage is complete and before FPicture exists, so its constructor
// may only store the pointer.
TImage::TImage(TComponent* Owner)
    : TControl(Owner, std::make_unique<TControlImpl>(new TImageWidget(this)))
    , FPicture(std::make_unique<TPicture>())
{
    FPicture->OnChange = [this] {
        if (QWidget* Widget = Impl()->Widget)
            Widget->update();
    };
}

// Cut off first, so that nothing the picture does while being destroyed calls back into a
// half-destroyed control.
TImage::~TImage() { FPicture->OnChange = nullptr; }

TPanel::TPanel(TComponent* Owner)
    : TWinControl(Owner, std::make_unique<TControlImpl>(new TPanelWidget(this), clBtnFace))
{
}

TButton::TButton(TComponent* Owner)
    : TWinControl(Owner, std::make_unique<TControlImpl>(new QPushButton, clBtnFace))
{
    auto* Button = static_cast<QPushButton*>(Impl()->Widget.data());
    Button->setAutoDefault(false);
    Button->setDefault(false);
    // With Button as the context object the connection ends with the widget. OnClick is looked up
    // at each click, so it may be set or replaced at any time.
    QObject::connect(Button, &QPushButton::clicked, Button, [this] {
        qt::Dispatch([this] {
            if (OnClick)
                OnClick(this);
        });
    });
}

const std::string& TButton::Caption() const { return Impl()->Caption; }

void TButton::SetCaption(const std::string& Value)
{
    Impl()->Caption = Value;
    static_cast<QPushButton*>(Impl()->Widget.data())->setText(qt::ToQString(Value));
}

TGauge::TGauge(TComponent* Owner)
    : TControl(Owner, std::make_unique<TControlImpl>(new TGaugeWidget))
{
}

std::int32_t TGauge::Progress() const
{
    return static_cast<QProgressBar*>(Impl()->Widget.data())->value();
}

void TGauge::SetProgress(std::int32_t Value)
{
    // A value out of range is dropped, not clamped, so the gauge keeps its last valid value; an
    // unchanged one costs no painting.
    if (Value == Progress() || Value < MinValue() || Value > MaxValue())
        return;
    auto* Bar = static_cast<TGaugeWidget*>(Impl()->Widget.data());
    Bar->setValue(Value);
    // At once, without the event queue: the busy commands dispatch only once per row. The
    // progress bar repaints a new text itself, and a second painting would double the cost.
    if (Bar->PaintedValue != Value)
        Bar->repaint();
}

}
