/*
 * Reads text as lines out of a window over a chunk buffer or over the caller's own memory, and
 * gathers written lines into chunks for a save. ReadLine lets AtLineStart settle what the last
 * line left over and refill the window, then searches for a stop byte; a line that the current
 * chunk does not finish goes on in ReadSpanningLine. The window, the skip flag and the end flag
 * carry the position from call to call. On the writing side, nothing is committed before Close.
 * File errors turn into exceptions here.
 */
#include "files/TextFiles.h"

#include "base/Exceptions.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace platform {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kCtrlZ = '\x1A';
// The characters that end a written line.
constexpr std::string_view LineEndText(TLineEnd LineEnd)
{
    // The literals live as long as the program, so a writer or builder can keep just a view of
    // them.
    return LineEnd == TLineEnd::CrLf ? "\r\n" : "\n";
}

constexpr bool IsStopByte(char C) { return C == kCarriageReturn || C == kLineFeed || C == kCtrlZ; }

// The high bit of every byte of Word that equals Byte; only the lowest set bit is exact, which
// is all the search needs.
constexpr std::uint64_t BytesEqual(std::uint64_t Word, char Byte)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    const std::uint64_t Difference = Word ^ (kOnes * static_cast<unsigned char>(Byte));
    // A matching byte gives difference 00, which the subtraction turns into FF, leaving 80. Its
    // borrow can mark the next byte falsely: differences 00, 01 (lowest first) both give 80.
    return (Difference - kOnes) & ~Difference & kHighBits;
}

// The first CR, LF or Ctrl-Z in [Begin, End), or End. Lines are searched eight bytes at a time
// because this scan is the whole cost of reading a file.
const char* FindStopByte(const char* Begin, const char* End)
{
    const char* Position = Begin;
    // The lowest set bit belongs to the first character only where the lowest byte comes first in
    // memory; elsewhere the byte loop below does the whole search.
    if constexpr (std::endian::native == std::endian::little) {
        while (End - Position >= 8) {
            std::uint64_t Word;
            std::memcpy(&Word, Position, sizeof Word);
            const std::uint64_t Found = BytesEqual(Word, kCarriageReturn)
                | BytesEqual(Word, kLineFeed) | BytesEqual(Word, kCtrlZ);
            // False marks lie above a true one, so the lowest bit of the three masks together is
            // exact. A match in byte 3 sets bit 31, and 31 / 8 gives 3.
            if (Found != 0)
                return Position + std::countr_zero(Found) / 8;
            Position += 8;
        }
    }
    while (Position != End && !IsStopByte(*Position))
        ++Position;
    return Position;
}

[[noreturn]] void ThrowInOutError(const TFileError& Error)
{
    throw EInOutError(Error.InOutError());
}

[[noreturn]] void ThrowSaveError(const TFileError& Error, TSaveMode Mode)
{
    // With the replacing modes EEXIST can also mean that the temporary names kept clashing, so the
    // mode is checked too.
    if (Mode == TSaveMode::CreateOnly && Error.Errno == EEXIST)
        throw EFileExists();
    if (Error.Operation == TFileOperation::Replace)
        throw EUnsafeReplace();
    ThrowInOutError(Error);
}

// The error of a line that never ends.
[[noreturn]] void ThrowLineTooLong() { throw EInOutError(EInOutError::kReadBeyondEndOfFile); }

}

TTextReader::TTextReader(const std::string& FileName)
{
    if (auto Error = FFile.Open(FileName))
        ThrowInOutError(Error);
    FBuffer.resize(kTextChunkSize);
}

TTextReader TTextReader::FromMemory(std::string_view Text)
{
    TTextReader Reader;
    Reader.FWindow = Text;
    return Reader;
}

TTextReader TTextReader::FromFile(
    TInputFile File, std::span<const std::uint8_t> Head, std::uint64_t MaxBytes)
{
    TTextReader Reader;
    Reader.FMaxBytes = MaxBytes;
    Reader.FReadBytes = Head.size();
    Reader.FFile = std::move(File);
    // At least a full chunk, even for an empty Head: Fill reads as much as the buffer holds, and a
    // buffer of size 0 would look like the end of the file.
    Reader.FBuffer.resize(std::max(kTextChunkSize, Head.size()));
    std::copy(Head.begin(), Head.end(), Reader.FBuffer.begin());
    Reader.FWindow = std::string_view(Reader.FBuffer.data(), Head.size());
    return Reader;
}

// Moving the vector keeps its storage, so the window still points at the right bytes. The source
// is left ended, with no window.
TTextReader::TTextReader(TTextReader&& Other) noexcept
    : FFile(std::move(Other.FFile))
    , FBuffer(std::move(Other.FBuffer))
    , FWindow(std::exchange(Other.FWindow, {}))
    , FLongLine(std::move(Other.FLongLine))
    , FSkipLineFeed(Other.FSkipLineFeed)
    , FEnded(std::exchange(Other.FEnded, true))
    , FMaxBytes(Other.FMaxBytes)
    , FReadBytes(Other.FReadBytes)
{
}

TTextReader::~TTextReader() = default;

// Overwrites the buffer, so the window must be used up first. False means the end of the file, or
// a text in memory, which has nothing to refill from.
bool TTextReader::Fill()
{
    if (!FFile.IsOpen())
        return false;
    std::size_t Count = 0;
    if (auto Error = FFile.Read(FBuffer.data(), FBuffer.size(), Count))
        ThrowInOutError(Error);
    FReadBytes += Count;
    if (FReadBytes > FMaxBytes)
        throw EOutOfMemory();
    FWindow = std::string_view(FBuffer.data(), Count);
    return Count > 0;
}

