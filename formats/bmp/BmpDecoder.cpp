// The one BMP decoder: headers, then the RLE codes at once or the rows as they are read, under
// the rules the load names.

#include "formats/bmp/BmpDecoder.h"

#include "base/Exceptions.h"
#include "base/Messages.h"
#include "base/Parts.h"
#include "formats/Image.h"
#include "formats/bmp/BmpHeader.h"
#include "formats/bmp/BmpRle.h"
#include "formats/bmp/BmpRows.h"

#include <cassert>
#include <utility>

namespace platform {

namespace {

TBmpImage Decode(std::shared_ptr<const TBytes> Bytes, TBmpRules Rules)
{
    bmp::TBmpHeader Header = bmp::ReadBmpHeader(*Bytes, Rules);
    // The window says of a picture too large what it always said: that memory ran out.
    if (Rules == TBmpRules::Window)
        formats::CheckPictureSize<EOutOfMemory>(Header.Width, Header.Height);
    else
        formats::CheckPictureSize(Header.Width, Header.Height);
    // Only the converter looks for alpha: the window's pictures never carry it (its headers have
    // no alpha mask), and its Open BMP then costs no scan of the pixels.
    assert(Rules == TBmpRules::Converter || Header.Masks[3] == 0);
    if (Rules == TBmpRules::Converter && Header.HeaderSize == bmp::kInfoHeaderSize
        && Header.BitCount == 32 && Header.Compression == bmp::kBiRgb
        && bmp::HasNonZeroFourthByte(*Bytes, Header))
        Header.Masks[3] = kAlphaBits;
    TBmpImage Image;
    Image.Width = static_cast<std::int16_t>(Header.Width);
    Image.Height = static_cast<std::int16_t>(Header.Height);
    Image.HasAlpha = Header.Masks[3] != 0;
    Image.Pixels.resize(std::size_t(Header.Width * Header.Height));
    if (Header.IsRle()) {
        // The codes are walked in order on one thread; a fresh picture's pages are made in
        // parts side by side first.
        const std::size_t PixelBytes = Image.Pixels.size() * sizeof(std::uint32_t);
        if (PixelBytes >= kLargeBufferBytes && !HasPages(Image.Pixels.data(), PixelBytes)) {
            const int Parts = PartsFor(PixelBytes);
            std::uint32_t* Pixels = Image.Pixels.data();
            RunInParts(Parts, [&](int Part) {
                const std::size_t Begin = Image.Pixels.size() * Part / Parts;
                const std::size_t End = Image.Pixels.size() * (Part + 1) / Parts;
                Prefault(Pixels + Begin, (End - Begin) * sizeof(std::uint32_t));
            });
        }
        bmp::DecodeRle(*Bytes, Header, Image.Pixels.data());
    } else {
        bmp::CheckIndices(*Bytes, Header);
        Image.Rows = bmp::MakePixelRows(std::move(Bytes), Header);
    }
    Image.Palette = std::move(Header.Palette);
    return Image;
}

}

TBmpImage DecodeBmp(std::shared_ptr<const TBytes> Bytes, TBmpRules Rules)
{
    assert(Bytes);
    try {
        return Decode(std::move(Bytes), Rules);
    } catch (const EInvalidGraphic&) {
        // Every refusal says why; the window shows its one text for all of them.
        if (Rules == TBmpRules::Window)
            throw EInvalidGraphic(messages::kBitmapImageIsNotValid);
        throw;
    }
}

}
