#include "platform/window/Clipbrd.h"

#include "base/Exceptions.h"
#include "base/Messages.h"
#include "platform/window/qt/Impl.h"
#include "platform/window/qt/Support.h"
#include "platform/window/qt/X11.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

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
        Table.append(qt::ToQRgb(Value));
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

// How long the clipboard's owner, another program, may take to answer a command.
constexpr auto kOwnerWait = std::chrono::seconds(1);

// The image formats of the clipboard that are read, by their names, best first: lossless ones
// with transparency before the others.
std::vector<std::string> ReadableFormats(const std::vector<std::string>& Offered)
{
    static const std::vector<std::string> kPreferred
        = { "image/png", "image/bmp", "image/x-bmp", "image/x-MS-bmp", "image/tiff" };
    const QList<QByteArray> Known = QImageReader::supportedMimeTypes();
    std::vector<std::string> Result;
    for (const std::string& Name : kPreferred)
        if (std::find(Offered.begin(), Offered.end(), Name) != Offered.end())
            Result.push_back(Name);
    for (const std::string& Name : Offered)
        if (Name.rfind("image/", 0) == 0 && Known.contains(QByteArray::fromStdString(Name))
            && std::find(Result.begin(), Result.end(), Name) == Result.end())
            Result.push_back(Name);
    return Result;
}

// The reader's name of an image format given by its type name.
QByteArray ReaderFormat(const std::string& Name)
{
    const QList<QByteArray> Formats
        = QImageReader::imageFormatsForMimeType(QByteArray::fromStdString(Name));
    if (!Formats.isEmpty())
        return Formats.front();
    return Name.find("bmp") != std::string::npos ? QByteArray("bmp") : QByteArray();
}

// Qt's image reader refuses images above an allocation limit of its own, lower than the bitmap
// bound; it is raised while one image of a size within the bound is read.
class TAllocationLimit {
public:
    explicit TAllocationLimit(QSize Size)
        : Old(QImageReader::allocationLimit())
    {
        const std::int64_t Megabytes
            = std::int64_t(Size.width()) * Size.height() * 4 / (1 << 20) + 1;
        if (Old != 0 && Megabytes > Old)
            QImageReader::setAllocationLimit(static_cast<int>(Megabytes));
    }
    ~TAllocationLimit() { QImageReader::setAllocationLimit(Old); }
    TAllocationLimit(const TAllocationLimit&) = delete;
    TAllocationLimit& operator=(const TAllocationLimit&) = delete;

private:
    int Old;
};

// An image of the clipboard's bytes; a null image when they are none; EPictureTooLarge when it
// is larger than a bitmap can be.
QImage Decode(const QByteArray& Bytes, const QByteArray& Format)
{
    QBuffer Buffer;
    Buffer.setData(Bytes);
    Buffer.open(QIODevice::ReadOnly);
    QImageReader Reader(&Buffer, Format);
    const QSize Size = Reader.size();
    if (!Size.isValid())
        return QImage();
    formats::CheckPictureSize(Size.width(), Size.height());
    const TAllocationLimit Limit(Size);
    return Reader.read();
}

// A pixel of an image laid over white, as it shows on a white page.
std::uint32_t OverWhite(QRgb Pixel)
{
    const int Alpha = qAlpha(Pixel);
    auto Mix = [Alpha](int Value) { return (Value * Alpha + 255 * (255 - Alpha) + 127) / 255; };
    return static_cast<std::uint32_t>(RGB(Mix(qRed(Pixel)), Mix(qGreen(Pixel)), Mix(qBlue(Pixel))));
}

