#include "platform/core/Graphics.h"

#include "platform/core/Exceptions.h"

#include <cassert>
#include <utility>

namespace platform {

namespace {

TSystemColorResolver& Resolver()
{
    static TSystemColorResolver Instance;
    return Instance;
}

}

void SetSystemColorResolver(TSystemColorResolver NewResolver)
{
    Resolver() = std::move(NewResolver);
}

std::uint32_t ColorToRGB(TColor Color)
{
    if (Color >= 0)
        return static_cast<std::uint32_t>(Color) & 0xFFFFFF;
    const auto& Resolve = Resolver();
    std::int32_t Value = Resolve ? Resolve(-(Color + 1)) : -1;
    return Value < 0 ? 0 : static_cast<std::uint32_t>(Value) & 0xFFFFFF;
}

void TPersistent::Assign(const TPersistent& Source) { Source.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent&) const { assert(!"no way to assign this object"); }

TCanvas::TCanvas(TBitmap& Bitmap)
    : Owner(Bitmap)
{
}

TColor TCanvas::Pixels(int X, int Y) const
{
    if (X < 0 || Y < 0 || X >= Owner.FWidth || Y >= Owner.FHeight)
        return clBlack;
    return static_cast<TColor>(Owner.FPixels[std::size_t(Y) * Owner.FWidth + X]);
}

void TCanvas::SetPixels(int X, int Y, TColor Color)
{
    if (X < 0 || Y < 0 || X >= Owner.FWidth || Y >= Owner.FHeight)
        return;
    Owner.FPixels[std::size_t(Y) * Owner.FWidth + X] = ColorToRGB(Color);
    Owner.FStoredImage.reset();
    Owner.Changed();
}

TBitmap::TBitmap()
    : FCanvas(*this)
{
}

TBitmap::~TBitmap() = default;

void TBitmap::SetWidth(std::int16_t Value) { SetSize(Value, FHeight); }

void TBitmap::SetHeight(std::int16_t Value) { SetSize(FWidth, Value); }

void TBitmap::SetSize(std::int16_t NewWidth, std::int16_t NewHeight)
{
    if (NewWidth == FWidth && NewHeight == FHeight)
        return;
    if (NewWidth < 0 || NewHeight < 0 || std::int64_t(NewWidth) * NewHeight > kMaxBitmapPixels)
        throw EOutOfResources();
    std::vector<std::uint32_t> Pixels(std::size_t(NewWidth) * NewHeight, 0xFFFFFF);
    for (int Y = 0; Y < std::min(FHeight, NewHeight); ++Y)
        for (int X = 0; X < std::min(FWidth, NewWidth); ++X)
            Pixels[std::size_t(Y) * NewWidth + X] = FPixels[std::size_t(Y) * FWidth + X];
    FPixels = std::move(Pixels);
    FWidth = NewWidth;
    FHeight = NewHeight;
    FStoredImage.reset();
    Changed();
}

void TBitmap::SetPixelData(std::int16_t NewWidth, std::int16_t NewHeight,
    std::vector<std::uint32_t> Pixels, std::vector<TColor> NewPalette)
{
    if (NewWidth < 0 || NewHeight < 0 || std::int64_t(NewWidth) * NewHeight > kMaxBitmapPixels)
        throw EOutOfResources();
    assert(Pixels.size() == std::size_t(NewWidth) * NewHeight);
    // Pixel reads give RGB colours only, whatever the caller left in bits 24-31.
    for (std::uint32_t& Pixel : Pixels)
        Pixel &= 0xFFFFFF;
    FPixels = std::move(Pixels);
    FPalette = std::move(NewPalette);
    FWidth = NewWidth;
    FHeight = NewHeight;
    FStoredImage.reset();
    Changed();
}

void TBitmap::Assign(const TPersistent& Source)
{
    if (auto* Other = dynamic_cast<const TBitmap*>(&Source)) {
        if (Other == this)
            return;
        FPixels = Other->FPixels;
        FPalette = Other->FPalette;
        FStoredImage = Other->FStoredImage;
        FWidth = Other->FWidth;
        FHeight = Other->FHeight;
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

void TBitmap::Changed()
{
    if (OnChange)
        OnChange();
}

TPicture::TPicture()
    : FBitmap(std::make_unique<TBitmap>())
{
    FBitmap->OnChange = [this] {
        if (OnChange)
            OnChange();
    };
}

TPicture::~TPicture() = default;

void TPicture::Assign(const TPersistent& Source) { FBitmap->Assign(Source); }

}
