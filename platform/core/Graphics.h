#pragma once

// The platform's bitmap and picture: pixels that may carry the exact bytes they were read from,
// loaded and saved as BMP files, and system colours resolved at the moment of a pixel write.

#include "base/Buffers.h"
#include "base/Color.h"
#include "files/Files.h"
#include "formats/Image.h"
#include "formats/bmp/BmpDecoder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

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

// A picture of Width x Height RGB pixels that may carry the exact bytes it was read from.
class TBitmap final : public TPersistent, public formats::TImage {
public:
    TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    ~TBitmap() override;

    std::int16_t Width() const override { return FWidth; }
    std::int16_t Height() const override { return FHeight; }

    // Copies another bitmap (pixels, palette and stored image); other sources are asked to
    // copy themselves here.
    void Assign(const TPersistent& Source) override;
    // Takes over everything another bitmap holds, without a copy; Source is left empty.
    void Assign(TBitmap&& Source);

    // Reads a BMP file: EFOpenError when it cannot be opened (also when it is not a regular
    // file: a directory, a FIFO, a device), EInOutError when reading fails, EInvalidGraphic
    // when it is not a valid bitmap, EOutOfMemory when it is larger than any bitmap can be (under
    // the converter's rules EPictureTooLarge for a picture of more than formats::kMaxPixels
    // pixels); on any error this bitmap is unchanged.
    void LoadFromFile(const std::string& FileName, TBmpRules Rules = TBmpRules::Window);
    // Takes a whole BMP image from memory, as LoadFromFile does after reading the file.
    void LoadFromBytes(std::vector<std::uint8_t> Bytes, TBmpRules Rules = TBmpRules::Window);
    // Writes the stored image, or else a BMP built from the pixels, through a temporary file
    // that replaces the target only once it is complete (see TSaveFile): EFCreateError when the
    // file cannot be created, EWriteError when not every byte could be written or the file
    // could not be closed and put in place, EFileExists when Mode is CreateOnly and the file
    // exists, EUnsafeReplace when Mode is ReplaceWhole and the file cannot be replaced whole.
    // After any error the target is as it was. With WithAlpha, a bitmap with alpha that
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
    bool HasAlpha() const override { return FHasAlpha; }

    // Row Y of the pixels, Width values of 0x00BBGGRR, for drawing and bulk copies. The rows
    // of a loaded picture are decoded when first asked for, so that showing the corner of a
    // large one costs only that corner; rows 0 to Y are ready afterwards. As a read may
    // decode, a bitmap must not be read from two threads at once.
    const std::uint32_t* ScanLine(int Y) const
    {
        return ScanLines(Y + 1) + std::size_t(Y) * FWidth;
    }
    // Rows 0 to Count - 1, one after another at Width values a row.
    const std::uint32_t* ScanLines(int Count) const override
    {
        if (Count > FReadyRows)
            DecodeRows(Count);
        return FPixels.data();
    }
    // Replaces everything at once: size, pixels (Width x Height, top row first; bits 24-31 are
    // their alpha with WithAlpha, and dropped without) and palette; the stored image is dropped.
    // Throws EOutOfResources for a size that does not fit (formats::FitsPicture), and the bitmap
    // is then unchanged.
    void SetPixelData(std::int16_t NewWidth, std::int16_t NewHeight, TPixels Pixels,
        std::vector<TColor> Palette, bool WithAlpha = false) override;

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
