#include "platform/core/Graphics.h"

#include "base/Exceptions.h"
#include "base/Parts.h"
#include "formats/bmp/BmpEncoder.h"
#include "formats/bmp/BmpSignature.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <span>
#include <utility>

namespace platform {

void TPersistent::Assign(const TPersistent& Source) { Source.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent&) const { assert(!"no way to assign this object"); }

TBitmap::TBitmap() = default;

TBitmap::~TBitmap() = default;

void TBitmap::SetPixelData(std::int16_t NewWidth, std::int16_t NewHeight, TPixels Pixels,
    std::vector<TColor> NewPalette, bool WithAlpha)
{
    // The window's message for a bitmap that cannot be made stays its own.
    formats::CheckPictureSize<EOutOfResources>(NewWidth, NewHeight);
    assert(Pixels.size() == std::size_t(NewWidth) * NewHeight);
    // Pixel reads of an opaque picture give RGB colours only, whatever the caller left in bits
    // 24-31.
    if (!WithAlpha) {
        for (std::uint32_t& Pixel : Pixels)
            Pixel &= kRgbBits;
    }
    FPixels = std::move(Pixels);
    FPalette = std::move(NewPalette);
    FHasAlpha = WithAlpha;
    FWidth = NewWidth;
    FHeight = NewHeight;
    FStoredImage.reset();
    FRows.reset();
    FReadyRows = NewHeight;
    Changed();
}

void TBitmap::Assign(const TPersistent& Source)
{
    if (auto* Other = dynamic_cast<const TBitmap*>(&Source)) {
        if (Other == this)
            return;
        // The rows the source has not decoded yet are left to the same decoder here.
        TPixels Pixels(Other->FPixels.size());
        std::copy_n(
            Other->FPixels.data(), std::size_t(Other->FReadyRows) * Other->FWidth, Pixels.data());
        FPixels = std::move(Pixels);
        // Both bitmaps share the const decoder but count their ready rows separately, so reading
        // one does not advance the other.
        FRows = Other->FRows;
        FReadyRows = Other->FReadyRows;
        FPalette = Other->FPalette;
        FHasAlpha = Other->FHasAlpha;
        FStoredImage = Other->FStoredImage;
        FWidth = Other->FWidth;
        FHeight = Other->FHeight;
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

void TBitmap::Assign(TBitmap&& Source)
{
    if (&Source == this)
        return;
    FPixels = std::move(Source.FPixels);
    FRows = std::move(Source.FRows);
    // Moving a number only copies it, so counters and sizes are exchanged for zeros; otherwise
    // Source would claim rows that its FPixels no longer holds.
    FReadyRows = std::exchange(Source.FReadyRows, 0);
    FPalette = std::move(Source.FPalette);
    FHasAlpha = std::exchange(Source.FHasAlpha, false);
    FStoredImage = std::move(Source.FStoredImage);
    FWidth = std::exchange(Source.FWidth, 0);
    FHeight = std::exchange(Source.FHeight, 0);
    Source.FPixels.clear();
    Source.FPalette.clear();
    Changed();
    // Source reports last, when both bitmaps are in their final state.
    Source.Changed();
}

void TBitmap::LoadFromFile(const std::string& FileName, TBmpRules Rules)
{
    TInputFile File;
    if (File.Open(FileName))
        throw EFOpenError(FileName);
    TBytes Bytes;
    if (auto Error = File.ReadAll(Bytes, kMaxBmpFileBytes)) {
        if (Error.Errno == EFBIG)
            throw EOutOfMemory();
        throw EInOutError(Error.InOutError());
    }
    // Everything has been read; a failure to close a file that was only read loses nothing.
    [[maybe_unused]] auto Closed = File.Close();
    TakeBmp(std::move(Bytes), Rules);
}

void TBitmap::LoadFromBytes(std::vector<std::uint8_t> Bytes, TBmpRules Rules)
{
    TakeBmp(TBytes(Bytes.begin(), Bytes.end()), Rules);
}

void TBitmap::TakeBmp(TBytes Bytes, TBmpRules Rules)
{
    TBmpImage Image;
    std::shared_ptr<const TBytes> Stored;
    // Empty input is no error: the decoder is not called, and the bitmap takes a default TBmpImage
    // and no stored image.
    if (!Bytes.empty()) {
        Stored = std::make_shared<const TBytes>(std::move(Bytes));
        Image = DecodeBmp(Stored, Rules);
    }
    // Nothing below throws, so a failed load leaves the bitmap as it was.
    FWidth = Image.Width;
    FHeight = Image.Height;
    FPixels = std::move(Image.Pixels);
    FRows = std::move(Image.Rows);
    // With a row decoder no row counts as ready yet; without one Image.Pixels is already complete.
    FReadyRows = FRows ? 0 : FHeight;
    FPalette = std::move(Image.Palette);
    FHasAlpha = Image.HasAlpha;
    FStoredImage = std::move(Stored);
    Changed();
}

// The result points into the stored image or into Storage, so the caller keeps both the bitmap
// unchanged and Storage alive while using it. WithAlpha matters only when there is no stored
// image.
std::span<const std::uint8_t> TBitmap::Encoded(
    std::vector<std::uint8_t>& Storage, bool WithAlpha) const
{
    if (FStoredImage)
        return *FStoredImage;
    const std::span<const std::uint32_t> Pixels(ScanLines(FHeight), std::size_t(FWidth) * FHeight);
    // A picture without a transparent pixel is written as before, whatever its alpha.
    if (WithAlpha && FHasAlpha && std::ranges::any_of(Pixels, IsTransparent))
        Storage = EncodeBmp32Alpha(FWidth, FHeight, Pixels);
    else
        Storage = EncodeBmp24(FWidth, FHeight, Pixels);
    return Storage;
}

void TBitmap::SaveToFile(const std::string& FileName, TSaveMode Mode, bool WithAlpha) const
{
    std::vector<std::uint8_t> Storage;
    SaveFileBytes(FileName, Encoded(Storage, WithAlpha), Mode);
}

void TBitmap::DecodeRows(int Count) const
{
    Count = std::min<int>(Count, FHeight);
    if (FRows && Count > FReadyRows) {
        // Many rows at once (a conversion reads them all) are decoded in parts side by side,
        // each prefaulting a block of its rows before it writes them: a fresh picture's pages
        // cost more than the decoding.
        const std::size_t RowBytes = std::size_t(FWidth) * sizeof(std::uint32_t);
        const int First = FReadyRows;
        const int Parts = PartsFor(RowBytes * std::size_t(Count - First));
        // At least one row a block, even when a single row is larger than kLargeBufferBytes; a
        // step of 0 would never end the loop below.
        const int BlockRows = std::max<int>(1, int(kLargeBufferBytes / RowBytes));
        const bool Large = FPixels.size() * sizeof(std::uint32_t) >= kLargeBufferBytes;
        RunInParts(Parts, [&](int Part) {
            // Each part ends where the next begins, so no two threads write the same row. With
            // First 0, Count 10 and 4 parts the rows are 0-1, 2-4, 5-6 and 7-9.
            const int Begin = First + int(std::int64_t(Count - First) * Part / Parts);
            const int End = First + int(std::int64_t(Count - First) * (Part + 1) / Parts);
            for (int Block = Begin; Block < End; Block += BlockRows) {
                const int BlockEnd = std::min(End, Block + BlockRows);
                std::uint32_t* Dest = FPixels.data() + std::size_t(Block) * FWidth;
                if (Large)
                    Prefault(Dest, RowBytes * std::size_t(BlockEnd - Block));
                for (int Y = Block; Y < BlockEnd; ++Y, Dest += FWidth)
                    FRows->DecodeRow(Y, Dest);
            }
        });
        // Once the last row is decoded this bitmap gives up its hold on the decoder; until then
        // later calls still need it.
        if (Count == FHeight)
            FRows.reset();
    }
    // Raised only after RunInParts has joined its threads, so a row counted as ready is fully
    // written.
    FReadyRows = std::max(FReadyRows, Count);
}

void TBitmap::Changed()
{
    if (OnChange)
        OnChange();
}

TPicture::TPicture()
    : FBitmap(std::make_unique<TBitmap>())
{
    // The closure looks up the picture's OnChange at each call, so that may be set or replaced
    // later. Replacing the bitmap's own OnChange cuts the picture off from its changes. Capturing
    // this holds because a TPicture can be neither copied nor moved.
    FBitmap->OnChange = [this] {
        if (OnChange)
            OnChange();
    };
}

TPicture::~TPicture() = default;

// Source must be a TBitmap or a type whose AssignTo can fill one.
void TPicture::Assign(const TPersistent& Source) { FBitmap->Assign(Source); }

}
