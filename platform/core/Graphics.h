#pragma once

#include "platform/core/Buffers.h"
#include "platform/core/Files.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

// A colour: 0x00BBGGRR for an RGB colour, or a negative value naming a system colour,
// -(index + 1).
using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clWindow = -6;
inline constexpr TColor clWindowText = -9;
inline constexpr TColor clBtnFace = -16;

// Builds an RGB colour from its components.
constexpr TColor RGB(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue)
{
    return static_cast<TColor>(Red | (Green << 8) | (Blue << 16));
}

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

class TBitmap;

// Pixel access to a bitmap.
class TCanvas {
public:
    explicit TCanvas(TBitmap& Owner);

    // The RGB colour of one pixel; a pixel outside the bitmap reads as black.
    TColor Pixels(int X, int Y) const;
    // Writes one pixel, resolving a system colour now; a pixel outside the bitmap is ignored.
    void SetPixels(int X, int Y, TColor Color);

private:
    TBitmap& Owner;
};

// Bitmaps larger than this many pixels are not made (1 GiB of pixels is beyond any desktop).
inline constexpr std::int64_t kMaxBitmapPixels = 64LL * 1024 * 1024;

// A picture of Width x Height RGB pixels that may carry the exact bytes it was read from.
class TBitmap : public TPersistent {
public:
    TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    ~TBitmap() override;

    std::int16_t Width() const { return FWidth; }
    std::int16_t Height() const { return FHeight; }
    // Resizing keeps the pixels of the common area; new pixels are white. Throws
    // EOutOfResources for a negative size or one beyond kMaxBitmapPixels.
    void SetWidth(std::int16_t Value);
    void SetHeight(std::int16_t Value);
    void SetSize(std::int16_t NewWidth, std::int16_t NewHeight);

    TCanvas* Canvas() { return &FCanvas; }
    const TCanvas* Canvas() const { return &FCanvas; }

    // Copies another bitmap (pixels, palette and stored image); other sources are asked to
    // copy themselves here.
    void Assign(const TPersistent& Source) override;
    // Takes over everything another bitmap holds, without a copy; Source is left empty.
    void Assign(TBitmap&& Source);

    // Reads a BMP file: EFOpenError when it cannot be opened (also when it is not a regular
    // file: a directory, a FIFO, a device), EInOutError when reading fails, EInvalidGraphic
    // when it is not a valid bitmap, EOutOfMemory when it is larger than any bitmap can be; on
    // any error this bitmap is unchanged.
    void LoadFromFile(const std::string& FileName);
    // Takes a whole BMP image from memory, as LoadFromFile does after reading the file.
    void LoadFromBytes(std::vector<std::uint8_t> Bytes);
    // Writes the stored image, or else a BMP built from the pixels, through a temporary file
    // that replaces the target only once it is complete (see TSaveFile): EFCreateError when the
    // file cannot be created, EWriteError when not every byte could be written or the file
    // could not be closed and put in place, EFileExists when Mode is CreateOnly and the file
    // exists. After any error the target is as it was.
    void SaveToFile(const std::string& FileName, TSaveMode Mode = TSaveMode::Replace) const;
    // The bytes SaveToFile writes.
    std::vector<std::uint8_t> SaveToBytes() const;

    // The exact bytes the bitmap was read from, or null once its pixels changed.
    const TBytes* StoredImage() const { return FStoredImage.get(); }
    // The colour table the bitmap carries (empty when it has none), as RGB colours.
    const std::vector<TColor>& Palette() const { return FPalette; }

    // Row Y of the pixels, Width values of 0x00BBGGRR, for drawing and bulk copies.
    const std::uint32_t* ScanLine(int Y) const { return FPixels.data() + std::size_t(Y) * FWidth; }
    // Replaces everything at once: size, pixels (Width x Height, top row first, bits 24-31
    // dropped) and palette; the stored image is dropped. Throws EOutOfResources like SetSize.
    void SetPixelData(
        std::int16_t NewWidth, std::int16_t NewHeight, TPixels Pixels, std::vector<TColor> Palette);

    // Runs after every change of size, pixels or stored image.
    std::function<void()> OnChange;

private:
    friend class TCanvas;
    void Changed();
    void TakeBmp(TBytes Bytes);

    std::int16_t FWidth = 0;
    std::int16_t FHeight = 0;
    TPixels FPixels;
    std::vector<TColor> FPalette;
    std::shared_ptr<const TBytes> FStoredImage;
    TCanvas FCanvas;
};

// What an image control shows: in this program always a bitmap.
class TPicture : public TPersistent {
public:
    TPicture();
    ~TPicture() override;

    // The picture's bitmap.
    TBitmap* Bitmap() { return FBitmap.get(); }
    void Assign(const TPersistent& Source) override;

    // Runs after every change of the bitmap.
    std::function<void()> OnChange;

private:
    std::unique_ptr<TBitmap> FBitmap;
};

}
