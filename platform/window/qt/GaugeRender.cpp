#include "platform/window/qt/GaugeRender.h"

#include <QPainter>

namespace platform::qt {

QImage RenderGauge(QSize Size, std::int32_t Progress, const QFont& Font)
{
    QImage Image(Size, QImage::Format_RGB32);
    if (Image.isNull())
        return Image;
    Image.fill(Qt::white);
    const int Width = Size.width();
    const int Height = Size.height();
    const int BarEnd = static_cast<int>(std::int64_t(Width - 1) * Progress / 100);
    {
        QPainter Painter(&Image);
        Painter.setPen(Qt::black);
        Painter.drawRect(0, 0, Width - 1, Height - 1);
        if (BarEnd > 1 && Height > 2)
            Painter.fillRect(1, 1, BarEnd - 1, Height - 2, Qt::black);
    }

    // The text is drawn as a mask, and every pixel it covers is inverted: exclusive-or with
    // white, so it is black over the background and white over the bar.
    QImage Mask(Size, QImage::Format_ARGB32_Premultiplied);
    Mask.fill(Qt::transparent);
    {
        QFont TextFont = Font;
        TextFont.setStyleStrategy(QFont::NoAntialias);
        QPainter Painter(&Mask);
        Painter.setFont(TextFont);
        Painter.setPen(Qt::black);
        Painter.drawText(Mask.rect(), Qt::AlignCenter, QStringLiteral("%1%").arg(Progress));
    }
    for (int Y = 0; Y < Height; ++Y) {
        const auto* Covered = reinterpret_cast<const QRgb*>(Mask.constScanLine(Y));
        auto* Pixel = reinterpret_cast<QRgb*>(Image.scanLine(Y));
        for (int X = 0; X < Width; ++X)
            if (qAlpha(Covered[X]) >= 128)
                Pixel[X] ^= 0x00FFFFFF;
    }
    return Image;
}

}
