#pragma once

// PNG files for the converter: any PNG file read into a bitmap, a bitmap written as an 8-bit
// PNG file. The window never reads or writes PNG files.

#include "files/Files.h"
#include "formats/Image.h"
#include "formats/Rows.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

// The eight bytes that begin every PNG file.
inline constexpr std::array<std::uint8_t, 8> kPngSignature = { 137, 80, 78, 71, 13, 10, 26, 10 };

// True when Head, the first bytes of a file, begins with the eight-byte PNG signature; throws
// nothing. It stands with formats::RecogniseFormat, so that the window tells a PNG file without
// linking the PNG library.
bool HasPngSignature(std::span<const std::uint8_t> Head);

// Decodes a whole PNG file into Picture: every colour type and bit depth, interlaced or not;
// 16-bit samples are rounded to 8, gamma and colour profiles are ignored. A file with an alpha
// channel or a tRNS chunk gives a bitmap with alpha, any other an opaque one. Throws
// EInvalidGraphic naming what is wrong ("PNG data is corrupt", "PNG ends early", ...),
// EPictureTooLarge for a picture beyond formats::kMaxSide or formats::kMaxPixels and
// EOutOfMemory when memory runs out; Picture is unchanged after any error.
void DecodePng(std::span<const std::uint8_t> Bytes, formats::TImage& Picture);

// Opens the PNG file that File reads for its rows, decoded as DecodePng decodes them, top first
// and each when it is asked for, so that only a row of pixels is held; an interlaced file is
// decoded whole at open and its rows may then be read in any order. Reads the file's header and
// the chunks before its pixels, and throws what DecodePng throws for them, EInOutError when
// File does; ReadRow then throws EInvalidGraphic for pixel data that is corrupt, cut short or
// fails its checksum, and for a row holding an index past the palette, and EInOutError when File
// does. File is read as the rows are, so it must outlive them.
std::unique_ptr<formats::TRowSource> OpenPngRows(formats::TByteSource& File);

// Encodes the rows of Source as an 8-bit PNG file whose bytes go to Sink as they are made: with
// an alpha channel when Source has alpha and a pixel that is not opaque (alpha values as it
// holds them), else without; as a palette file when it has at most 256 colours and indexes are
// judged to make the smaller file. A source that can be read again is read twice, first to
// choose the encoding (stopping once it is known); one that cannot is first read into memory.
// A picture without pixels cannot be a PNG and is refused with EInvalidGraphic; otherwise
// throws what Source and Sink throw, std::bad_alloc, and EWriteError should the library refuse
// what it is given, which no picture built here makes it do.
void EncodePng(formats::TRowSource& Source, formats::TByteSink& Sink);

// The bytes of EncodePng(Source, Sink) for the rows of Picture, with its exceptions.
std::vector<std::uint8_t> EncodePng(const formats::TImage& Picture);

// Writes Picture to FileName as a PNG file (see EncodePng) through a TSaveFile, its bytes as
// they are made. Throws EInvalidGraphic for a picture without pixels, else what SaveFileBytes
// throws; after any error the file is as it was.
void SavePngFile(const formats::TImage& Picture, const std::string& FileName, TSaveMode Mode);

}
