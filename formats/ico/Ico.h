#pragma once

// Windows icon (ICO) and cursor (CUR) files for the converter. Reading takes every entry of the
// directory, a PNG file or a BMP entry of 1, 4, 8, 16, 24 or 32 bits per pixel with its
// transparency mask, and a cursor's hotspot; writing makes one file of several sizes from one
// picture, entries of 256 pixels and more as PNG and smaller ones as 32-bit BMP with a mask.

#include "formats/Image.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace formats::ico {

// What the directory's type field says the file is.
enum class TIconKind { Icon = 1, Cursor = 2 };

// True when Head, the first bytes of a file, begins as an icon or a cursor file does: a
// reserved 0 and the type 1 or 2, whatever the entry count; throws nothing.
bool HasIcoSignature(std::span<const std::uint8_t> Head);

// One entry of a checked directory, its sizes as its own header gives them.
struct TIconEntry {
    int Width = 0;
    int Height = 0;
    // Bits per pixel; a PNG entry's is its bit depth times its channels.
    int BitCount = 0;
    bool IsPng = false;
    // Where its bytes lie in the file.
    std::uint32_t Offset = 0;
    std::uint32_t Size = 0;
    // A cursor's hotspot, which lies within the entry; nothing for an icon.
    std::optional<formats::THotspot> Hotspot {};
};

struct TIconDirectory {
    TIconKind Kind = TIconKind::Icon;
    // In the order of the directory.
    std::vector<TIconEntry> Entries;
};

// Reads and checks the directory of Bytes and the header of every entry: at least one entry,
// each within the file and behind the directory, no two overlapping, sizes that agree with the
// entry's own header, a BMP entry's colour rows and mask all there. Throws EInvalidGraphic
// whose text says why, naming the entry (counted from 1).
TIconDirectory ReadIconDirectory(std::span<const std::uint8_t> Bytes);

// Where the last entry that the directory in Head, a file's first bytes, names ends: the most
// bytes the file needs. Nothing when Head does not hold the whole directory. Throws nothing.
std::optional<std::uint64_t> IconFileEnd(std::span<const std::uint8_t> Head);

// Decodes entry Index of Directory, the checked directory of Bytes, into Picture. A BMP entry's
// mask gives the transparency, unless it has 32 bits per pixel and some pixel's alpha byte is
// not 0: the alpha bytes then give it. Throws EInvalidGraphic naming the entry for one that
// cannot be decoded (a broken PNG file, a colour index beyond the table), EPictureTooLarge and
// EOutOfMemory as DecodePng does; Picture is unchanged after any error.
void DecodeIconEntry(std::span<const std::uint8_t> Bytes, const TIconDirectory& Directory,
    std::size_t Index, formats::TImage& Picture);

// The entry a conversion takes: without Size the largest, with it the one whose longer side lies
// nearest Size (the larger of two as near); among equals the deepest, then the first. Directory
// must hold an entry; throws nothing.
std::size_t ChooseIconEntry(const TIconDirectory& Directory, std::optional<int> Size);

// What tells entry Index apart from the others in a file name: its size, "48x48", and where
// another entry has that size too its depth, "48x48-32bit", and where one has that depth too its
// number in the directory, "48x48-32bit-3". Throws only std::bad_alloc.
std::string IconEntryLabel(const TIconDirectory& Directory, std::size_t Index);

// How a picture is written as an icon or a cursor.
struct TIconWriteOptions {
    TIconKind Kind = TIconKind::Icon;
    // The longer side of each entry, in order, a size listed twice written once; empty for one
    // entry of the picture's own size.
    std::vector<int> Sizes {};
    // Sizes larger than the picture are made by repeating its pixels; without it they are left
    // out.
    bool Enlarge = false;
    // A cursor's hotspot in the picture, scaled with it for each entry; (0, 0) when not given.
    std::optional<formats::THotspot> Hotspot {};
};

// An encoded file and the sizes it left out as larger than the picture.
struct TIconEncoding {
    std::vector<std::uint8_t> Bytes;
    std::vector<int> LeftOut;
};

// Encodes Picture as an icon or cursor file of the sizes Options lists, each scaled down from
// the picture with formats::ScaleDown (its aspect kept); an entry with a side of 256 or more is
// a PNG file, a smaller one a 32-bit BMP entry whose mask marks the pixels of alpha below 128.
// Throws EInvalidGraphic for a picture without pixels, when every size is left out or for a
// hotspot outside the picture; otherwise only std::bad_alloc.
TIconEncoding EncodeIcon(const formats::TImage& Picture, const TIconWriteOptions& Options);

}