// The image on the clipboard, or a null image. Another program's image is read over a
// connection of our own to the X server, which gives up at Deadline; the program's own, and
// any on other window systems, through Qt.
QImage ClipboardImage(qt::x11::TDeadline Deadline)
{
    QClipboard* System = QGuiApplication::clipboard();
    qt::x11::TClipboardReader* Reader
        = Application ? Application->Impl()->ClipboardReader() : nullptr;
    if (Reader && !System->ownsClipboard()) {
        const auto Offered = Reader->Targets(Deadline);
        if (!Offered)
            return QImage();
        for (const std::string& Name : ReadableFormats(*Offered)) {
            const std::optional<QByteArray> Bytes = Reader->Data(Name, Deadline);
            if (!Bytes)
                continue;
            QImage Image = Decode(*Bytes, ReaderFormat(Name));
            if (!Image.isNull())
                return Image;
        }
        return QImage();
    }
    const QMimeData* Data = System->mimeData();
    if (!Data || !Data->hasImage())
        return QImage();
    if (!System->ownsClipboard()) {
        const QStringList Formats = Data->formats();
        std::vector<std::string> Offered;
        for (const QString& Format : Formats)
            Offered.push_back(Format.toStdString());
        for (const std::string& Name : ReadableFormats(Offered)) {
            QImage Image = Decode(Data->data(QString::fromStdString(Name)), ReaderFormat(Name));
            if (!Image.isNull())
                return Image;
        }
    }
    return qvariant_cast<QImage>(Data->imageData());
}

}

TClipboard* Clipboard() { return Application ? Application->Impl()->Clipboard.get() : nullptr; }

bool TClipboard::HasFormat(int Format) const
{
    const auto Deadline = std::chrono::steady_clock::now() + kOwnerWait;
    if (Format == CF_PALETTE)
        return IsIndexed(ClipboardImage(Deadline));
    if (Format != CF_BITMAP)
        return false;
    QClipboard* System = QGuiApplication::clipboard();
    qt::x11::TClipboardReader* Reader
        = Application ? Application->Impl()->ClipboardReader() : nullptr;
    if (Reader && !System->ownsClipboard()) {
        const auto Offered = Reader->Targets(Deadline);
        return Offered && !ReadableFormats(*Offered).empty();
    }
    const QMimeData* Data = System->mimeData();
    return Data && Data->hasImage();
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
    QImage Image = ClipboardImage(std::chrono::steady_clock::now() + kOwnerWait);
    if (Image.isNull())
        throw EInvalidGraphic(messages::kUnsupportedClipboardFormat);
    const std::int64_t Width = Image.width();
    const std::int64_t Height = Image.height();
    formats::CheckPictureSize(Width, Height);

    // Transparent parts are laid over white, as a page shows them, and Copy hands that on.
    TPixels Pixels(std::size_t(Width * Height));
    std::vector<TColor> Palette;
    if (IsIndexed(Image)) {
        Image = Image.convertToFormat(QImage::Format_Indexed8);
        if (Image.isNull())
            throw EOutOfMemory();
        std::vector<std::uint32_t> Table;
        for (QRgb Entry : Image.colorTable()) {
            Table.push_back(OverWhite(Entry));
            Palette.push_back(static_cast<TColor>(Table.back()));
        }
        for (int Y = 0; Y < Height; ++Y) {
            const uchar* Source = Image.constScanLine(Y);
            std::uint32_t* Target = Pixels.data() + std::size_t(Y) * Width;
            for (int X = 0; X < Width; ++X)
                Target[X] = Source[X] < Table.size() ? Table[Source[X]] : 0;
        }
    } else {
        // Unpremultiplied, so that each pixel keeps its own colour and its alpha.
        Image = Image.convertToFormat(QImage::Format_ARGB32);
        if (Image.isNull())
            throw EOutOfMemory();
        for (int Y = 0; Y < Height; ++Y) {
            const auto* Source = reinterpret_cast<const QRgb*>(Image.constScanLine(Y));
            std::uint32_t* Target = Pixels.data() + std::size_t(Y) * Width;
            for (int X = 0; X < Width; ++X)
                Target[X] = OverWhite(Source[X]);
        }
    }
    Bitmap->SetPixelData(static_cast<std::int16_t>(Width), static_cast<std::int16_t>(Height),
        std::move(Pixels), std::move(Palette));
}

}
