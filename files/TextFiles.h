#pragma once

#include "files/Files.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The longest line the platform's line routines take by default (an 801-byte buffer).
inline constexpr std::size_t kMaxLineLength = 800;

// Text files are read and written in chunks of this many bytes.
inline constexpr std::size_t kTextChunkSize = 128 * 1024;

// No text has lines this long: a file that goes on without a line end for so many bytes (a
// large sparse file, say) ends the reading with an error instead of being passed over to its
// end, which could take minutes.
inline constexpr std::size_t kMaxTextLineBytes = 16 * 1024 * 1024;

// Where lines come from: CR LF, a lone CR and a lone LF each end a line, and Ctrl-Z ends the text.
class TLineSource {
public:
    virtual ~TLineSource() = default;

    // Reads the next line into Line (valid until the next call): at most MaxChars characters are
    // taken and the rest of that line is skipped. Once the text has ended it gives an empty line
    // and returns false; a read error throws EInOutError, and so does a line of more than
    // kMaxTextLineBytes bytes ("Read beyond end of file", as for a text without its lines).
    virtual bool ReadLine(std::string_view& Line, std::size_t MaxChars = kMaxLineLength) = 0;
};

// How written lines end: CR LF, the platform's own, or LF alone, as text files elsewhere on the
// system end theirs.
enum class TLineEnd { CrLf, Lf };

// Where lines go: each line is written followed by its line end.
class TLineSink {
public:
    virtual ~TLineSink() = default;

    // Writes Line and the line end; throws EInOutError when the write fails.
    virtual void WriteLine(std::string_view Line) = 0;
};

// A text file opened for reading, or a text held in memory, read line by line.
class TTextReader final : public TLineSource {
public:
    // Opens FileName for reading, never blocking; throws EInOutError ("File not found",
    // "File access denied" also for anything that is not a regular file: a directory, a FIFO,
    // a device).
    explicit TTextReader(const std::string& FileName);
    // Reads Text, which must outlive the reader, as if it were a file.
    static TTextReader FromMemory(std::string_view Text);
    // Reads the open File on from where it stands, as if Head, the bytes read of it already,
    // came first. A file (a stream that never ends) of more than MaxBytes is refused with
    // EOutOfMemory once it has given that many, as a file read whole would be.
    static TTextReader FromFile(
        TInputFile File, std::span<const std::uint8_t> Head, std::uint64_t MaxBytes);

    TTextReader(TTextReader&&) noexcept;
    TTextReader& operator=(TTextReader&&) = delete;
    // Closes the file if Close was not called; errors are ignored here.
    ~TTextReader() override;

    bool ReadLine(std::string_view& Line, std::size_t MaxChars = kMaxLineLength) override;

    // Closes the file; throws EInOutError when closing fails.
    void Close();

private:
    TTextReader() = default;
    bool Fill();
    bool AtLineStart();
    void TakeTerminator(const char* Stop);
    bool ReadSpanningLine(std::string_view& Line, std::size_t MaxChars);

    TInputFile FFile;
    // The bytes read from the file (unused for a text in memory).
    std::vector<char> FBuffer;
    // The bytes not yet consumed: a part of Buffer, or of the text in memory.
    std::string_view FWindow;
    // Holds a line that spans two chunks of the file.
    std::string FLongLine;
    // A line ended at a CR that was the last byte of a chunk; an LF behind it belongs to it.
    bool FSkipLineFeed = false;
    bool FEnded = false;
    // What the file may give, and what it has given.
    std::uint64_t FMaxBytes = std::uint64_t(-1);
    std::uint64_t FReadBytes = 0;
};

// The lines of a text file collected in memory, each ended as TTextWriter ends it, for a text
// that goes elsewhere than into a file of its own.
class TTextBuilder final : public TLineSink {
public:
    // Collects lines that end with LineEnd.
    explicit TTextBuilder(TLineEnd LineEnd = TLineEnd::CrLf);

    // Appends Line and its line end; throws only std::bad_alloc.
    void WriteLine(std::string_view Line) override;

    // Everything written so far; throws nothing.
    const std::string& Text() const { return FText; }

private:
    std::string_view FLineEnd;
    std::string FText;
};

// A text file written as a whole: the lines go to a temporary file beside the target, and
// only Close puts it in place (see TSaveFile), so a failed save leaves the target as it was.
class TTextWriter final : public TLineSink {
public:
    // Starts the file, whose lines end with LineEnd; throws EInOutError ("Invalid filename",
    // "File access denied", ...) when it cannot be created, EFileExists when Mode is CreateOnly
    // and the file exists, EUnsafeReplace when Mode is ReplaceWhole and the file cannot be
    // replaced whole.
    explicit TTextWriter(const std::string& FileName, TSaveMode Mode = TSaveMode::Replace,
        TLineEnd LineEnd = TLineEnd::CrLf);
    TTextWriter(const TTextWriter&) = delete;
    TTextWriter& operator=(const TTextWriter&) = delete;
    // Without a successful Close the save is dropped: the temporary file is removed and the
    // target is left exactly as it was.
    ~TTextWriter() override;

    // Writes Line and the line end; throws EInOutError ("Disk full", ...).
    void WriteLine(std::string_view Line) override;

    // Writes what is left, flushes, closes and puts the file in place under its name; throws
    // EInOutError ("Disk full", ...) and EFileExists like the constructor, and then the
    // target is as it was.
    void Close();

private:
    void Flush();

    TSaveFile FFile;
    TSaveMode FMode;
    std::string_view FLineEnd;
    bool FClosed = false;
    // Lines written but not yet passed to the file.
    std::string FPending;
};

}
