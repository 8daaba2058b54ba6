#include "platform/window/qt/Support.h"

#include "base/Exceptions.h"
#include "platform/window/Application.h"
#include "platform/window/qt/Impl.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QScreen>
#include <QStringDecoder>
#include <QWindow>
#include <algorithm>
#include <bit>
#include <exception>
#include <new>
#include <optional>

namespace platform::qt {

void Dispatch(const std::function<void()>& Call) noexcept
{
    // The program's only catch site: whatever a handler raises ends the handler, is reported,
    // and the message loop goes on.
    try {
        Call();
    } catch (const std::bad_alloc&) {
        if (Application)
            Application->ShowException(EOutOfMemory());
    } catch (const std::exception& E) {
        if (Application)
            Application->ShowException(E);
    } catch (...) {
        if (Application)
            Application->ShowException(std::bad_exception());
    }
}

QString ToQString(std::string_view Text)
{
    const QByteArrayView Bytes(Text.data(), static_cast<qsizetype>(Text.size()));
    QStringDecoder FromUtf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString Result = FromUtf8(Bytes);
    if (FromUtf8.hasError())
        Result = QString::fromLatin1(Bytes);
    // A NUL would end the text where it is shown.
    Result.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    return Result;
}

QRgb ToQRgb(std::uint32_t Rgb) { return qRgb(RedOf(Rgb), GreenOf(Rgb), BlueOf(Rgb)); }

QColor ToQColor(TColor Color) { return QColor(ToQRgb(ColorToRGB(Color))); }

TColor FromQColor(const QColor& Color)
{
    QRgb Value = Color.rgb();
    return RGB(qRed(Value), qGreen(Value), qBlue(Value));
}

QFont ToQFont(const TFont& Font)
{
    QFont Result = QApplication::font();
    if (Font.Name == "Arial") {
        Result = QFont(QStringLiteral("Sans Serif"));
        Result.setStyleHint(QFont::SansSerif);
    } else if (Font.Name != "System") {
        Result = QFont(ToQString(Font.Name));
    }
    // A negative height is the character height, a positive one the cell height; pixels
    // are the nearest Qt has for both.
    if (Font.Height != 0)
        Result.setPixelSize(Font.Height < 0 ? -Font.Height : Font.Height);
    return Result;
}

QImage BitmapView(const TBitmap& Bitmap, int Width, int Height)
{
    Width = std::min<int>(Width, Bitmap.Width());
    Height = std::min<int>(Height, Bitmap.Height());
    if (Width <= 0 || Height <= 0)
        return QImage();
    if constexpr (std::endian::native == std::endian::little) {
        // 0x00BBGGRR in memory is R, G, B, 0: the byte order of RGBX8888, which ignores the
        // fourth byte.
        return QImage(reinterpret_cast<const uchar*>(Bitmap.ScanLines(Height)), Width, Height,
            qsizetype(Bitmap.Width()) * 4, QImage::Format_RGBX8888);
    } else {
        QImage Image(Width, Height, QImage::Format_RGB32);
        for (int Y = 0; Y < Height; ++Y) {
            const std::uint32_t* Source = Bitmap.ScanLine(Y);
            auto* Target = reinterpret_cast<QRgb*>(Image.scanLine(Y));
            for (int X = 0; X < Width; ++X)
                Target[X] = ToQRgb(Source[X]);
        }
        return Image;
    }
}

QImage BitmapToImage(const TBitmap& Bitmap)
{
    return BitmapView(Bitmap, Bitmap.Width(), Bitmap.Height())
        .convertToFormat(QImage::Format_RGB32);
}

QPoint FitInside(const QRect& Frame, const QRect& Area)
{
    auto Fit = [](int Start, int Length, int AreaStart, int AreaLength) {
        return std::max(AreaStart, std::min(Start, AreaStart + AreaLength - Length));
    };
    return QPoint(Fit(Frame.x(), Frame.width(), Area.x(), Area.width()),
        Fit(Frame.y(), Frame.height(), Area.y(), Area.height()));
}

bool IsOrdinaryWindow(const QWidget* Widget)
{
    if (!Widget || !Widget->isWindow())
        return false;
    Qt::WindowType Type = Widget->windowType();
    return Type == Qt::Window || Type == Qt::Dialog || Type == Qt::Tool || Type == Qt::Sheet;
}

namespace {

bool StaysOnTop(const QWidget* Window)
{
    return Window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

// The program's visible windows that stay on top of the others, but Except.
std::vector<QWidget*> VisibleStayingOnTop(const QWidget* Except)
{
    std::vector<QWidget*> Result;
    for (QWidget* Window : QApplication::topLevelWidgets())
        if (Window != Except && IsOrdinaryWindow(Window) && Window->isVisible()
            && StaysOnTop(Window))
            Result.push_back(Window);
    return Result;
}

QWidget* MainFormWindow()
{
    return Application && Application->MainForm() ? Application->MainForm()->Impl()->Widget
                                                  : nullptr;
}

// The frame the window manager gives the program's windows, taken from one it has framed.
QMargins FrameMargins(const QWidget* Except)
{
    for (QWidget* Window : QApplication::topLevelWidgets()) {
        if (Window == Except || !IsOrdinaryWindow(Window) || !Window->isVisible()
            || !Window->windowHandle())
            continue;
        const QMargins Margins = Window->windowHandle()->frameMargins();
        if (!Margins.isNull())
            return Margins;
    }
    return QMargins();
}

QRect FrameOf(const QWidget* Window)
{
    return Window->windowHandle() ? Window->windowHandle()->frameGeometry()
                                  : Window->frameGeometry();
}

}

QWidget* DialogOwner()
{
    QWidget* Active = QApplication::activeWindow();
    if (IsOrdinaryWindow(Active) && Active->isVisible())
        return Active;
    return MainFormWindow();
}

TModalScope::TModalScope(TModality Modality)
    : Modality(Modality)
{
    // The window manager keeps a dialog above the window it belongs to, also when that one
    // is clicked.
    const std::vector<QWidget*> OnTop = VisibleStayingOnTop(nullptr);
    FOwner = OnTop.empty() ? DialogOwner() : OnTop.front();
    OwnRun = Modality == TModality::SparingStayOnTop && !OnTop.empty();
    for (QWidget* Window : QApplication::topLevelWidgets()) {
        if (!IsOrdinaryWindow(Window) || !Window->isVisible() || !Window->isEnabled())
            continue;
        if (OwnRun && StaysOnTop(Window))
            continue;
        Window->setEnabled(false);
        Disabled.emplace_back(Window);
    }
}

TModalScope::~TModalScope()
{
    for (const QPointer<QWidget>& Window : Disabled)
        if (Window)
            Window->setEnabled(true);
}

void TModalScope::Prepare(QWidget& Dialog) const
{
    // Above the windows that stay on top from the start.
    if (!VisibleStayingOnTop(&Dialog).empty())
        Dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
}

int TModalScope::Run(QDialog& Dialog) const
{
    if (!OwnRun)
        return Dialog.exec();
    // Some dialogs make themselves modal (a message box does).
    Dialog.setModal(false);
    QEventLoop Loop;
    QObject::connect(&Dialog, &QDialog::finished, &Loop, &QEventLoop::quit);
    Dialog.show();
    // Where Qt's modal run would, it asks for the keyboard.
    Dialog.activateWindow();
    Loop.exec(QEventLoop::DialogExec);
    return Dialog.result();
}

namespace {

// Where Frame goes the least distance to lie wholly in Area and clear of every rectangle of
// Blocked; none when there is no such place beside one of them.
std::optional<QRect> ClearPlace(
    const QRect& Frame, const QRect& Area, const std::vector<QRect>& Blocked)
{
    auto Clear = [&Blocked](const QRect& Rect) {
        return std::none_of(Blocked.begin(), Blocked.end(),
            [&Rect](const QRect& Other) { return Rect.intersects(Other); });
    };
    if (Clear(Frame) && Area.contains(Frame))
        return Frame;
    std::optional<QRect> Best;
    for (const QRect& Other : Blocked) {
        const QPoint Places[] = {
            { Frame.x(), Other.top() - Frame.height() },
            { Frame.x(), Other.bottom() + 1 },
            { Other.left() - Frame.width(), Frame.y() },
            { Other.right() + 1, Frame.y() },
        };
        for (QPoint Place : Places) {
            QRect Candidate(Place, Frame.size());
            Candidate.moveTopLeft(FitInside(Candidate, Area));
            if (!Clear(Candidate) || !Area.contains(Candidate))
                continue;
            if (!Best
                || (Candidate.topLeft() - Frame.topLeft()).manhattanLength()
                    < (Best->topLeft() - Frame.topLeft()).manhattanLength())
                Best = Candidate;
        }
    }
    return Best;
}

}

void KeepClearOfStayOnTop(QWidget& Dialog)
{
    const std::vector<QWidget*> Obstacles = VisibleStayingOnTop(&Dialog);
    QScreen* Screen = Obstacles.empty() ? nullptr : Obstacles.front()->screen();
    if (!Screen)
        return;
    // A little room between them, so that they are seen as windows of their own.
    constexpr int kGap = 8;
    const QMargins Room(kGap, kGap, kGap, kGap);
    const QMargins Margins = FrameMargins(&Dialog);
    const QRect Frame = Dialog.geometry().marginsAdded(Margins);
    std::vector<QRect> Windows;
    std::vector<QRect> Buttons;
    for (const QWidget* Obstacle : Obstacles) {
        Windows.push_back(FrameOf(Obstacle).marginsAdded(Room));
        // The dialog itself may be a child of the window, but its buttons are not the window's.
        for (const QPushButton* Button : Obstacle->findChildren<QPushButton*>())
            if (Button->isVisible() && Button->window() == Obstacle)
                Buttons.push_back(
                    QRect(Button->mapToGlobal(QPoint(0, 0)), Button->size()).marginsAdded(Room));
    }
    // Where the screen has no room beside the windows, at least their buttons stay in view.
    std::optional<QRect> Place = ClearPlace(Frame, Screen->availableGeometry(), Windows);
    if (!Place)
        Place = ClearPlace(Frame, Screen->availableGeometry(), Buttons);
    if (!Place || Place->topLeft() == Frame.topLeft())
        return;
    const QPoint Client = Place->topLeft() + QPoint(Margins.left(), Margins.top());
    if (QWindow* Handle = Dialog.windowHandle())
        Handle->setPosition(Client);
    else
        Dialog.move(Client);
}

}
