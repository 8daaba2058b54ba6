#include "base/Exceptions.h"
#include "files/TextFiles.h"
#include "formats/xpm/XpmReader.h"
#include "formats/xpm/XpmWriter.h"
#include "platform/core/Graphics.h"
#include "tests/support/MemorySink.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unistd.h>
#include <vector>

// The input is an XPM text followed by kControlSize bytes that steer the run:
//   0      where the text is read from, modulo 3: 0 memory, 1 a file, 2 a file in which a line
//          runs through a whole chunk (the long line is also what memory reads); the byte
//          divided by 3 and then odd reads under the converter's rules, else the window's
//   1-2    the offset in the text at which the file's first chunk ends, modulo the text's
//          length + 1 (little-endian)
//   3-4    the row after which Cancel is taken; a row beyond the last means never (little-endian)
//   5      the character the long line is made of (a line end stands for another character)
//   6-21   four colours (little-endian) that answer the colour questions in turn; see AnswerOf
// A shorter input is all text, read from memory, never cancelled.
//
// Properties checked: a file and memory read to the same result; rows are reported in order
// and the unread rows stay white; only the converter's rules give alpha; and a picture read,
// written by the XPM writer in the layout of its rules, reads back to the same picture within
// the exported area. Under the converter's rules the picture is written by the converter's
// export with the details read (hotspot, visuals, extensions), which must read back the same.

namespace {

using platform::TColor;

constexpr std::size_t kControlSize = 22;
constexpr std::size_t kAnswerCount = 4;
constexpr std::uint32_t kWhitePixel = 0xFFFFFF;

void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}

// Distinct, recognisable values for the system colours the program uses; every other system
// colour is unknown, so it resolves to black.
std::int32_t ResolveSystemColor(int Index)
{
    switch (Index) {
    case platform::SystemColorIndex(platform::clWindow):
        return 0xF0E0D0;
    case platform::SystemColorIndex(platform::clWindowText):
        return 0x010203;
    case platform::SystemColorIndex(platform::clBtnFace):
        return 0xC0C0C0;
    default:
        return -1;
    }
}

// A colour answer made of four input bytes: one of the system colours the program uses, any
// system colour (mostly unknown ones), or an RGB colour whose bits 24-30 must be dropped,
// opaque or transparent.
xpm::TColorAnswer AnswerOf(std::uint32_t Bytes)
{
    constexpr std::array<TColor, 3> kKnown
        = { platform::clWindow, platform::clWindowText, platform::clBtnFace };
    switch (Bytes >> 30) {
    case 0:
        return kKnown[(Bytes & 0xFF) % kKnown.size()];
    case 1:
        return -static_cast<TColor>(Bytes & 0xFFFF) - 1;
    default:
        return { static_cast<TColor>(Bytes & 0x7FFFFFFF), Bytes >> 30 == 3 };
    }
}

struct TControl {
    enum class TSource { Memory, File, FileWithLongLine };
    TSource Source = TSource::Memory;
    std::size_t ChunkEnd = 0;
    int CancelRow = -1;
    char LongLineChar = 'a';
    xpm::TXpmRules Rules = xpm::TXpmRules::Window;
    std::array<xpm::TColorAnswer, kAnswerCount> Answers { 0, 0, 0, 0 };
};

std::uint32_t LittleEndian(const std::uint8_t* Bytes, std::size_t Count)
{
    std::uint32_t Value = 0;
    for (std::size_t Index = Count; Index-- > 0;)
        Value = Value << 8 | Bytes[Index];
    return Value;
}

TControl ControlOf(const std::uint8_t* Bytes, std::size_t TextSize)
{
    TControl Control;
    Control.Source = static_cast<TControl::TSource>(Bytes[0] % 3);
    Control.Rules = Bytes[0] / 3 % 2 == 1 ? xpm::TXpmRules::Converter : xpm::TXpmRules::Window;
    // The file's first chunk holds some padding and then this much of the text.
    const std::size_t Limit = std::min(TextSize, platform::kTextChunkSize - 1);
    Control.ChunkEnd = LittleEndian(Bytes + 1, 2) % (Limit + 1);
    Control.CancelRow = static_cast<int>(LittleEndian(Bytes + 3, 2));
    // A line end would make many short lines instead of one long one.
    const char LongLineChar = static_cast<char>(Bytes[5]);
    const bool EndsLine = LongLineChar == '\r' || LongLineChar == '\n' || LongLineChar == '\x1A';
    Control.LongLineChar = EndsLine ? static_cast<char>(LongLineChar ^ 0x40) : LongLineChar;
    for (std::size_t Index = 0; Index < kAnswerCount; ++Index)
        Control.Answers[Index] = AnswerOf(LittleEndian(Bytes + 6 + 4 * Index, 4));
    return Control;
}

