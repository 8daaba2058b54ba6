#pragma once

#include "platform/core/Buffers.h"
#include "platform/core/Files.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

class TBmpRows;

// A colour: 0x00BBGGRR for an RGB colour, or a negative value naming a system colour,
// -(index + 1).
using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clWindow = -6;
inline constexpr TColor clWindowText = -9;
inline constexpr TColor clBtnFace = -16;

// The one packing of components into a colour, 0x00BBGGRR: the sum Blue * 65536 + Green * 256 +
// Red in 32-bit arithmetic, so that a component beyond 0..255 carries into the next one, as the
// XPM reader's sums of digit values do.
constexpr TColor RGB(std::uint32_t Red, std::uint32_t Green, std::uint32_t Blue)
{
    return static_cast<TColor>(Red + (Green << 8) + (Blue << 16));
}

// The components of an RGB colour or pixel value (0x00BBGGRR); bits 24-31 play no part.
constexpr std::uint8_t RedOf(std::uint32_t Color) { return static_cast<std::uint8_t>(Color); }
constexpr std::uint8_t GreenOf(std::uint32_t Color)
{
    return static_cast<std::uint8_t>(Color >> 8);
}
constexpr std::uint8_t BlueOf(std::uint32_t Color)
{
    return static_cast<std::uint8_t>(Color >> 16);
}

// The bits of a colour that hold its red, green and blue.
inline constexpr std::uint32_t kRgbBits = 0xFFFFFF;

// The bits of a pixel of a bitmap with alpha (see TBitmap::HasAlpha) that hold its alpha, from 0
// (transparent) to 255 (opaque), as 0xAABBGGRR.
inline constexpr std::uint32_t kAlphaBits = 0xFF000000;
constexpr std::uint8_t AlphaOf(std::uint32_t Pixel)
{
    return static_cast<std::uint8_t>(Pixel >> 24);
}
// A pixel of a bitmap with alpha counts as transparent below half its alpha.
constexpr bool IsTransparent(std::uint32_t Pixel) { return AlphaOf(Pixel) < 128; }

// The index of the system colour that a negative colour names.
constexpr int SystemColorIndex(TColor Color) { return -(Color + 1); }

// Gives the RGB value (0x00BBGGRR) of a system colour index, or a negative value when the
// index is unknown. The window layer installs it; without one every system colour is black.
using TSystemColorResolver = std::function<std::int32_t(int Index)>;
void SetSystemColorResolver(TSystemColorResolver Resolver);

// The RGB value a colour has now: system colours through the resolver (unknown ones black),
// RGB colours with bits 24-31 dropped.
std::uint32_t ColorToRGB(TColor Color);

// The root of every platform object.
class TObject {
public:
    virtual ~TObject() = default;
};

// An object that can take a copy of another through Assign.
class TPersistent : public TObject {
public:
    // Makes this object a copy of Source; when it cannot copy from Source itself, hands the
    // work to Source.AssignTo.
    virtual void Assign(const TPersistent& Source);

protected:
    // Copies this object into Dest; the default knows no destination and asserts.
    virtual void AssignTo(TPersistent& Dest) const;
};

// A bitmap's width and height are 16-bit signed values.
inline constexpr std::int16_t kMaxBitmapSide = std::numeric_limits<std::int16_t>::max();

// Bitmaps of more pixels than this are not made: 64 Mi pixels take 256 MiB, and the largest
// 16-bit size would take 4 GiB.
inline constexpr std::int64_t kMaxBitmapPixels = 64LL * 1024 * 1024;

// Which BMP files a load takes. The window takes 12- and 40-byte headers and refuses everything
// else with one text; the converter takes every header Windows defines, keeps alpha, and says
// why it refuses a file.
enum class TBmpRules { Window, Converter };

// A picture of Width x Height RGB pixels that may carry the exact bytes it was read from.
class TBitmap : public TPersistent {
public:
    TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    ~TBitmap() override;

    std::int16_t Width() const { return FWidth; }
    std::int16_t Height() const { return FHeight; }

    // Copies another bitmap (pixels, palette and stored image); other sources are asked to
    // copy themselves here.
    void Assign(const TPersistent& Source) override;
    // Takes over everything another bitmap holds, without a copy; Source is left empty.
    void Assign(TBitmap&& Source);

