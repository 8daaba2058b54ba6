#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Every text that the platform shows to the user stands here, once.
namespace platform::messages {

inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kInvalidFilename = "Invalid filename";
inline constexpr std::string_view kTooManyOpenFiles = "Too many open files";
inline constexpr std::string_view kFileAccessDenied = "File access denied";
inline constexpr std::string_view kInvalidDrive = "Invalid drive";
inline constexpr std::string_view kReadBeyondEndOfFile = "Read beyond end of file";
inline constexpr std::string_view kDiskFull = "Disk full";
inline constexpr std::string_view kInOutErrorFormat = "I/O error %d";
inline constexpr std::string_view kInvalidIntegerFormat = "'%s' is not a valid integer value";
inline constexpr std::string_view kListIndexOutOfBounds = "List index out of bounds";
inline constexpr std::string_view kOutOfMemory = "Out of memory";
inline constexpr std::string_view kInvalidFloatingPointOperation
    = "Invalid floating point operation";
inline constexpr std::string_view kCannotOpenFileFormat = "Cannot open file %s";
inline constexpr std::string_view kCannotCreateFileFormat = "Cannot create file %s";
inline constexpr std::string_view kStreamWriteError = "Stream write error";
inline constexpr std::string_view kFileAlreadyExists = "File already exists";
inline constexpr std::string_view kBitmapImageIsNotValid = "Bitmap image is not valid";
// Why the converter refuses a BMP file; the window shows kBitmapImageIsNotValid for each.
inline constexpr std::string_view kBmpSignatureMissing = "BMP signature \"BM\" is missing";
inline constexpr std::string_view kBmpHeaderEndsEarly = "BMP header ends early";
inline constexpr std::string_view kBmpHeaderSizeFormat = "BMP header of %d bytes is not supported";
inline constexpr std::string_view kBmpPictureSizeFormat
    = "BMP picture of %s pixels is not supported";
inline constexpr std::string_view kBmpBitCountFormat = "BMP of %d bits per pixel is not supported";
inline constexpr std::string_view kBmpCompressionFormat = "BMP compression %s is not supported";
inline constexpr std::string_view kBmpCompressionDepthFormat = "BMP compression %s is not valid";
inline constexpr std::string_view kBmpMasksAreNotValid = "BMP bit-field masks are not valid";
inline constexpr std::string_view kBmpColorTableTooLargeFormat
    = "BMP colour table of %d entries is larger than its bits per pixel allow";
inline constexpr std::string_view kBmpColorTableIsEmpty = "BMP colour table is empty";
inline constexpr std::string_view kBmpColorTableEndsEarly = "BMP colour table ends early";
inline constexpr std::string_view kBmpPixelsInsideHeaders
    = "BMP pixel data starts inside its headers";
inline constexpr std::string_view kBmpPixelDataEndsEarly = "BMP pixel data ends early";
inline constexpr std::string_view kBmpColorIndexFormat
    = "BMP colour index %d lies beyond the colour table";
inline constexpr std::string_view kBmpDeltaPastRow = "BMP RLE delta passes the end of its row";
inline constexpr std::string_view kUnsupportedClipboardFormat = "Unsupported clipboard format";
inline constexpr std::string_view kXpmImageIsNotValid = "XPM image is not valid";
// Why the converter refuses an XPM file that the window would read.
inline constexpr std::string_view kXpmEndsInRowFormat
    = "XPM file ends before the end of pixel row %d";
inline constexpr std::string_view kXpmSymbolWithoutColorFormat
    = "XPM colour symbol \"%s\" has no colour of its own and none was given for it";
// A colour name that the converter's table does not know, and the line that gives it.
inline constexpr std::string_view kUnknownColorFormat = "Unknown colour name \"%s\" in line %d";
inline constexpr std::string_view kOutOfSystemResources = "Out of system resources";
inline constexpr std::string_view kPngDataIsCorrupt = "PNG data is corrupt";
inline constexpr std::string_view kPngEndsEarly = "PNG ends early";
inline constexpr std::string_view kPngHeaderIsNotValid = "PNG header is not valid";
inline constexpr std::string_view kPngChecksumMismatch = "PNG chunk checksum does not match";
inline constexpr std::string_view kPngChunkTooLarge = "PNG chunk is too large";
inline constexpr std::string_view kPngUnknownCriticalChunk
    = "PNG holds a chunk this reader does not know";
inline constexpr std::string_view kPngNeedsPixels = "A picture without pixels cannot be a PNG file";
inline constexpr std::string_view kPngIndexPastPalette
    = "PNG pixel refers to a colour past the end of its palette";
inline constexpr std::string_view kPngTransparencyPastPalette
    = "PNG transparency chunk is longer than its palette";
// Why the converter refuses an icon or cursor file, or cannot write one.
inline constexpr std::string_view kIcoDirectoryEndsEarly = "Icon directory ends early";
inline constexpr std::string_view kIcoHasNoEntries = "Icon file has no entries";
// An entry's number, counted from 1, and what is wrong with it.
inline constexpr std::string_view kIcoEntryFormat = "Icon entry %d: %s";
inline constexpr std::string_view kIcoEntryPastEnd = "it runs past the end of the file";
inline constexpr std::string_view kIcoEntryOverlaps = "it overlaps another entry or the directory";
inline constexpr std::string_view kIcoEntrySizeFormat
    = "it is %s pixels, but the directory says %s";
inline constexpr std::string_view kIcoEntryCompressed = "its BMP pixels are compressed";
inline constexpr std::string_view kIcoMaskEndsEarly = "its transparency mask ends early";
inline constexpr std::string_view kIcoEntryHotspotFormat
    = "its hotspot %s lies outside its %s pixels";
inline constexpr std::string_view kIcoNeedsPixels = "A picture without pixels cannot be an icon";
inline constexpr std::string_view kIcoNoSizeFits
    = "Every size asked for is larger than the picture";
inline constexpr std::string_view kIcoHotspotFormat
    = "Hotspot %s lies outside the picture of %s pixels";
// The one limit of every picture, formats::kMaxSide and formats::kMaxPixels.
inline constexpr std::string_view kPictureTooLarge
    = "Picture is larger than 32767 pixels a side or 67108864 pixels in all";
// What the window tells at its start of a file whose writing in place was cut short.
inline constexpr std::string_view kCutSaveRestoredFormat
    = "Saving %s was cut short; its former content has been put back";
inline constexpr std::string_view kCutSaveKeptFormat
    = "Saving %s was cut short and the file has changed since; its former content is kept in %s";
// Why the window program cannot start: it has no display to show its window on.
inline constexpr std::string_view kNoDisplay
    = "no display to show the window on: DISPLAY (or WAYLAND_DISPLAY) is not set";
inline constexpr std::string_view kDisplayUnreachableFormat = "cannot open the display %s";

// The text of an I/O error number: a fixed text for the known numbers, else "I/O error N".
std::string InOutErrorText(int ErrorCode);

// Replaces the first "%s" or "%d" of Format with Argument.
std::string FormatMessage(std::string_view Format, std::string_view Argument);

// Replaces each "%s" or "%d" of Format, from the left, with the next of Arguments; throws only
// std::bad_alloc.
std::string Format(std::string_view Format, std::initializer_list<std::string_view> Arguments);

}