// A file that lives as long as the process, rewritten for every input.
class TScratchFile {
public:
    TScratchFile()
    {
        FPath = (std::filesystem::temp_directory_path() / "xpm_fuzzer.XXXXXX").string();
        FHandle = ::mkstemp(FPath.data());
        Check(FHandle >= 0);
    }
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;
    ~TScratchFile()
    {
        ::close(FHandle);
        ::unlink(FPath.c_str());
    }

    const std::string& Path() const { return FPath; }

    void Write(std::string_view Bytes)
    {
        Check(::ftruncate(FHandle, 0) == 0);
        std::size_t Done = 0;
        while (Done < Bytes.size()) {
            const ssize_t Count = ::pwrite(
                FHandle, Bytes.data() + Done, Bytes.size() - Done, static_cast<off_t>(Done));
            Check(Count > 0);
            Done += static_cast<std::size_t>(Count);
        }
    }

private:
    std::string FPath;
    int FHandle = -1;
};

TScratchFile& ScratchFile()
{
    static TScratchFile File;
    return File;
}

std::size_t RowBytes(int Width) { return std::size_t(Width) * sizeof(std::uint32_t); }

// What one read gave.
struct TOutcome {
    // The error's class and message; empty when the text was read.
    std::string Error;
    std::vector<std::string> Questions;
    int RowsDone = 0;
    int RowCount = -1;
    bool Cancelled = false;
    platform::TBitmap Picture;
    xpm::TXpmDetails Details;
};

// A symbol that the seeds use, so that the symbols' path is taken.
std::vector<std::pair<std::string, xpm::TColorAnswer>> SymbolsOf(const TControl& Control)
{
    return { { "background", Control.Answers[0] } };
}

void Read(platform::TLineSource& Source, const TControl& Control, TOutcome& Outcome)
{
    auto AskColor = [&](const xpm::TColorRequest& Request) -> std::optional<xpm::TColorAnswer> {
        Outcome.Questions.push_back(Request.Question);
        return Control.Answers[(Outcome.Questions.size() - 1) % kAnswerCount];
    };
    auto RowDone = [&](int Row, int RowCount) {
        // Every row is reported once, in order, with the same count, and none after a cancel.
        Check(!Outcome.Cancelled && Row == Outcome.RowsDone && Row < RowCount);
        Check(Outcome.RowCount < 0 || Outcome.RowCount == RowCount);
        Outcome.RowCount = RowCount;
        ++Outcome.RowsDone;
        Outcome.Cancelled = Row == Control.CancelRow;
        return Outcome.Cancelled;
    };
    xpm::TXpmReadOptions Options;
    Options.Rules = Control.Rules;
    Options.Details = &Outcome.Details;
    Options.Symbols = SymbolsOf(Control);
    try {
        xpm::ReadXpm(Source, Outcome.Picture, AskColor, RowDone, Options);
    } catch (const platform::Exception& Error) {
        Outcome.Error = std::string(typeid(Error).name()) + ": " + Error.what();
        return;
    }
    const platform::TBitmap& Picture = Outcome.Picture;
    Check(!Picture.HasAlpha() || Control.Rules == xpm::TXpmRules::Converter);
    if (Picture.Width() == 0 || Picture.Height() == 0) {
        Check(Picture.Width() == 0 && Picture.Height() == 0);
        return;
    }
    Check(Outcome.RowCount == Picture.Height());
    Check(Outcome.Cancelled || Outcome.RowsDone == Picture.Height());
    // Rows are compared whole: a cancel makes pictures of millions of pixels cheaply.
    const std::vector<std::uint32_t> WhiteRow(
        Picture.Width(), kWhitePixel | (Picture.HasAlpha() ? platform::kAlphaBits : 0));
    for (int Y = Outcome.RowsDone; Y < Picture.Height(); ++Y)
        Check(std::memcmp(Picture.ScanLine(Y), WhiteRow.data(), RowBytes(Picture.Width())) == 0);
}

bool SamePixels(const platform::TBitmap& A, const platform::TBitmap& B, int Width, int Height)
{
    for (int Y = 0; Y < Height; ++Y)
        if (std::memcmp(A.ScanLine(Y), B.ScanLine(Y), RowBytes(Width)) != 0)
            return false;
    return true;
}

void CheckSameOutcome(const TOutcome& A, const TOutcome& B)
{
    Check(A.Error == B.Error && A.Questions == B.Questions && A.RowsDone == B.RowsDone);
    Check(A.Picture.Width() == B.Picture.Width() && A.Picture.Height() == B.Picture.Height());
    Check(A.Details == B.Details);
    Check(SamePixels(A.Picture, B.Picture, A.Picture.Width(), A.Picture.Height()));
}

// The same picture as it is shown: the same colour where a pixel is opaque, and transparent
// pixels in the same places, whatever lies beneath them.
bool SameShownPixels(const platform::TBitmap& A, const platform::TBitmap& B, int Width, int Height)
{
    auto Shown = [](const platform::TBitmap& Picture, int X, int Y) -> std::uint32_t {
        const std::uint32_t Pixel = Picture.ScanLine(Y)[X];
        if (Picture.HasAlpha() && platform::IsTransparent(Pixel))
            return 0;
        return (Pixel & platform::kRgbBits) | platform::kAlphaBits;
    };
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            if (Shown(A, X, Y) != Shown(B, X, Y))
                return false;
    return true;
}

