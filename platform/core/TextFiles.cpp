/*
 * Reads text line by line from file chunks or memory, and writes lines through a buffer into a
 * save file. ReadLine has AtLineStart refill Window and detect the end; a line that ends inside
 * Window is returned as a view of it, while one that runs past a file chunk is gathered in
 * LongLine by ReadSpanningLine. On the writing side Pending collects lines until Flush hands them
 * to the file, and Close must follow the last line to commit them.
 */
#include "platform/core/TextFiles.h"

#include "platform/core/Exceptions.h"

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

constexpr bool IsStopByte(char C) { return C == kCarriageReturn || C == kLineFeed || C == kCtrlZ; }

// The high bit of every byte of Word that equals Byte; only the lowest set bit is exact, which
// is all the search needs.
constexpr std::uint64_t BytesEqual(std::uint64_t Word, char Byte)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    const std::uint64_t Difference = Word ^ (kOnes * static_cast<unsigned char>(Byte));
    // A matching byte is zero in Difference, so subtracting 1 borrows and sets its high bit;
    // ~Difference drops bytes whose high bit was set before. The borrow can also mark a 0x01 byte
    // just above a match, hence only the lowest mark counts.
    return (Difference - kOnes) & ~Difference & kHighBits;
}

// The first CR, LF or Ctrl-Z in [Begin, End), or End. Lines are searched eight bytes at a time
// because this scan is the whole cost of reading a file.
const char* FindStopByte(const char* Begin, const char* End)
{
    const char* Position = Begin;
    // Only in little-endian order is the lowest marked byte also the first in memory; other
    // machines use the byte loop alone.
    if constexpr (std::endian::native == std::endian::little) {
        while (End - Position >= 8) {
            std::uint64_t Word;
            std::memcpy(&Word, Position, sizeof Word);
            const std::uint64_t Found = BytesEqual(Word, kCarriageReturn)
                | BytesEqual(Word, kLineFeed) | BytesEqual(Word, kCtrlZ);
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
    if (Mode == TSaveMode::CreateOnly && Error.Errno == EEXIST)
        throw EFileExists();
    ThrowInOutError(Error);
}

// The error of a line that never ends.
[[noreturn]] void ThrowLineTooLong() { throw EInOutError(EInOutError::kReadBeyondEndOfFile); }

}

TTextReader::TTextReader(const std::string& FileName)
{
    if (auto Error = File.Open(FileName))
        ThrowInOutError(Error);
    Buffer.resize(kTextChunkSize);
}

TTextReader TTextReader::FromMemory(std::string_view Text)
{
    TTextReader Reader;
    Reader.Window = Text;
    return Reader;
}

TTextReader::TTextReader(TTextReader&& Other) noexcept
    : File(std::move(Other.File))
    , Buffer(std::move(Other.Buffer))
    , Window(std::exchange(Other.Window, {}))
    , LongLine(std::move(Other.LongLine))
    , SkipLineFeed(Other.SkipLineFeed)
    , Ended(std::exchange(Other.Ended, true))
{
}

TTextReader::~TTextReader() = default;

bool TTextReader::Fill()
{
    if (!File.IsOpen())
        return false;
    std::size_t Count = 0;
    if (auto Error = File.Read(Buffer.data(), Buffer.size(), Count))
        ThrowInOutError(Error);
    // The read has overwritten Buffer, so lines returned earlier as views of it are no longer
    // valid.
    Window = std::string_view(Buffer.data(), Count);
    return Count > 0;
}

bool TTextReader::AtLineStart()
{
    while (!Ended) {
        if (Window.empty() && !Fill()) {
            Ended = true;
            break;
        }
        // With "a\r" ending one chunk and "\nb" starting the next, the LF is dropped here;
        // otherwise an empty line would appear between a and b. The loop then repeats because the
        // window may now be empty.
        if (SkipLineFeed) {
            SkipLineFeed = false;
            if (Window.front() == kLineFeed) {
                Window.remove_prefix(1);
                continue;
            }
        }
        // Ctrl-Z at a line start ends the text without another line, whereas "abc" before Ctrl-Z
        // is still returned first.
        if (Window.front() == kCtrlZ) {
            Ended = true;
            break;
        }
        return true;
    }
    Window = {};
    return false;
}

void TTextReader::TakeTerminator(const char* Stop)
{
    assert(Stop >= Window.data() && Stop < Window.data() + Window.size());
    const char Terminator = *Stop;
    // Only the view shrinks; the characters stay in place, so a Line taken just before remains
    // readable.
    Window.remove_prefix(static_cast<std::size_t>(Stop - Window.data()) + 1);
    if (Terminator == kCtrlZ) {
        Ended = true;
        Window = {};
    } else if (Terminator == kCarriageReturn) {
        if (Window.empty())
            SkipLineFeed = true;
        else if (Window.front() == kLineFeed)
            Window.remove_prefix(1);
    }
}

bool TTextReader::ReadLine(std::string_view& Line, std::size_t MaxChars)
{
    Line = {};
    if (!AtLineStart())
        return false;
    const char* Begin = Window.data();
    const char* End = Begin + Window.size();
    const char* Stop = FindStopByte(Begin, End);
    if (static_cast<std::size_t>(Stop - Begin) > kMaxTextLineBytes)
        ThrowLineTooLong();
    if (Stop != End) {
        // MaxChars shortens only the result; the terminator is taken at Stop, so the next call
        // starts on the next line.
        Line = std::string_view(Begin, std::min(static_cast<std::size_t>(Stop - Begin), MaxChars));
        TakeTerminator(Stop);
        return true;
    }
    if (!File.IsOpen()) {
        // A text in memory ends with its window, so its last line needs no copy.
        Line = std::string_view(Begin, std::min(Window.size(), MaxChars));
        Window = {};
        return true;
    }
    return ReadSpanningLine(Line, MaxChars);
}

bool TTextReader::ReadSpanningLine(std::string_view& Line, std::size_t MaxChars)
{
    // The window holds the start of a line but not its end: the taken characters are collected
    // across chunks, the rest of the line is passed over.
    LongLine.clear();
    std::size_t Passed = 0;
    for (;;) {
        const char* Begin = Window.data();
        const char* Stop = FindStopByte(Begin, Begin + Window.size());
        const auto Length = static_cast<std::size_t>(Stop - Begin);
        Passed += Length;
        if (Passed > kMaxTextLineBytes)
            ThrowLineTooLong();
        // LongLine never exceeds MaxChars, so the subtraction cannot wrap: with a limit of 800 and
        // 500 characters held, a piece of 1000 adds 300 and later pieces add none.
        LongLine.append(Begin, std::min(Length, MaxChars - LongLine.size()));
        // A shorter Length means a stop byte was found; otherwise the whole window belongs to the
        // line.
        if (Length < Window.size()) {
            TakeTerminator(Stop);
            break;
        }
        Window = {};
        // A last line without a terminator is still returned; the next call then reports the end.
        if (!Fill()) {
            Ended = true;
            break;
        }
    }
    Line = LongLine;
    return true;
}

void TTextReader::Close()
{
    // Set before closing, so ReadLine returns false afterwards even if closing throws.
    Ended = true;
    Window = {};
    if (!File.IsOpen())
        return;
    if (auto Error = File.Close())
        ThrowInOutError(Error);
}

TTextWriter::TTextWriter(const std::string& FileName, TSaveMode SaveMode, TLineEnd Ending)
    : Mode(SaveMode)
    , LineEnd(Ending == TLineEnd::CrLf ? "\r\n" : "\n")
{
    if (auto Error = File.Open(FileName, Mode))
        ThrowSaveError(Error, Mode);
    // Pending is below one chunk before each append, so a line of up to kMaxLineLength plus CR LF
    // fits without reallocation.
    Pending.reserve(kTextChunkSize + kMaxLineLength + 2);
}

TTextWriter::~TTextWriter() = default;

void TTextWriter::WriteLine(std::string_view Line)
{
    assert(!Closed);
    Pending.append(Line);
    Pending.append(LineEnd);
    if (Pending.size() >= kTextChunkSize)
        Flush();
}

void TTextWriter::Flush()
{
    const auto Error = File.Write(Pending.data(), Pending.size());
    Pending.clear();
    if (Error)
        ThrowSaveError(Error, Mode);
}

void TTextWriter::Close()
{
    if (Closed)
        return;
    // If this throws, Commit is not reached and Closed stays false.
    Flush();
    if (auto Error = File.Commit())
        ThrowSaveError(Error, Mode);
    Closed = true;
}

}
