#include "formats/xpm/XpmWriter.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstring>
#include <string>
#include <unordered_map>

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
template <std::size_t Chars, typename TIndex>
char* PutKeys(char* Out, const TIndex* Indices, std::size_t Count, const char* Keys)
{
    for (std::size_t Pixel = 0; Pixel < Count; ++Pixel, Out += Chars)
        std::memcpy(Out, Keys + std::size_t(Indices[Pixel]) * Chars, Chars);
    return Out;
}

// The table entry a pixel is scanned as.
platform::TColor EntryOfPixel(std::uint32_t Pixel, bool WithNone)
{
    return static_cast<platform::TColor>(WithNone && platform::IsTransparent(Pixel)
            ? static_cast<std::uint32_t>(kNoneEntry)
            : Pixel & platform::kRgbBits);
}

// A colour line that gives each visual of Visuals, in the order s, m, g4, g, c.
void PutVisualsLine(
    std::string& Line, const char* Key, std::size_t Chars, const TXpmColorVisuals& Visuals)
{
    Line.assign(1, '"').append(Key, Chars);
    auto Put = [&Line](std::string_view Letter, const std::string& Text) {
        if (!Text.empty())
            Line.append(1, ' ').append(Letter).append(1, ' ').append(Text);
    };
    Put("s", Visuals.Symbol);
    Put("m", Visuals.Mono);
    Put("g4", Visuals.Grey4);
    Put("g", Visuals.Grey);
    Put("c", Visuals.Color);
    Line.append("\",");
}

}

