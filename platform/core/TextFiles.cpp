#include "platform/core/TextFiles.h"

#include "platform/core/Exceptions.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
    return (Difference - kOnes) & ~Difference & kHighBits;
}

// The first CR, LF or Ctrl-Z in [Begin, End), or End. Lines are searched eight bytes at a time
// because this scan is the whole cost of reading a file.
const char* FindStopByte(const char* Begin, const char* End)
{
    const char* Position = Begin;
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

[[noreturn]] void ThrowInOutError(int Errno, TFileOperation Operation)
{
    throw EInOutError(InOutErrorFromErrno(Errno, Operation));
}

}

TTextReader::TTextReader(const std::string& FileName)
{
    Handle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (Handle < 0)
        ThrowInOutError(errno, TFileOperation::Open);
    // A directory opens on Linux and fails only at the first read; it is refused here instead.
    struct stat Status;
    int Error = 0;
    if (::fstat(Handle, &Status) != 0)
        Error = errno;
    else if (S_ISDIR(Status.st_mode))
        Error = EISDIR;
    if (Error != 0) {
        ::close(Handle);
        Handle = -1;
        ThrowInOutError(Error, TFileOperation::Open);
    }
    Buffer.resize(kTextChunkSize);
}

TTextReader TTextReader::FromMemory(std::string_view Text)
{
    TTextReader Reader;
    Reader.Window = Text;
    return Reader;
}

TTextReader::TTextReader(TTextReader&& Other) noexcept
    : Handle(std::exchange(Other.Handle, -1))
    , Buffer(std::move(Other.Buffer))
    , Window(std::exchange(Other.Window, {}))
    , LongLine(std::move(Other.LongLine))
    , SkipLineFeed(Other.SkipLineFeed)
    , Ended(std::exchange(Other.Ended, true))
{
}

TTextReader::~TTextReader()
{
    if (Handle >= 0)
        ::close(Handle);
}

bool TTextReader::Fill()
{
    if (Handle < 0)
        return false;
    for (;;) {
        const ssize_t Count = ::read(Handle, Buffer.data(), Buffer.size());
        if (Count > 0) {
            Window = std::string_view(Buffer.data(), static_cast<std::size_t>(Count));
            return true;
        }
        if (Count == 0)
            return false;
        if (errno != EINTR)
            ThrowInOutError(errno, TFileOperation::Read);
    }
}

bool TTextReader::AtLineStart()
{
    while (!Ended) {
        if (Window.empty() && !Fill()) {
            Ended = true;
            break;
        }
        if (SkipLineFeed) {
            SkipLineFeed = false;
            if (Window.front() == kLineFeed) {
                Window.remove_prefix(1);
                continue;
            }
        }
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
    if (Stop != End) {
        Line = std::string_view(Begin, std::min(static_cast<std::size_t>(Stop - Begin), MaxChars));
        TakeTerminator(Stop);
        return true;
    }
    if (Handle < 0) {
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
    for (;;) {
        const char* Begin = Window.data();
        const char* Stop = FindStopByte(Begin, Begin + Window.size());
        const auto Length = static_cast<std::size_t>(Stop - Begin);
        LongLine.append(Begin, std::min(Length, MaxChars - LongLine.size()));
        if (Length < Window.size()) {
            TakeTerminator(Stop);
            break;
        }
        Window = {};
        if (!Fill()) {
            Ended = true;
            break;
        }
    }
    Line = LongLine;
    return true;
}

bool TTextReader::Eof() { return !AtLineStart(); }

void TTextReader::Close()
{
    Ended = true;
    Window = {};
    if (Handle < 0)
        return;
    const int Closing = std::exchange(Handle, -1);
    if (::close(Closing) != 0 && errno != EINTR)
        ThrowInOutError(errno, TFileOperation::Close);
}

TTextWriter::TTextWriter(const std::string& FileName)
{
    Handle = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (Handle < 0)
        ThrowInOutError(errno, TFileOperation::Create);
    Pending.reserve(kTextChunkSize + kMaxLineLength + 2);
}

TTextWriter::~TTextWriter()
{
    if (Handle >= 0) {
        WritePending();
        ::close(Handle);
    }
}

void TTextWriter::WriteLine(std::string_view Line)
{
    assert(Handle >= 0);
    Pending.append(Line);
    Pending.append("\r\n");
    if (Pending.size() >= kTextChunkSize)
        Flush();
}

int TTextWriter::WritePending() noexcept
{
    // A short write is continued: the next attempt reports why the rest could not be written.
    std::size_t Done = 0;
    int Error = 0;
    while (Done < Pending.size()) {
        const ssize_t Count = ::write(Handle, Pending.data() + Done, Pending.size() - Done);
        if (Count > 0) {
            Done += static_cast<std::size_t>(Count);
        } else if (Count == 0) {
            Error = ENOSPC;
            break;
        } else if (errno != EINTR) {
            Error = errno;
            break;
        }
    }
    // What could not be written is dropped, so that a later flush does not repeat the failure.
    Pending.clear();
    return Error;
}

void TTextWriter::Flush()
{
    if (const int Error = WritePending(); Error != 0)
        ThrowInOutError(Error, TFileOperation::Write);
}

void TTextWriter::Close()
{
    if (Handle < 0)
        return;
    Flush();
    const int Closing = std::exchange(Handle, -1);
    if (::close(Closing) != 0 && errno != EINTR)
        ThrowInOutError(errno, TFileOperation::Close);
}

void TStringLineSink::WriteLine(std::string_view Line)
{
    Text.append(Line);
    Text.append("\r\n");
}

}
