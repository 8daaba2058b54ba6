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

namespace {

// The colour lines of a text in the order they are written: without details the scan's; with
// them the file's colour lines first, in its order (each colour scanned takes the first of them
// that gives it), then the colours none gives.
template <typename TTable> class TColorOrder {
public:
    TColorOrder(const TTable& Table, const TXpmDetails* Details, bool WithNone)
        : FTable(Table)
        , FWithNone(WithNone)
    {
        if (!Details)
            return;
        std::unordered_map<platform::TColor, std::size_t> FirstEntry;
        for (const TXpmColorVisuals& Entry : Details->Colors) {
            FirstEntry.try_emplace(EntryOfPixel(Entry.Pixel, WithNone), FEntries.size());
            FEntries.push_back(&Entry);
        }
        FPlaceOfScanned.reserve(Table.Count());
        for (std::size_t Index = 0; Index < Table.Count(); ++Index) {
            const auto Found = FirstEntry.find(Table.Items(Index));
            if (Found != FirstEntry.end()) {
                FPlaceOfScanned.push_back(Found->second);
            } else {
                FPlaceOfScanned.push_back(FEntries.size() + FPlain.size());
                FPlain.push_back(Table.Items(Index));
            }
        }
        FOrdered = true;
    }

    std::size_t Count() const
    {
        return FOrdered ? FEntries.size() + FPlain.size() : FTable.Count();
    }

    // The table entry of line Index: an RGB colour or kNoneEntry.
    platform::TColor Item(std::size_t Index) const
    {
        if (!FOrdered)
            return FTable.Items(Index);
        return Index < FEntries.size() ? EntryOfPixel(FEntries[Index]->Pixel, FWithNone)
                                       : FPlain[Index - FEntries.size()];
    }

    // The file's own line for Index, where it gives a visual besides c; a line of c alone is
    // written as any colour, so that an XPM copy of a plain file is the text the converter
    // writes.
    const TXpmColorVisuals* OwnLine(std::size_t Index) const
    {
        if (Index >= FEntries.size())
            return nullptr;
        const TXpmColorVisuals& Visuals = *FEntries[Index];
        const bool Other = !Visuals.Symbol.empty() || !Visuals.Mono.empty()
            || !Visuals.Grey4.empty() || !Visuals.Grey.empty();
        return Other ? &Visuals : nullptr;
    }

    // The keys of the scanned colours, in the order of the scan, from Keys in the order of the
    // lines.
    std::vector<char> ScanKeys(std::vector<char> Keys, std::size_t Chars) const
    {
        if (!FOrdered)
            return Keys;
        std::vector<char> Scanned(FPlaceOfScanned.size() * Chars);
        for (std::size_t Index = 0; Index < FPlaceOfScanned.size(); ++Index)
            std::copy_n(Keys.data() + FPlaceOfScanned[Index] * Chars, Chars,
                Scanned.data() + Index * Chars);
        return Scanned;
    }

private:
    const TTable& FTable;
    bool FWithNone;
    bool FOrdered = false;
    std::vector<const TXpmColorVisuals*> FEntries;
    std::vector<platform::TColor> FPlain;
    std::vector<std::size_t> FPlaceOfScanned;
};

// The declaration and the values line, with the hotspot and the extensions' mark.
void WriteHead(platform::TLineSink& Sink, std::string& Line, std::string_view Name,
    std::int16_t Width, std::int16_t Height, std::size_t ColorCount, std::int16_t Chars,
    const TXpmDetails* Details)
{
    Sink.WriteLine("/* XPM */");
    Line.assign("static char *").append(Name).append("_xpm[]={");
    Sink.WriteLine(Line);

    Line.assign(1, '"');
    AppendNumber(Line, Width);
    Line.push_back(' ');
    AppendNumber(Line, Height);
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
    if (Details && !Details->Extensions.empty())
        Line.append(" XPMEXT");
    Line.append("\",");
    Sink.WriteLine(Line);
}

// Writes a colour line for every line of Order and returns the keys, Chars characters each,
// worked out once here so that the rows copy them.
template <typename TTable>
std::vector<char> WriteColorLines(platform::TLineSink& Sink, std::string& Line,
    const TColorOrder<TTable>& Order, std::int16_t Chars)
{
    std::vector<char> Keys(Order.Count() * Chars);
    std::array<char, kColorLineTemplate.size()> ColorLine;
    std::copy(kColorLineTemplate.begin(), kColorLineTemplate.end(), ColorLine.begin());
    for (std::size_t Index = 0; Index < Order.Count(); ++Index) {
        char* Key = Keys.data() + Index * Chars;
        WriteWideKey(Index, Chars, Key);
        if (const TXpmColorVisuals* Own = Order.OwnLine(Index)) {
            PutVisualsLine(Line, Key, Chars, *Own);
            Sink.WriteLine(Line);
            continue;
        }
        const platform::TColor Item = Order.Item(Index);
        if (Item == kNoneEntry) {
            // The colour line's layout, with the colour name in place of the digits.
            Line.assign(kColorLineTemplate.substr(0, kVisualPosition))
                .replace(kKeyPosition, Chars, Key, Chars)
                .append("c None\",");
            Sink.WriteLine(Line);
            continue;
        }
        std::copy(Key, Key + Chars, ColorLine.begin() + kKeyPosition);
        // The colour's bits 24-31 are dropped: only red, green and blue are written.
        const auto Color = static_cast<std::uint32_t>(Item);
        PutHexByte(ColorLine.data() + kRedPosition, platform::RedOf(Color));
        PutHexByte(ColorLine.data() + kRedPosition + 2, platform::GreenOf(Color));
        PutHexByte(ColorLine.data() + kRedPosition + 4, platform::BlueOf(Color));
        Sink.WriteLine(std::string_view(ColorLine.data(), ColorLine.size()));
    }
    return Keys;
}

// Writes the pixel rows, the keys of Indices' colours from RowKeys; the last row ends the
// array unless extensions follow.
template <typename TIndex>
void WriteRows(platform::TLineSink& Sink, std::string& Line, const TIndex* Indices,
    std::int16_t Width, std::int16_t Height, const char* RowKeys, std::int16_t Chars,
    bool ExtensionsFollow)
{
    // Rows of a wide area may pass the 800 characters the window's area never reaches; the
    // reader takes rows whole as long as their header allows.
    const std::size_t RowLength = 1 + std::size_t(Width) * Chars + 3;
    for (int Y = 0; Y < Height; ++Y, Indices += Width) {
        Line.resize(RowLength);
        char* Out = Line.data();
        *Out++ = '"';
        switch (Chars) {
        case 0:
            break;
        case 1:
            Out = PutKeys<1>(Out, Indices, Width, RowKeys);
            break;
        case 2:
            Out = PutKeys<2>(Out, Indices, Width, RowKeys);
            break;
        case 3:
            Out = PutKeys<3>(Out, Indices, Width, RowKeys);
            break;
        case 4:
            Out = PutKeys<4>(Out, Indices, Width, RowKeys);
            break;
        default:
            assert(Chars == 5);
            Out = PutKeys<5>(Out, Indices, Width, RowKeys);
            break;
        }
        *Out++ = '"';
        if (Y < Height - 1 || ExtensionsFollow) {
            *Out++ = ',';
        } else {
            *Out++ = '}';
            *Out++ = ';';
        }
        Line.resize(Out - Line.data());
        Sink.WriteLine(Line);
    }
}

// The extension blocks behind the rows, and the end of the array.
void WriteExtensions(
    platform::TLineSink& Sink, std::string& Line, const std::vector<TXpmExtension>& Extensions)
{
    for (const TXpmExtension& Extension : Extensions) {
        Sink.WriteLine(Line.assign("\"XPMEXT ").append(Extension.Name).append("\","));
        for (const std::string& Text : Extension.Lines)
            Sink.WriteLine(Line.assign(1, '"').append(Text).append("\","));
    }
    Sink.WriteLine("\"XPMENDEXT\"};");
}

}

template <typename TTable>
void TBasicXpmExport<TTable>::WriteNamed(
    std::string_view Name, platform::TLineSink& Sink, const TXpmDetails* Details) const
{
    assert(FComplete);
    const TColorOrder<TTable> Order(FColorTable, Details, FWithNone);
    const std::int16_t Chars = std::max(CharsPerPixel(Order.Count()), FLayout.MinCharsPerPixel);
    // A picture has at most 64^5 colours, and the template room for keys of 5 characters.
    assert(Chars <= 5);
    const bool WithExtensions = Details && !Details->Extensions.empty();
    std::string Line;
    Line.reserve(kLineBufferSize);
    WriteHead(Sink, Line, Name, FW, FH, Order.Count(), Chars, Details);
    const std::vector<char> RowKeys
        = Order.ScanKeys(WriteColorLines(Sink, Line, Order, Chars), Chars);
    WriteRows(Sink, Line, FIndexBuffer.data(), FW, FH, RowKeys.data(), Chars, WithExtensions);
    if (WithExtensions)
        WriteExtensions(Sink, Line, Details->Extensions);
}

template class TBasicXpmExport<TColorTable>;
template class TBasicXpmExport<TWideColorTable>;

}
