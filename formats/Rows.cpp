/*
 * Gathers small writes into one block on their way to a save's file, and builds a whole picture in
 * its own buffer from rows read in order, handing it over only once complete.
 */
#include "formats/Rows.h"

#include "base/Buffers.h"

#include <algorithm>
#include <utility>

namespace formats {

void TSaveSink::Write(const void* Data, std::size_t Size)
{
    const auto* Bytes = static_cast<const std::uint8_t*>(Data);
    // Held bytes go out before a piece that would overflow the block, which keeps the output in
    // order: with 65,000 held, 1,000 more pass 65,536.
    if (FBlock.size() + Size > kBlockBytes)
        Flush();
    if (Size >= kBlockBytes) {
        FFile.Write(Bytes, Size);
        return;
    }
    if (FBlock.capacity() < kBlockBytes)
        FBlock.reserve(kBlockBytes);
    FBlock.insert(FBlock.end(), Bytes, Bytes + Size);
}

void TSaveSink::WriteAt(std::uint64_t Offset, const void* Data, std::size_t Size)
{
    Flush();
    FFile.WriteAt(Offset, Data, Size);
}

void TSaveSink::Flush()
{
    if (FBlock.empty())
        return;
    FFile.Write(FBlock.data(), FBlock.size());
    // Clearing keeps the capacity, so the block is reserved once.
    FBlock.clear();
}

void ReadWholePicture(TRowSource& Source, TImage& Dest)
{
    const std::size_t Width = static_cast<std::size_t>(Source.Width());
    // Checked before the buffer is allocated, so an oversized picture costs no memory.
    CheckPictureSize<platform::EOutOfResources>(Source.Width(), Source.Height());
    platform::TPixels Pixels(Width * static_cast<std::size_t>(Source.Height()));
    // A fresh picture's pages are asked for a block of rows at a time, just before the rows
    // are written: fewer page faults than one a page.
    const std::size_t RowBytes = Width * sizeof(std::uint32_t);
    const bool Fresh = Pixels.size() * sizeof(std::uint32_t) >= platform::kLargeBufferBytes
        && !platform::HasPages(Pixels.data(), Pixels.size() * sizeof(std::uint32_t));
    // The inner maximum avoids dividing by zero at width 0; the outer one keeps the loop advancing
    // when a row exceeds a block.
    const int BlockRows
        = std::max<int>(1, int(platform::kLargeBufferBytes / std::max<std::size_t>(1, RowBytes)));
    for (int Block = 0; Block < Source.Height(); Block += BlockRows) {
        const int End = std::min<int>(Source.Height(), Block + BlockRows);
        std::uint32_t* Dest = Pixels.data() + Width * static_cast<std::size_t>(Block);
        if (Fresh)
            platform::Prefault(Dest, RowBytes * static_cast<std::size_t>(End - Block));
        for (int Y = Block; Y < End; ++Y, Dest += Width)
            Source.ReadRow(Y, Dest);
    }
    Dest.SetPixelData(Source.Width(), Source.Height(), std::move(Pixels), {}, Source.HasAlpha());
}

}