    // Reads a BMP file: EFOpenError when it cannot be opened (also when it is not a regular
    // file: a directory, a FIFO, a device), EInOutError when reading fails, EInvalidGraphic
    // when it is not a valid bitmap, EOutOfMemory when it is larger than any bitmap can be; on
    // any error this bitmap is unchanged.
    void LoadFromFile(const std::string& FileName, TBmpRules Rules = TBmpRules::Window);
    // Takes a whole BMP image from memory, as LoadFromFile does after reading the file.
    void LoadFromBytes(std::vector<std::uint8_t> Bytes, TBmpRules Rules = TBmpRules::Window);
    // Writes the stored image, or else a BMP built from the pixels, through a temporary file
    // that replaces the target only once it is complete (see TSaveFile): EFCreateError when the
    // file cannot be created, EWriteError when not every byte could be written or the file
    // could not be closed and put in place, EFileExists when Mode is CreateOnly and the file
    // exists. After any error the target is as it was. With WithAlpha, a bitmap with alpha that
    // has a transparent pixel is written as a 32-bit BMP whose header carries an alpha mask.
    void SaveToFile(const std::string& FileName, TSaveMode Mode = TSaveMode::Replace,
        bool WithAlpha = false) const;
    // The bytes SaveToFile writes: the stored image, or a BMP built from the pixels into
    // Storage. Throws only std::bad_alloc.
    std::span<const std::uint8_t> Encoded(
        std::vector<std::uint8_t>& Storage, bool WithAlpha = false) const;
    // The exact bytes the bitmap was read from, or null once its pixels changed.
    const TBytes* StoredImage() const { return FStoredImage.get(); }
    // The colour table the bitmap carries (empty when it has none), as RGB colours.
    const std::vector<TColor>& Palette() const { return FPalette; }
    // True when bits 24-31 of every pixel hold its alpha (0xAABBGGRR); false for an opaque
    // picture, whose bits 24-31 are 0. Only the converter's reads make bitmaps with alpha.
    bool HasAlpha() const { return FHasAlpha; }

    // Row Y of the pixels, Width values of 0x00BBGGRR, for drawing and bulk copies. The rows
    // of a loaded picture are decoded when first asked for, so that showing the corner of a
    // large one costs only that corner; rows 0 to Y are ready afterwards. As a read may
    // decode, a bitmap must not be read from two threads at once.
    const std::uint32_t* ScanLine(int Y) const
    {
        return ScanLines(Y + 1) + std::size_t(Y) * FWidth;
    }
    // Rows 0 to Count - 1, one after another at Width values a row.
    const std::uint32_t* ScanLines(int Count) const
    {
        if (Count > FReadyRows)
            DecodeRows(Count);
        return FPixels.data();
    }
    // Replaces everything at once: size, pixels (Width x Height, top row first; bits 24-31 are
    // their alpha with WithAlpha, and dropped without) and palette; the stored image is dropped.
    // Throws EOutOfResources for a negative size or one beyond kMaxBitmapPixels, and the bitmap
    // is then unchanged.
    void SetPixelData(std::int16_t NewWidth, std::int16_t NewHeight, TPixels Pixels,
        std::vector<TColor> Palette, bool WithAlpha = false);

    // Runs after every change of size, pixels or stored image.
    std::function<void()> OnChange;

private:
    void Changed();
    void TakeBmp(TBytes Bytes, TBmpRules Rules);
    void DecodeRows(int Count) const;

    std::int16_t FWidth = 0;
    std::int16_t FHeight = 0;
    mutable TPixels FPixels;
    std::vector<TColor> FPalette;
    bool FHasAlpha = false;
    std::shared_ptr<const TBytes> FStoredImage;
    // The rows of FPixels from FReadyRows on are still to be decoded by FRows.
    mutable std::shared_ptr<const TBmpRows> FRows;
    mutable int FReadyRows = 0;
};

// What an image control shows: in this program always a bitmap.
class TPicture : public TPersistent {
public:
    TPicture();
    ~TPicture() override;

    TBitmap* Bitmap() { return FBitmap.get(); }
    void Assign(const TPersistent& Source) override;

    // Runs after every change of the bitmap.
    std::function<void()> OnChange;

private:
    std::unique_ptr<TBitmap> FBitmap;
};

}
