#pragma once

// BMP files read a band of rows at a time from the open file, so that a conversion that hands
// the rows on holds neither the file nor the picture.

#include "files/InputFile.h"
#include "formats/Rows.h"
#include "formats/bmp/BmpDecoder.h"

#include <cstdint>
#include <memory>
#include <span>

namespace platform::bmp {

// The rows of the uncompressed BMP file open as File, which they take over unless they return
// null, a regular file whose first bytes are Head
// (its headers and colour table at least, or the whole file when it is shorter), read from the
// file as they are asked for, in any order. Refuses what DecodeBmp refuses, with the same
// exceptions: a cut file, a colour index past the table (which the file is scanned for first,
// as it is for the alpha of a 32-bit file without masks). Returns null, reading nothing, for a
// compressed file (RLE), which is decoded whole, and for a head too short to hold the headers,
// which the whole file's decoding refuses. Rows throw EInOutError when reading fails and
// EInvalidGraphic when the file has been cut since.
std::unique_ptr<formats::TRowSource> OpenBmpRows(
    TInputFile& File, std::span<const std::uint8_t> Head, TBmpRules Rules);

}