template <typename TExport>
void CheckRoundTrip(
    const platform::TBitmap& Picture, const TControl& Control, const xpm::TXpmDetails* Details)
{
    const xpm::TXpmRules Rules = Control.Rules;
    const xpm::TXpmLayout& Layout
        = Rules == xpm::TXpmRules::Converter ? xpm::kPortableLayout : xpm::kWindowLayout;
    const xpm::TExportArea Area
        = Rules == xpm::TXpmRules::Converter ? xpm::kWholePicture : xpm::TExportArea {};
    TExport Export;
    try {
        Check(Export.Scan(Picture, {}, Area, Layout));
    } catch (const platform::EListError&) {
        // More colours than the writer's table holds: there is nothing to write.
        return;
    }
    support::TMemorySink Sink;
    Export.WriteNamed("fuzz", Sink, Details);
    auto Source = platform::TTextReader::FromMemory(Sink.Text);
    platform::TBitmap Copy;
    xpm::TXpmDetails CopyDetails;
    xpm::TXpmReadOptions Options;
    Options.Rules = Rules;
    Options.Details = &CopyDetails;
    Options.Symbols = SymbolsOf(Control);
    // Symbols and names kept from the file are answered as the first reading answered them;
    // the writer's own colours are "#" digits or "None".
    std::size_t Asked = 0;
    try {
        xpm::ReadXpm(
            Source, Copy,
            [&](const xpm::TColorRequest& Request) -> std::optional<xpm::TColorAnswer> {
                if (!Details)
                    Check(Picture.HasAlpha() && Request.ColorText == " none\",");
                ++Asked;
                return xpm::TColorAnswer(platform::clWhite, true);
            },
            [](int, int) { return false; }, Options);
    } catch (const platform::Exception&) {
        // A kept line whose symbol has no colour of its own fails without the first reading's
        // symbols, as it did with none.
        Check(Details != nullptr);
        return;
    }
    const int Width = std::min<int>(Picture.Width(), Area.Width);
    const int Height = std::min<int>(Picture.Height(), Area.Height);
    Check(Copy.Width() == Width && Copy.Height() == Height);
    if (!Details || Asked == 0)
        Check(SameShownPixels(Picture, Copy, Width, Height));
    if (Details) {
        Check(CopyDetails.Hotspot == Details->Hotspot);
        Check(CopyDetails.Extensions == Details->Extensions);
        Check(CopyDetails.Colors.size() >= Details->Colors.size());
    }
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    platform::SetSystemColorResolver(ResolveSystemColor);
    ScratchFile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    TControl Control;
    std::string Text(reinterpret_cast<const char*>(Data), Size);
    if (Size >= kControlSize) {
        Text.resize(Size - kControlSize);
        Control = ControlOf(Data + Size - kControlSize, Text.size());
    }
    if (Control.Source == TControl::TSource::FileWithLongLine)
        Text.insert(Control.ChunkEnd, platform::kTextChunkSize, Control.LongLineChar);

    TOutcome FromMemory;
    auto Memory = platform::TTextReader::FromMemory(Text);
    Read(Memory, Control, FromMemory);

    if (Control.Source != TControl::TSource::Memory) {
        // A line of padding, passed over as it does not begin with a quote, puts the end of the
        // file's first chunk at the chosen place in the text.
        const std::size_t Padding = platform::kTextChunkSize - Control.ChunkEnd;
        std::string Bytes(Padding - 1, ' ');
        Bytes.append("\n").append(Text);
        // XPM 2 is known by its first line, so there the padding is a comment behind it.
        const std::span<const std::uint8_t> Head(
            reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size());
        if (Control.Rules == xpm::TXpmRules::Converter && !xpm::HasXpmHeader(Head)
            && xpm::HasXpmHeader(Head, xpm::TXpmRules::Converter)) {
            const std::size_t FirstLineEnd = std::min(Text.find_first_of("\r\n\x1A"), Text.size());
            Bytes = Text.substr(0, FirstLineEnd) + "\n!" + std::string(Padding - 1, ' ')
                + Text.substr(FirstLineEnd);
        }
        ScratchFile().Write(Bytes);
        TOutcome FromFile;
        platform::TTextReader File(ScratchFile().Path());
        Read(File, Control, FromFile);
        CheckSameOutcome(FromMemory, FromFile);
    }

    if (FromMemory.Error.empty() && FromMemory.Picture.Width() > 0) {
        if (Control.Rules == xpm::TXpmRules::Converter)
            CheckRoundTrip<xpm::TWideXpmExport>(FromMemory.Picture, Control, &FromMemory.Details);
        else
            CheckRoundTrip<xpm::TXpmExport>(FromMemory.Picture, Control, nullptr);
    }
    return 0;
}
