#include "platform/window/Clipbrd.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Messages.h"
#include "platform/window/qt/Impl.h"
#include "platform/window/qt/Support.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <unordered_map>

namespace platform {

namespace {

bool IsIndexed(const QImage& Image)
{
    const QImage::Format Format = Image.format();
    return Format == QImage::Format_Indexed8 || Format == QImage::Format_Mono
        || Format == QImage::Format_MonoLSB;
}

// The bitmap as an indexed image over its palette, or a null image when some pixel is not in
// the palette (or there is none).
QImage IndexedImage(const TBitmap& Bitmap)
{
    const std::vector<TColor>& Palette = Bitmap.Palette();
    if (Palette.empty() || Palette.size() > 256)
        return QImage();
    std::unordered_map<std::uint32_t, int> IndexOf;
    QList<QRgb> Table;
    for (std::size_t Index = 0; Index < Palette.size(); ++Index) {
        const std::uint32_t Value = ColorToRGB(Palette[Index]);
        IndexOf.emplace(Value, static_cast<int>(Index));
        Table.append(qRgb(Value & 0xFF, (Value >> 8) & 0xFF, (Value >> 16) & 0xFF));
    }
    QImage Image(Bitmap.Width(), Bitmap.Height(), QImage::Format_Indexed8);
    if (Image.isNull())
        throw EOutOfMemory();
    Image.setColorTable(Table);
    for (int Y = 0; Y < Bitmap.Height(); ++Y) {
        const std::uint32_t* Source = Bitmap.ScanLine(Y);
        uchar* Target = Image.scanLine(Y);
        for (int X = 0; X < Bitmap.Width(); ++X) {
            auto Found = IndexOf.find(Source[X]);
            if (Found == IndexOf.end())
                return QImage();
            Target[X] = static_cast<uchar>(Found->second);
        }
    }
    return Image;
}

}

TClipboard* Clipboard() { return Application ? Application->Impl()->Clipboard.get() : nullptr; }

bool TClipboard::HasFormat(int Format) const
{
    const QClipboard* System = QGuiApplication::clipboard();
    const QMimeData* Data = System->mimeData();
    if (!Data || !Data->hasImage())
        return false;
    if (Format == CF_BITMAP)
        return true;
    if (Format == CF_PALETTE)
        return IsIndexed(System->image());
    return false;
}

void TClipboard::Assign(const TPersistent& Source)
{
    const auto* Bitmap = dynamic_cast<const TBitmap*>(&Source);
    if (!Bitmap) {
        TPersistent::Assign(Source);
        return;
    }
    QClipboard* System = QGuiApplication::clipboard();
    System->clear();
    // An empty picture leaves the clipboard empty: there is no image of no pixels.
    if (Bitmap->Width() == 0 || Bitmap->Height() == 0)
        return;
    QImage Image = IndexedImage(*Bitmap);
    if (Image.isNull())
        Image = qt::BitmapToImage(*Bitmap);
    if (Image.isNull())
        throw EOutOfMemory();
    System->setImage(Image);
}

void TClipboard::AssignTo(TPersistent& Dest) const
{
    auto* Bitmap = dynamic_cast<TBitmap*>(&Dest);
    if (!Bitmap) {
        TPersistent::AssignTo(Dest);
        return;
    }
    const QMimeData* Data = QGuiApplication::clipboard()->mimeData();
    QImage Image = Data && Data->hasImage() ? QGuiApplication::clipboard()->image() : QImage();
    if (Image.isNull())
        throw EInvalidGraphic(messages::kUnsupportedClipboardFormat);
    const std::int64_t Width = Image.width();
    const std::int64_t Height = Image.height();
    if (Width > 32767 || Height > 32767 || Width * Height > kMaxBitmapPixels)
        throw EOutOfResources();

    TPixels Pixels(std::size_t(Width * Height));
    std::vector<TColor> Palette;
    if (IsIndexed(Image)) {
        Image = Image.convertToFormat(QImage::Format_Indexed8);
        if (Image.isNull())
            throw EOutOfMemory();
        std::vector<std::uint32_t> Table;
        for (QRgb Entry : Image.colorTable()) {
            Table.push_back(
                static_cast<std::uint32_t>(RGB(qRed(Entry), qGreen(Entry), qBlue(Entry))));
            Palette.push_back(static_cast<TColor>(Table.back()));
        }
        for (int Y = 0; Y < Height; ++Y) {
            const uchar* Source = Image.constScanLine(Y);
            std::uint32_t* Target = Pixels.data() + std::size_t(Y) * Width;
            for (int X = 0; X < Width; ++X)
                Target[X] = Source[X] < Table.size() ? Table[Source[X]] : 0;
        }
    } else {
        // Unpremultiplied, so that dropping alpha leaves each pixel's own colour.
        Image = Image.convertToFormat(QImage::Format_ARGB32);
        if (Image.isNull())
            throw EOutOfMemory();
        for (int Y = 0; Y < Height; ++Y) {
            const auto* Source = reinterpret_cast<const QRgb*>(Image.constScanLine(Y));
            std::uint32_t* Target = Pixels.data() + std::size_t(Y) * Width;
            for (int X = 0; X < Width; ++X)
                Target[X] = static_cast<std::uint32_t>(
                    RGB(qRed(Source[X]), qGreen(Source[X]), qBlue(Source[X])));
        }
    }
    Bitmap->SetPixelData(static_cast<std::int16_t>(Width), static_cast<std::int16_t>(Height),
        std::move(Pixels), std::move(Palette));
}

}
