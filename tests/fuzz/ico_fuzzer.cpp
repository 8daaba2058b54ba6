#include "base/Exceptions.h"
#include "formats/ico/Ico.h"
#include "platform/core/Graphics.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

// Any bytes as an icon or cursor file: a refusal must be one of the reader's exceptions, every
// entry of a directory it takes must lie within the file, and a picture that is read must be
// complete and survive the writer.
namespace {

// Pictures beyond this are only read; writing them would slow the search.
constexpr std::int64_t kMaxRoundTripPixels = 1 << 16;

void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::span<const std::uint8_t> Bytes(Data, Size);
    formats::ico::TIconDirectory Directory;
    try {
        Directory = formats::ico::ReadIconDirectory(Bytes);
    } catch (const platform::EInvalidGraphic&) {
        return 0;
    }
    Check(!Directory.Entries.empty());
    for (const formats::ico::TIconEntry& Entry : Directory.Entries)
        Check(std::uint64_t(Entry.Offset) + Entry.Size <= Size);
    const std::size_t Chosen = formats::ico::ChooseIconEntry(Directory, std::nullopt);
    Check(Chosen < Directory.Entries.size());
    for (std::size_t Index = 0; Index < Directory.Entries.size(); ++Index) {
        const formats::ico::TIconEntry& Entry = Directory.Entries[Index];
        platform::TBitmap Picture;
        try {
            formats::ico::DecodeIconEntry(Bytes, Directory, Index, Picture);
        } catch (const platform::EInvalidGraphic&) {
            Check(Entry.IsPng || Entry.BitCount <= 8);
            continue;
        } catch (const platform::EOutOfMemory&) {
            continue;
        }
        // The directory's checks hold for the picture decoded.
        Check(Picture.Width() == Entry.Width && Picture.Height() == Entry.Height);
        const std::size_t Count = std::size_t(Picture.Width()) * Picture.Height();
        const std::span<const std::uint32_t> Pixels(Picture.ScanLines(Picture.Height()), Count);
        if (!Picture.HasAlpha())
            Check(std::all_of(Pixels.begin(), Pixels.end(),
                [](std::uint32_t Pixel) { return (Pixel & ~platform::kRgbBits) == 0; }));
        if (std::int64_t(Count) > kMaxRoundTripPixels)
            continue;
        // Written at its own size, as a cursor with the entry's hotspot, it reads back with the
        // same size and hotspot.
        formats::ico::TIconWriteOptions Options;
        Options.Kind = formats::ico::TIconKind::Cursor;
        Options.Hotspot = Entry.Hotspot;
        const std::vector<std::uint8_t> Written = formats::ico::EncodeIcon(Picture, Options).Bytes;
        const formats::ico::TIconDirectory Back = formats::ico::ReadIconDirectory(Written);
        Check(Back.Entries.size() == 1);
        Check(Back.Entries[0].Width == Entry.Width && Back.Entries[0].Height == Entry.Height);
        Check(Back.Entries[0].Hotspot == Entry.Hotspot.value_or(formats::THotspot {}));
        platform::TBitmap Again;
        formats::ico::DecodeIconEntry(Written, Back, 0, Again);
        Check(Again.Width() == Picture.Width() && Again.Height() == Picture.Height());
    }
    return 0;
}
