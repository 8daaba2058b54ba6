#pragma once

// Pictures and files handed on a row or a block at a time, so that a conversion holds only what
// it works on, not the whole picture and the whole file.

#include "files/SaveFile.h"
#include "formats/Image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace formats {

// A picture read a row at a time: Width x Height pixels, 0x00BBGGRR, or 0xAABBGGRR where
// HasAlpha, as TImage holds them.
class TRowSource {
public:
    virtual ~TRowSource() = default;
    virtual std::int16_t Width() const = 0;
    virtual std::int16_t Height() const = 0;
    // True when bits 24-31 of every pixel hold its alpha; false for an opaque picture.
    virtual bool HasAlpha() const = 0;
    // True when rows may be read in any order and more than once; otherwise each row is read
    // once, the top row first.
    virtual bool RandomAccess() const = 0;
    // Writes the Width pixels of row Y to Dest. Throws what reading the rest of the input
    // throws: EInvalidGraphic for data that is corrupt or cut short, EInOutError when reading
    // fails.
    virtual void ReadRow(int Y, std::uint32_t* Dest) = 0;
};

// The rows of a picture held whole; throws nothing.
class TImageRows final : public TRowSource {
public:
    explicit TImageRows(const TImage& Picture)
        : FPicture(Picture)
    {
    }
    std::int16_t Width() const override { return FPicture.Width(); }
    std::int16_t Height() const override { return FPicture.Height(); }
    bool HasAlpha() const override { return FPicture.HasAlpha(); }
    bool RandomAccess() const override { return true; }
    void ReadRow(int Y, std::uint32_t* Dest) override
    {
        std::copy_n(FPicture.ScanLine(Y), FPicture.Width(), Dest);
    }

private:
    const TImage& FPicture;
};

// The bytes of a file or a stream, read from the start as they are needed.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    // Reads up to Size bytes into Dest and returns how many, 0 only at the end. Throws
    // EInOutError when reading fails.
    virtual std::size_t Read(void* Dest, std::size_t Size) = 0;
};

// Where an encoder's bytes go as they are made: an output file or a stream.
class TByteSink {
public:
    virtual ~TByteSink() = default;
    // Takes all of Data. Throws EWriteError (or EInOutError for a stream) when it cannot.
    virtual void Write(const void* Data, std::size_t Size) = 0;
    // True when bytes may also be written at any offset of the output (WriteAt), as a new file
    // on the disk can be; a stream cannot.
    virtual bool CanWriteAt() const { return false; }
    // Writes all of Data at Offset of the output, throwing as Write does; only where
    // CanWriteAt.
    virtual void WriteAt(std::uint64_t Offset, const void* Data, std::size_t Size)
    {
        (void)Offset;
        (void)Data;
        (void)Size;
        throw platform::EWriteError();
    }
};

// Bytes collected in memory, for an encoding that goes elsewhere than to a file.
class TBytesSink final : public TByteSink {
public:
    void Write(const void* Data, std::size_t Size) override
    {
        const auto* Begin = static_cast<const std::uint8_t*>(Data);
        Bytes.insert(Bytes.end(), Begin, Begin + Size);
    }

    std::vector<std::uint8_t> Bytes;
};

// The new file of a streamed save (see platform::SaveFileStreamed) as a sink, whose bytes are
// gathered into blocks, as an encoder hands over many small pieces; what is gathered goes with
// Flush, before an offset is written and when the sink goes. Throws as the save's file does.
class TSaveSink final : public TByteSink {
public:
    explicit TSaveSink(platform::TStreamedFile& File)
        : FFile(File)
    {
    }
    TSaveSink(const TSaveSink&) = delete;
    TSaveSink& operator=(const TSaveSink&) = delete;

    void Write(const void* Data, std::size_t Size) override;
    bool CanWriteAt() const override { return FFile.CanWriteAt(); }
    void WriteAt(std::uint64_t Offset, const void* Data, std::size_t Size) override;
    void Flush();

private:
    static constexpr std::size_t kBlockBytes = 64 * 1024;
    platform::TStreamedFile& FFile;
    std::vector<std::uint8_t> FBlock;
};

// Reads every row of Source, top first, into Dest, which then holds the picture without a colour
// table. Throws what Source throws, EOutOfResources as SetPixelData does and std::bad_alloc;
// Dest is unchanged after any error.
void ReadWholePicture(TRowSource& Source, TImage& Dest);

}