template <typename TTable>
bool TBasicXpmExport<TTable>::Scan(const formats::TImage& Picture, const TRowDoneStep& RowDone,
    TExportArea Area, const TXpmLayout& Layout)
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
    FWithNone = WithNone;
    // Opaque pixels keep only their RGB colour, however opaque they are.
    auto EntryOf = [WithNone](std::uint32_t Pixel) { return EntryOfPixel(Pixel, WithNone); };
    using TIndex = typename TTable::TIndex;
    TIndex* Out = FIndexBuffer.data();
    for (int Y = 0; Y < FH; ++Y) {
        // The row as the canvas gives it, read once per pixel without a bounds check.
        const std::uint32_t* Row = Picture.ScanLine(Y);
        std::uint32_t Previous = 0;
        TIndex Index = 0;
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

template <typename TTable>
void TBasicXpmExport<TTable>::Write(std::string_view FileName, platform::TLineSink& Sink) const
{
    WriteNamed(DeclarationName(FileName, kWindowSeparators), Sink);
}

template <typename TTable>
void TBasicXpmExport<TTable>::WriteNamed(
    std::string_view Name, platform::TLineSink& Sink, const TXpmDetails* Details) const
{
    assert(FComplete);
    // The file's colour lines come first, in its order; each colour scanned takes the first of
    // them that gives it, and the colours none gives follow. Without details the order is the
    // scan's and Entries is empty.
    std::vector<const TXpmColorVisuals*> Entries;
    std::vector<std::size_t> OutputIndex;
    std::vector<platform::TColor> Plain;
    if (Details) {
        std::unordered_map<platform::TColor, std::size_t> FirstEntry;
        for (const TXpmColorVisuals& Entry : Details->Colors) {
            FirstEntry.try_emplace(EntryOfPixel(Entry.Pixel, FWithNone), Entries.size());
            Entries.push_back(&Entry);
        }
        OutputIndex.reserve(FColorTable.Count());
        for (std::size_t Index = 0; Index < FColorTable.Count(); ++Index) {
            const auto Found = FirstEntry.find(FColorTable.Items(Index));
            if (Found != FirstEntry.end()) {
                OutputIndex.push_back(Found->second);
            } else {
                OutputIndex.push_back(Entries.size() + Plain.size());
                Plain.push_back(FColorTable.Items(Index));
            }
        }
    }
    const std::size_t ColorCount = Details ? Entries.size() + Plain.size() : FColorTable.Count();
    auto ItemOf = [&](std::size_t Index) {
        if (!Details)
            return FColorTable.Items(Index);
        return Index < Entries.size() ? EntryOfPixel(Entries[Index]->Pixel, FWithNone)
                                      : Plain[Index - Entries.size()];
    };
    // A line with a visual besides c is written as the file gave it; one of c alone is written
    // as any colour, so that an XPM copy of a plain file is the text the converter writes.
    auto OwnLine = [&](std::size_t Index) {
        if (Index >= Entries.size())
            return false;
        const TXpmColorVisuals& Visuals = *Entries[Index];
        return !Visuals.Symbol.empty() || !Visuals.Mono.empty() || !Visuals.Grey4.empty()
            || !Visuals.Grey.empty();
    };
    const std::int16_t Chars = std::max(CharsPerPixel(ColorCount), FLayout.MinCharsPerPixel);
    // A picture has at most 64^5 colours, and the template room for keys of 5 characters.
    assert(Chars <= 5);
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
    if (Details && Details->Hotspot) {
        Line.push_back(' ');
        AppendNumber(Line, Details->Hotspot->X);
        Line.push_back(' ');
        AppendNumber(Line, Details->Hotspot->Y);
    }
    const bool WithExtensions = Details && !Details->Extensions.empty();
    if (WithExtensions)
        Line.append(" XPMEXT");
    Line.append("\",");
    Sink.WriteLine(Line);

    // Every key is worked out once here; the rows then copy them.
    std::vector<char> Keys(ColorCount * Chars);
    std::array<char, kColorLineTemplate.size()> ColorLine;
    std::copy(kColorLineTemplate.begin(), kColorLineTemplate.end(), ColorLine.begin());
    for (std::size_t Index = 0; Index < ColorCount; ++Index) {
        char* Key = Keys.data() + Index * Chars;
        WriteWideKey(Index, Chars, Key);
        if (OwnLine(Index)) {
            PutVisualsLine(Line, Key, Chars, *Entries[Index]);
            Sink.WriteLine(Line);
            continue;
        }
        if (ItemOf(Index) == kNoneEntry) {
            // The colour line's layout, with the colour name in place of the digits.
            Line.assign(kColorLineTemplate.substr(0, kVisualPosition))
                .replace(kKeyPosition, Chars, Key, Chars)
                .append("c None\",");
            Sink.WriteLine(Line);
            continue;
        }
        std::copy(Key, Key + Chars, ColorLine.begin() + kKeyPosition);
        // The colour's bits 24-31 are dropped: only red, green and blue are written.
        const auto Color = static_cast<std::uint32_t>(ItemOf(Index));
        PutHexByte(ColorLine.data() + kRedPosition, platform::RedOf(Color));
        PutHexByte(ColorLine.data() + kRedPosition + 2, platform::GreenOf(Color));
        PutHexByte(ColorLine.data() + kRedPosition + 4, platform::BlueOf(Color));
        Sink.WriteLine(std::string_view(ColorLine.data(), ColorLine.size()));
    }

    // Rows of a wide area may pass the 800 characters the window's area never reaches; the
    // reader takes rows whole as long as their header allows.
    const std::size_t RowLength = 1 + std::size_t(FW) * Chars + 3;
    // With details the rows write the keys of the scanned colours' places in the output.
    std::vector<char> ScanKeys;
    if (Details) {
        ScanKeys.resize(FColorTable.Count() * Chars);
        for (std::size_t Index = 0; Index < FColorTable.Count(); ++Index)
            std::copy_n(
                Keys.data() + OutputIndex[Index] * Chars, Chars, ScanKeys.data() + Index * Chars);
    }
    const char* RowKeys = Details ? ScanKeys.data() : Keys.data();
    for (int Y = 0; Y < FH; ++Y) {
        Line.resize(RowLength);
        char* Out = Line.data();
        *Out++ = '"';
        const auto* Indices = FIndexBuffer.data() + std::size_t(Y) * FW;
        switch (Chars) {
        case 0:
            break;
        case 1:
            Out = PutKeys<1>(Out, Indices, FW, RowKeys);
            break;
        case 2:
            Out = PutKeys<2>(Out, Indices, FW, RowKeys);
            break;
        case 3:
            Out = PutKeys<3>(Out, Indices, FW, RowKeys);
            break;
        case 4:
            Out = PutKeys<4>(Out, Indices, FW, RowKeys);
            break;
        default:
            assert(Chars == 5);
            Out = PutKeys<5>(Out, Indices, FW, RowKeys);
            break;
        }
        *Out++ = '"';
        if (Y < FH - 1 || WithExtensions) {
            *Out++ = ',';
        } else {
            *Out++ = '}';
            *Out++ = ';';
        }
        Line.resize(Out - Line.data());
        Sink.WriteLine(Line);
    }
    if (!WithExtensions)
        return;
    for (const TXpmExtension& Extension : Details->Extensions) {
        Sink.WriteLine(Line.assign("\"XPMEXT ").append(Extension.Name).append("\","));
        for (const std::string& Text : Extension.Lines)
            Sink.WriteLine(Line.assign(1, '"').append(Text).append("\","));
    }
    Sink.WriteLine("\"XPMENDEXT\"};");
}

template class TBasicXpmExport<TColorTable>;
template class TBasicXpmExport<TWideColorTable>;

}
