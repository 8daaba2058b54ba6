#include "platform/window/qt/Support.h"

#include "platform/core/Exceptions.h"
#include "platform/window/Application.h"
#include "platform/window/qt/Impl.h"

#include <QApplication>
#include <algorithm>
#include <bit>
#include <exception>
#include <new>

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
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

QColor ToQColor(TColor Color)
{
    std::uint32_t Value = ColorToRGB(Color);
    return QColor(Value & 0xFF, (Value >> 8) & 0xFF, (Value >> 16) & 0xFF);
}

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
        return QImage(reinterpret_cast<const uchar*>(Bitmap.ScanLine(0)), Width, Height,
            qsizetype(Bitmap.Width()) * 4, QImage::Format_RGBX8888);
    } else {
        QImage Image(Width, Height, QImage::Format_RGB32);
        for (int Y = 0; Y < Height; ++Y) {
            const std::uint32_t* Source = Bitmap.ScanLine(Y);
            auto* Target = reinterpret_cast<QRgb*>(Image.scanLine(Y));
            for (int X = 0; X < Width; ++X)
                Target[X]
                    = qRgb(Source[X] & 0xFF, (Source[X] >> 8) & 0xFF, (Source[X] >> 16) & 0xFF);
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

QWidget* DialogOwner()
{
    QWidget* Active = QApplication::activeWindow();
    if (IsOrdinaryWindow(Active))
        return Active;
    if (Application && Application->MainForm())
        return Application->MainForm()->Impl()->Widget;
    return nullptr;
}

TModalScope::TModalScope()
{
    for (QWidget* Window : QApplication::topLevelWidgets()) {
        if (IsOrdinaryWindow(Window) && Window->isVisible() && Window->isEnabled()) {
            Window->setEnabled(false);
            Disabled.emplace_back(Window);
        }
    }
}

TModalScope::~TModalScope()
{
    for (const QPointer<QWidget>& Window : Disabled)
        if (Window)
            Window->setEnabled(true);
}

}
