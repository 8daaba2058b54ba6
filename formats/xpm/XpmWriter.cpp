#include "formats/xpm/XpmWriter.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstring>
#include <string>

namespace xpm {

namespace {

// The colours the table holds before its first growth.
constexpr std::size_t kInitialColors = 256;

// Room for the longest line the platform's line routines take, and its terminator.
constexpr std::size_t kLineBufferSize = platform::kMaxLineLength + 1;
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
// A colour line before its key and its components are put in.
constexpr std::string_view kColorLineTemplate = "\"      c #000000\",";
constexpr std::size_t kKeyPosition = 1;
// The quote and the six places a key may take, then "c".
constexpr std::size_t kVisualPosition = 7;
constexpr std::size_t kRedPosition = 10;
static_assert(kColorLineTemplate.size() == 18);

void AppendNumber(std::string& Line, int Value)
{
    std::array<char, 12> Digits;
    auto Result = std::to_chars(Digits.data(), Digits.data() + Digits.size(), Value);
    Line.append(Digits.data(), Result.ptr);
}

void PutHexByte(char* Out, std::uint8_t Value)
{
    Out[0] = kHexDigits[(Value >> 4) & 0xF];
    Out[1] = kHexDigits[Value & 0xF];
}

// Copies the key of every index in Indices; a fixed key width lets each copy be one move.
template <std::size_t Chars>
char* PutKeys(char* Out, const std::uint16_t* Indices, std::size_t Count, const char* Keys)
{
    for (std::size_t Pixel = 0; Pixel < Count; ++Pixel, Out += Chars)
        std::memcpy(Out, Keys + std::size_t(Indices[Pixel]) * Chars, Chars);
    return Out;
}

}

bool TXpmExport::Scan(const formats::TImage& Picture, const TRowDoneStep& RowDone, TExportArea Area,
    const TXpmLayout& Layout)
{
    assert(Area.Width >= 0 && Area.Height >= 0);
    FComplete = false;
    FLayout = Layout;
    FW = std::min(Picture.Width(), Area.Width);
    FH = std::min(Picture.Height(), Area.Height);
    assert(FW >= 0 && FH >= 0);
    const std::size_t PixelCount = std::size_t(FW) * FH;
    // Most pictures have few colours: the table starts small and grows as colours appear.
    FColorTable.Clear(std::min<std::size_t>(PixelCount, kInitialColors));
    FIndexBuffer.resize(PixelCount);
    const bool WithNone = Layout.TransparentAsNone && Picture.HasAlpha();
    // Opaque pixels keep only their RGB colour, however opaque they are.
    auto EntryOf = [WithNone](std::uint32_t Pixel) {
        return static_cast<platform::TColor>(WithNone && platform::IsTransparent(Pixel)
                ? static_cast<std::uint32_t>(kNoneEntry)
                : Pixel & platform::kRgbBits);
    };
    std::uint16_t* Out = FIndexBuffer.data();
    for (int Y = 0; Y < FH; ++Y) {
        // The row as the canvas gives it, read once per pixel without a bounds check.
        const std::uint32_t* Row = Picture.ScanLine(Y);
        std::uint32_t Previous = 0;
        std::uint16_t Index = 0;
        for (int X = 0; X < FW; ++X) {
            // Runs of one pixel value are common, and their pixels need no search.
            if (X == 0 || Row[X] != Previous) {
                Index = FColorTable.IndexOrAdd(EntryOf(Row[X]));
                Previous = Row[X];
            }
            *Out++ = Index;
        }
        if (RowDone && RowDone(Y, FH))
            return false;
    }
    FComplete = true;
    return true;
}

std::string CIdentifier(std::string_view Name)
{
    std::string Result;
    Result.reserve(Name.size() + 1);
    if (Name.empty() || (Name.front() >= '0' && Name.front() <= '9'))
        Result.push_back('_');
    bool InCharacter = false;
    for (const char C : Name) {
        const auto Byte = static_cast<unsigned char>(C);
        const bool Continuation = (Byte & 0xC0) == 0x80;
        if (Continuation && InCharacter)
            continue;
        InCharacter = Byte >= 0xC0;
        const bool Allowed = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z')
            || (C >= '0' && C <= '9') || C == '_';
        Result.push_back(Allowed ? C : '_');
    }
    return Result;
}

std::string DeclarationName(std::string_view FileName, std::string_view Separators)
{
    const std::size_t Separator = FileName.find_last_of(Separators);
    const std::string_view Name
        = Separator == std::string_view::npos ? FileName : FileName.substr(Separator + 1);
    return CIdentifier(Name.substr(0, Name.find('.')));
}

void TXpmExport::Write(std::string_view FileName, platform::TLineSink& Sink) const
{
    WriteNamed(DeclarationName(FileName, kWindowSeparators), Sink);
}

void TXpmExport::WriteNamed(std::string_view Name, platform::TLineSink& Sink) const
{
    assert(FComplete);
    const std::size_t ColorCount = FColorTable.Count();
    const std::int16_t Chars = std::max(CharsPerPixel(ColorCount), FLayout.MinCharsPerPixel);
    std::string Line;
    Line.reserve(kLineBufferSize);

    Sink.WriteLine("/* XPM */");

    Line.assign("static char *").append(Name).append("_xpm[]={");
    Sink.WriteLine(Line);

    Line.assign(1, '"');
    AppendNumber(Line, FW);
    Line.push_back(' ');
    AppendNumber(Line, FH);
    Line.push_back(' ');
    AppendNumber(Line, static_cast<int>(ColorCount));
    Line.push_back(' ');
    AppendNumber(Line, Chars);
    Line.append("\",");
    Sink.WriteLine(Line);

    // Every key is worked out once here; the rows then copy them.
    std::vector<char> Keys(ColorCount * Chars);
    std::array<char, kColorLineTemplate.size()> ColorLine;
    std::copy(kColorLineTemplate.begin(), kColorLineTemplate.end(), ColorLine.begin());
    for (std::size_t Index = 0; Index < ColorCount; ++Index) {
        char* Key = Keys.data() + Index * Chars;
        WriteKey(static_cast<std::int16_t>(Index), Chars, Key);
        if (FColorTable.Items(Index) == kNoneEntry) {
            // The colour line's layout, with the colour name in place of the digits.
            Line.assign(kColorLineTemplate.substr(0, kVisualPosition))
                .replace(kKeyPosition, Chars, Key, Chars)
                .append("c None\",");
            Sink.WriteLine(Line);
            continue;
        }
        std::copy(Key, Key + Chars, ColorLine.begin() + kKeyPosition);
        // The colour's bits 24-31 are dropped: only red, green and blue are written.
        const auto Color = static_cast<std::uint32_t>(FColorTable.Items(Index));
        PutHexByte(ColorLine.data() + kRedPosition, platform::RedOf(Color));
        PutHexByte(ColorLine.data() + kRedPosition + 2, platform::GreenOf(Color));
        PutHexByte(ColorLine.data() + kRedPosition + 4, platform::BlueOf(Color));
        Sink.WriteLine(std::string_view(ColorLine.data(), ColorLine.size()));
    }

    // Rows of a wide area may pass the 800 characters the window's area never reaches; the
    // reader takes rows whole as long as their header allows.
    const std::size_t RowLength = 1 + std::size_t(FW) * Chars + 3;
    for (int Y = 0; Y < FH; ++Y) {
        Line.resize(RowLength);
        char* Out = Line.data();
        *Out++ = '"';
        const std::uint16_t* Indices = FIndexBuffer.data() + std::size_t(Y) * FW;
        switch (Chars) {
        case 0:
            break;
        case 1:
            Out = PutKeys<1>(Out, Indices, FW, Keys.data());
            break;
        case 2:
            Out = PutKeys<2>(Out, Indices, FW, Keys.data());
            break;
        default:
            assert(Chars == 3);
            Out = PutKeys<3>(Out, Indices, FW, Keys.data());
            break;
        }
        *Out++ = '"';
        if (Y < FH - 1) {
            *Out++ = ',';
        } else {
            *Out++ = '}';
            *Out++ = ';';
        }
        Line.resize(Out - Line.data());
        Sink.WriteLine(Line);
    }
}

}