bool TTextReader::AtLineStart()
{
    while (!FEnded) {
        if (FWindow.empty() && !Fill()) {
            FEnded = true;
            break;
        }
        // The chunks "a CR" and "LF b" hold two lines, not three. The window may be empty after
        // the LF, hence another round.
        if (FSkipLineFeed) {
            FSkipLineFeed = false;
            if (FWindow.front() == kLineFeed) {
                FWindow.remove_prefix(1);
                continue;
            }
        }
        // Here Ctrl-Z gives no line of its own; behind characters it ends their line, which is
        // still returned.
        if (FWindow.front() == kCtrlZ) {
            FEnded = true;
            break;
        }
        return true;
    }
    FWindow = {};
    return false;
}

void TTextReader::TakeTerminator(const char* Stop)
{
    assert(Stop >= FWindow.data() && Stop < FWindow.data() + FWindow.size());
    const char Terminator = *Stop;
    FWindow.remove_prefix(static_cast<std::size_t>(Stop - FWindow.data()) + 1);
    if (Terminator == kCtrlZ) {
        FEnded = true;
        FWindow = {};
    } else if (Terminator == kCarriageReturn) {
        // The next chunk is not fetched to look for the LF, since the line just found still points
        // into the buffer.
        if (FWindow.empty())
            FSkipLineFeed = true;
        else if (FWindow.front() == kLineFeed)
            FWindow.remove_prefix(1);
    }
}

bool TTextReader::ReadLine(std::string_view& Line, std::size_t MaxChars)
{
    Line = {};
    if (!AtLineStart())
        return false;
    const char* Begin = FWindow.data();
    const char* End = Begin + FWindow.size();
    const char* Stop = FindStopByte(Begin, End);
    // Measured before the cut to MaxChars, so skipped characters count too.
    if (static_cast<std::size_t>(Stop - Begin) > kMaxTextLineBytes)
        ThrowLineTooLong();
    if (Stop != End) {
        Line = std::string_view(Begin, std::min(static_cast<std::size_t>(Stop - Begin), MaxChars));
        TakeTerminator(Stop);
        return true;
    }
    if (!FFile.IsOpen()) {
        // A text in memory ends with its window, so its last line needs no copy.
        Line = std::string_view(Begin, std::min(FWindow.size(), MaxChars));
        FWindow = {};
        return true;
    }
    return ReadSpanningLine(Line, MaxChars);
}

bool TTextReader::ReadSpanningLine(std::string_view& Line, std::size_t MaxChars)
{
    // The window holds the start of a line but not its end: the taken characters are collected
    // across chunks, the rest of the line is passed over.
    FLongLine.clear();
    std::size_t Passed = 0;
    for (;;) {
        const char* Begin = FWindow.data();
        const char* Stop = FindStopByte(Begin, Begin + FWindow.size());
        const auto Length = static_cast<std::size_t>(Stop - Begin);
        Passed += Length;
        if (Passed > kMaxTextLineBytes)
            ThrowLineTooLong();
        // With MaxChars 800 and 790 characters held, a piece of 50 adds 10 and later pieces add
        // none; the size never passes MaxChars, so the subtraction cannot wrap.
        FLongLine.append(Begin, std::min(Length, MaxChars - FLongLine.size()));
        // A shorter length means a stop byte was found; an equal one means that the window ran
        // out.
        if (Length < FWindow.size()) {
            TakeTerminator(Stop);
            break;
        }
        FWindow = {};
        // A last line without a line end is still returned; the next call reports the end.
        if (!Fill()) {
            FEnded = true;
            break;
        }
    }
    Line = FLongLine;
    return true;
}

void TTextReader::Close()
{
    FEnded = true;
    FWindow = {};
    if (!FFile.IsOpen())
        return;
    if (auto Error = FFile.Close())
        ThrowInOutError(Error);
}

TTextWriter::TTextWriter(const std::string& FileName, TSaveMode SaveMode, TLineEnd Ending)
    : FMode(SaveMode)
    , FLineEnd(LineEndText(Ending))
{
    if (auto Error = FFile.Open(FileName, FMode))
        ThrowSaveError(Error, FMode);
    // Before a write fewer than kTextChunkSize bytes are pending, so a line of up to
    // kMaxLineLength with its CR LF fits without reallocation.
    FPending.reserve(kTextChunkSize + kMaxLineLength + 2);
}

TTextWriter::~TTextWriter() = default;

TTextBuilder::TTextBuilder(TLineEnd LineEnd)
    : FLineEnd(LineEndText(LineEnd))
{
}

void TTextBuilder::WriteLine(std::string_view Line) { FText.append(Line).append(FLineEnd); }

void TTextWriter::WriteLine(std::string_view Line)
{
    assert(!FClosed);
    FPending.append(Line);
    FPending.append(FLineEnd);
    if (FPending.size() >= kTextChunkSize)
        Flush();
}

void TTextWriter::Flush()
{
    const auto Error = FFile.Write(FPending.data(), FPending.size());
    FPending.clear();
    if (Error)
        ThrowSaveError(Error, FMode);
}

void TTextWriter::Close()
{
    if (FClosed)
        return;
    Flush();
    if (auto Error = FFile.Commit())
        ThrowSaveError(Error, FMode);
    // Set only after a successful commit; from then on another Close does nothing.
    FClosed = true;
}

}
