#include "formats/bmp/BmpStream.h"

#include "base/Exceptions.h"
#include "base/Messages.h"
#include "formats/bmp/BmpHeader.h"
#include "formats/bmp/BmpRows.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace platform::bmp {

namespace {

// The bytes a band of rows is read in: large enough that the reads cost little beside the
// decoding, small enough to stay in the cache.
constexpr std::size_t kBandBytes = 256 * 1024;

class TFileRows final : public formats::TRowSource {
public:
    TFileRows(TInputFile File, TBmpHeader Header)
        : FFile(std::move(File))
        , FHeader(std::move(Header))
        , FRowSize(static_cast<std::size_t>(FHeader.RowSize()))
        , FBandRows(std::max<std::int64_t>(
              1, std::min<std::int64_t>(FHeader.Height, kBandBytes / FRowSize)))
        , FBand(FRowSize * static_cast<std::size_t>(FBandRows))
        , FDecoder(MakeRowDecoder(FHeader))
    {
    }

    std::int16_t Width() const override { return static_cast<std::int16_t>(FHeader.Width); }
    std::int16_t Height() const override { return static_cast<std::int16_t>(FHeader.Height); }
    bool HasAlpha() const override { return FHeader.Masks[3] != 0; }
    bool RandomAccess() const override { return true; }

    void ReadRow(int Y, std::uint32_t* Dest) override
    {
        const std::int64_t FileRow = FHeader.TopDown ? Y : FHeader.Height - 1 - Y;
        FDecoder->Decode(StoredRow(FileRow), Dest);
    }

    // Calls Scan with each band of stored rows in file order, as a header of its own whose
    // pixels start at 0, and the band's bytes; stops when Scan returns true and says so.
    template <typename TScan> bool ScanBands(TScan&& Scan)
    {
        for (std::int64_t First = 0; First < FHeader.Height; First += FBandRows) {
            Load(First);
            TBmpHeader Band = FHeader;
            Band.PixelOffset = 0;
            Band.Height = FLoadedRows;
            if (Scan(Band, std::span<const std::uint8_t>(FBand.data(), FBand.size())))
                return true;
        }
        return false;
    }

    const TBmpHeader& Header() const { return FHeader; }

    // Gives each pixel the alpha its fourth byte holds, for a 32-bit file without masks.
    void TakeAlphaFromFourthByte()
    {
        FHeader.Masks[3] = kAlphaBits;
        FDecoder = MakeRowDecoder(FHeader);
    }

private:
    // Stored row FileRow, 0 the first in the file. A band is read around it in the direction
    // the rows are being read: towards the start of the file after a row before the band.
    const std::uint8_t* StoredRow(std::int64_t FileRow)
    {
        if (FileRow < FLoadedFirst || FileRow >= FLoadedFirst + FLoadedRows) {
            const bool Downwards
                = FLoadedRows == 0 ? FileRow >= FHeader.Height / 2 : FileRow < FLoadedFirst;
            Load(Downwards ? std::max<std::int64_t>(0, FileRow - FBandRows + 1) : FileRow);
        }
        return FBand.data() + std::size_t(FileRow - FLoadedFirst) * FRowSize;
    }

    // Reads the band of rows from First on. The last row of the file may lack its padding,
    // which reads as 0; any other byte missing means the file was cut since it was checked.
    void Load(std::int64_t First)
    {
        const std::int64_t Rows = std::min(FBandRows, FHeader.Height - First);
        const std::size_t Size = std::size_t(Rows) * FRowSize;
        std::size_t Count = 0;
        if (const TFileError Error = FFile.ReadAt(
                FHeader.PixelOffset + std::uint64_t(First) * FRowSize, FBand.data(), Size, Count))
            throw EInOutError(Error.InOutError());
        const std::size_t Padding
            = FRowSize - std::size_t((FHeader.Width * FHeader.BitCount + 7) / 8);
        const bool HoldsLastRow = First + Rows == FHeader.Height;
        if (Count < Size && !(HoldsLastRow && Count + Padding >= Size))
            throw EInvalidGraphic(messages::kBmpPixelDataEndsEarly);
        std::memset(FBand.data() + Count, 0, Size - Count);
        FLoadedFirst = First;
        FLoadedRows = Rows;
    }

    TInputFile FFile;
    TBmpHeader FHeader;
    std::size_t FRowSize;
    std::int64_t FBandRows;
    std::vector<std::uint8_t> FBand;
    std::int64_t FLoadedFirst = 0;
    std::int64_t FLoadedRows = 0;
    std::unique_ptr<const TRowDecoder> FDecoder;
};

}

std::unique_ptr<formats::TRowSource> OpenBmpRows(
    TInputFile& File, std::span<const std::uint8_t> Head, TBmpRules Rules)
{
    TBmpHeader Header;
    try {
        Header = ReadBmpFileHeader(Head, File.Size(), Rules);
    } catch (const EInvalidGraphic&) {
        if (Head.size() < File.Size())
            return nullptr;
        throw;
    }
    if (Rules == TBmpRules::Window)
        formats::CheckPictureSize<EOutOfMemory>(Header.Width, Header.Height);
    else
        formats::CheckPictureSize(Header.Width, Header.Height);
    if (Header.IsRle())
        return nullptr;
    const bool AlphaInFourthByte = Rules == TBmpRules::Converter
        && Header.HeaderSize == kInfoHeaderSize && Header.BitCount == 32
        && Header.Compression == kBiRgb;
    auto Rows = std::make_unique<TFileRows>(std::move(File), std::move(Header));
    if (HasShortColorTable(Rows->Header())) {
        std::uint32_t Largest = 0;
        Rows->ScanBands([&](const TBmpHeader& Band, std::span<const std::uint8_t> Bytes) {
            Largest = std::max(Largest, LargestIndex(Bytes, Band));
            return false;
        });
        CheckLargestIndex(Largest, Rows->Header());
    }
    if (AlphaInFourthByte
        && Rows->ScanBands([](const TBmpHeader& Band, std::span<const std::uint8_t> Bytes) {
               return HasNonZeroFourthByte(Bytes, Band);
           }))
        Rows->TakeAlphaFromFourthByte();
    return Rows;
}

}
