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
    QPainter Painter(&Image);
    Painter.setPen(Qt::black);
    Painter.drawRect(0, 0, Width - 1, Height - 1);
    if (BarEnd > 1 && Height > 2)
        Painter.fillRect(1, 1, BarEnd - 1, Height - 2, Qt::black);

    // Every pixel the text covers is inverted: exclusive-or with white, so it is black over the
    // background and white over the bar. Drawn without smoothing, the text covers a pixel
    // wholly or not at all.
    QFont TextFont = Font;
    TextFont.setStyleStrategy(QFont::NoAntialias);
    Painter.setFont(TextFont);
    Painter.setPen(Qt::white);
    Painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    Painter.drawText(Image.rect(), Qt::AlignCenter, QStringLiteral("%1%").arg(Progress));
    Painter.end();
    return Image;
}

}
