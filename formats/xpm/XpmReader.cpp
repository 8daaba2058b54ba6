#include "formats/xpm/XpmReader.h"

#include "base/Exceptions.h"
#include "base/Messages.h"
#include "base/SysUtils.h"
#include "formats/xpm/ColorTable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xpm {

using platform::TColor;

namespace {

constexpr auto kWhitePixel = static_cast<std::uint32_t>(platform::clWhite);
// A pixel value with this bit set is a system colour still to be resolved.
constexpr std::uint32_t kSystemColorBit = 0x80000000u;

[[noreturn]] void ThrowNotValid()
{
    throw platform::EInvalidGraphic(platform::messages::kXpmImageIsNotValid);
}

// One colour line: its key (a view into the line) and its colour.
struct TXPMColorEntry {
    std::string_view Key;
    TColor Color = platform::clBlack;
    bool Transparent = false;
};

// The entries of the colour lines in file order: every key has CharsPerPixel characters
// and they stand one after the other in Keys.
struct TColorList {
    std::size_t CharsPerPixel = 0;
    std::string Keys;
    std::vector<TColor> Colors;
    // Beside each colour: whether its answer was transparent.
    std::vector<bool> Transparent;
    // Each entry's pixel value, set once the table is complete (see SetPixelValues).
    std::vector<std::uint32_t> Values;
    bool WithAlpha = false;

    std::size_t Count() const { return Colors.size(); }
    std::string_view Key(std::size_t Index) const
    {
        return std::string_view(Keys).substr(Index * CharsPerPixel, CharsPerPixel);
    }
};

// Lines that do not begin with a double quote (comments, the declaration, blank lines, and
// under the window's rules indented strings) are passed over; the end of the text here means
// the file is cut short. A NUL ends the text of a line, as it ends a zero-terminated string.
std::string_view NextQuotedLine(
    platform::TLineSource& Source, std::size_t MaxChars, TXpmRules Rules)
{
    // An indent does not count against MaxChars: the line is read whole, which the source's own
    // limit on a line's length bounds, and cut behind its indent.
    const bool Indented = Rules == TXpmRules::Converter;
    std::string_view Line;
    for (;;) {
        bool More = Source.ReadLine(Line, Indented ? std::string_view::npos : MaxChars);
        if (Indented)
            Line = WithoutIndent(Line).substr(0, MaxChars);
        Line = Line.substr(0, Line.find('\0'));
        if (!Line.empty() && Line.front() == '"')
            return Line;
        if (!More)
            throw platform::EInOutError(platform::EInOutError::kReadBeyondEndOfFile);
    }
}

}

TXpmValues ParseValuesLine(std::string_view Line)
{
    std::size_t Close = Line.find('"', 1);
    if (Close == std::string_view::npos)
        ThrowNotValid();
    std::array<std::int32_t, 4> Values {};
    std::size_t Count = 0;
    std::size_t TokenStart = 1;
    for (std::size_t Position = 1; Position <= Close; ++Position) {
        if (Line[Position] != ' ' && Position != Close)
            continue;
        if (Position > TokenStart) {
            // Values behind the fourth, such as a hotspot, must still be integers.
            std::int32_t Value = platform::StrToInt(Line.substr(TokenStart, Position - TokenStart));
            if (Count < Values.size())
                Values[Count] = Value;
            ++Count;
        }
        TokenStart = Position + 1;
    }
    if (Count < Values.size())
        ThrowNotValid();
    TXpmValues Header { Values[0], Values[1], Values[2], Values[3] };
    // Width and height are the sides of the new bitmap; characters per pixel, a 16-bit value as
    // well, share their range.
    auto InRange = [](std::int32_t Value) { return Value >= 0 && Value <= formats::kMaxSide; };
    if (!InRange(Header.Width) || !InRange(Header.Height) || !InRange(Header.CharsPerPixel))
        ThrowNotValid();
    // A negative count reads no colour line, as a count of 0; pixels need at least one entry
    // to take their colour from.
    Header.ColorCount = std::max(Header.ColorCount, 0);
    if (Header.ColorCount == 0 && std::int64_t(Header.Width) * Header.Height > 0)
        ThrowNotValid();
    return Header;
}

char LowerCase(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

TColor HexColor(std::string_view Digits)
{
    Digits = Digits.substr(0, Digits.find_first_of(" \t\""));
    std::size_t Part = Digits.size() / 3;
    if (Part == 0)
        ThrowNotValid();
    auto Value = [](char C) { return static_cast<std::uint32_t>(HexDigitValue(LowerCase(C))); };
    std::uint32_t Red, Green, Blue;
    if (Part == 1) {
        // One digit per component stands for that digit repeated: "#f00" is pure red.
        Red = 17 * Value(Digits[0]);
        Green = 17 * Value(Digits[1]);
        Blue = 17 * Value(Digits[2]);
    } else {
        Red = 16 * Value(Digits[0]) + Value(Digits[1]);
        Green = 16 * Value(Digits[Part]) + Value(Digits[Part + 1]);
        Blue = 16 * Value(Digits[2 * Part]) + Value(Digits[2 * Part + 1]);
    }
    // Characters that are no digits may make any 32-bit value; the sum wraps.
    return platform::RGB(Red, Green, Blue);
}

namespace {

// Gives no entry when the question was cancelled.
std::optional<TXPMColorEntry> ParseColorLine(
    std::string_view Line, std::size_t CharsPerPixel, const TColorQuestion& AskColor)
{
    if (Line.size() < CharsPerPixel + 2)
        ThrowNotValid();
    TXPMColorEntry Entry;
    Entry.Key = Line.substr(1, CharsPerPixel);
    // Grey and mono visuals without a colour visual keep all that follows the key.
    std::size_t Letter = Line.find('c', CharsPerPixel + 2);
    std::string_view Text
        = Line.substr(Letter == std::string_view::npos ? CharsPerPixel + 1 : Letter + 1);
    // Lowercasing changes neither the "#" nor the characters that end the digits, so only
    // the question needs the lowercased text.
    std::size_t Hash = Text.find('#');
    if (Hash != std::string_view::npos) {
        Entry.Color = HexColor(Text.substr(Hash + 1));
    } else {
        std::string Lowered(Text);
        std::transform(Lowered.begin(), Lowered.end(), Lowered.begin(), LowerCase);
        std::optional<TColorAnswer> Answer
            = AskColor({ "What color does \"" + Lowered + " represent?", Lowered });
        if (!Answer)
            return std::nullopt;
        Entry.Color = Answer->Color;
        Entry.Transparent = Answer->Transparent;
    }
    return Entry;
}

// Without alpha an RGB colour is stored as it will be written and a system colour keeps its
// negative value, which has the top bit set, and is resolved when its pixel is written. With
// alpha that bit is the alpha's, so system colours are resolved at once.
void SetPixelValues(TColorList& ColorTable, bool WithAlpha)
{
    ColorTable.WithAlpha = WithAlpha;
    ColorTable.Values.clear();
    for (std::size_t Entry = 0; Entry < ColorTable.Count(); ++Entry) {
        const TColor Color = ColorTable.Colors[Entry];
        if (!WithAlpha)
            ColorTable.Values.push_back(Color >= 0
                    ? static_cast<std::uint32_t>(Color) & platform::kRgbBits
                    : static_cast<std::uint32_t>(Color));
        else
            ColorTable.Values.push_back(platform::ColorToRGB(Color)
                | (ColorTable.Transparent[Entry] ? 0 : platform::kAlphaBits));
    }
}

std::optional<TColorList> ReadColorTable(platform::TLineSource& Source, const TXpmValues& Header,
    const TColorQuestion& AskColor, TXpmRules Rules)
{
    TColorList ColorTable;
    ColorTable.CharsPerPixel = Header.CharsPerPixel;
    ColorTable.Colors.reserve(std::min<std::size_t>(Header.ColorCount, kMaxColors));
    for (std::int32_t Index = 0; Index < Header.ColorCount; ++Index) {
        std::optional<TXPMColorEntry> Entry
            = ParseColorLine(NextQuotedLine(Source, platform::kMaxLineLength, Rules),
                Header.CharsPerPixel, AskColor);
        if (!Entry)
            return std::nullopt;
        if (ColorTable.Count() == kMaxColors)
            throw platform::EListError();
        ColorTable.Keys.append(Entry->Key);
        ColorTable.Colors.push_back(Entry->Color);
        ColorTable.Transparent.push_back(Entry->Transparent);
    }
    const bool WithAlpha = Rules == TXpmRules::Converter
        && std::find(ColorTable.Transparent.begin(), ColorTable.Transparent.end(), true)
            != ColorTable.Transparent.end();
    SetPixelValues(ColorTable, WithAlpha);
    return ColorTable;
}

std::uint64_t HashBytes(const char* Bytes, std::size_t Count)
{
    std::uint64_t Hash = 14695981039346656037ull;
    for (std::size_t Index = 0; Index < Count; ++Index) {
        Hash ^= static_cast<unsigned char>(Bytes[Index]);
        Hash *= 1099511628211ull;
    }
    return Hash;
}

// A key of N characters as an integer wider than the key, so that the all-ones value is no
// key and can mark a free slot.
template <std::size_t N, typename TPacked> TPacked PackKey(const char* Key)
{
    static_assert(N < sizeof(TPacked));
    TPacked Packed = 0;
    for (std::size_t Index = 0; Index < N; ++Index)
        Packed |= TPacked(static_cast<unsigned char>(Key[Index])) << (8 * Index);
    return Packed;
}

// A slot of an open-addressing table of packed keys.
template <typename TPacked> struct TPackedSlot {
    static constexpr TPacked kFree = ~TPacked(0);
    TPacked Key = kFree;
    std::uint32_t Value = 0;
};

// Finds the pixel value of a pixel key with exactly the result of scanning the colour table
// from entry 0: the first entry with an equal key, else the last entry. Every entry's key has
// the full number of characters (shorter colour lines are refused), so a pixel key cut short
// by the row's end matches none.
class TKeyLookup {
public:
    explicit TKeyLookup(const TColorList& ColorTable);

    // Fills Out with the pixel values of the first Width keys of a row line.
    void DecodeRow(std::string_view Line, std::uint32_t* Out, std::size_t Width) const;

private:
    struct TLongSlot {
        std::uint64_t Hash = 0;
        // The entry's index plus one; 0 marks a free slot.
        std::uint32_t Entry = 0;
    };

    // Sizes a hash table at most half full, so that probe runs stay short.
    void SizeTable(std::size_t Count);
    std::size_t SlotOf(std::uint64_t Key) const
    {
        return static_cast<std::size_t>((Key * 0x9E3779B97F4A7C15ull) >> FShift);
    }
    template <std::size_t N, typename TPacked>
    void BuildPacked(std::vector<TPackedSlot<TPacked>>& Table);
    template <std::size_t N, typename TPacked>
    void DecodePacked(const std::vector<TPackedSlot<TPacked>>& Table, const char* Keys,
        std::uint32_t* Out, std::size_t Count) const;
    template <std::size_t N>
    static void DecodeDirect(
        const std::uint32_t* Table, const char* Keys, std::uint32_t* Out, std::size_t Count);
    void BuildLong(const TColorList& ColorTable);
    void DecodeLong(const char* Keys, std::uint32_t* Out, std::size_t Count) const;

    const TColorList& FColorTable;
    std::size_t FCharsPerPixel;
    std::uint32_t FFirstValue = kWhitePixel;
    std::uint32_t FLastValue = kWhitePixel;
    // Keys of one or two characters index this table directly.
    std::vector<std::uint32_t> FDirect;
    // Keys of three characters, and of four to seven, packed into an integer.
    std::vector<TPackedSlot<std::uint32_t>> FPacked32;
    std::vector<TPackedSlot<std::uint64_t>> FPacked64;
    // Longer keys by their hash, compared in full with the entries' keys.
    std::vector<TLongSlot> FLong;
    unsigned FShift = 0;
    std::size_t FMask = 0;
};

TKeyLookup::TKeyLookup(const TColorList& Table)
    : FColorTable(Table)
    , FCharsPerPixel(Table.CharsPerPixel)
{
    if (FColorTable.Count() == 0)
        return;
    FFirstValue = FColorTable.Values.front();
    FLastValue = FColorTable.Values.back();
    assert(FColorTable.Keys.size() == FColorTable.Count() * FCharsPerPixel);
    if (FCharsPerPixel == 1 || FCharsPerPixel == 2) {
        FDirect.assign(FCharsPerPixel == 1 ? 256 : 65536, FLastValue);
        // Filled from the last entry back, so the first of equal keys stays.
        for (std::size_t Entry = FColorTable.Count(); Entry-- > 0;) {
            std::string_view Key = FColorTable.Key(Entry);
            std::size_t Index = static_cast<unsigned char>(Key[0]);
            if (FCharsPerPixel == 2)
                Index |= std::size_t(static_cast<unsigned char>(Key[1])) << 8;
            FDirect[Index] = FColorTable.Values[Entry];
        }
    } else if (FCharsPerPixel == 3) {
        BuildPacked<3>(FPacked32);
    } else if (FCharsPerPixel == 4) {
        BuildPacked<4>(FPacked64);
    } else if (FCharsPerPixel == 5) {
        BuildPacked<5>(FPacked64);
    } else if (FCharsPerPixel == 6) {
        BuildPacked<6>(FPacked64);
    } else if (FCharsPerPixel == 7) {
        BuildPacked<7>(FPacked64);
    } else if (FCharsPerPixel >= 8) {
        BuildLong(FColorTable);
    }
}

void TKeyLookup::SizeTable(std::size_t Count)
{
    unsigned Bits = 4;
    while ((std::size_t(1) << Bits) < 2 * Count)
        ++Bits;
    FShift = 64 - Bits;
    FMask = (std::size_t(1) << Bits) - 1;
}

template <std::size_t N, typename TPacked>
void TKeyLookup::BuildPacked(std::vector<TPackedSlot<TPacked>>& Table)
{
    SizeTable(FColorTable.Count());
    Table.assign(FMask + 1, TPackedSlot<TPacked> {});
    for (std::size_t Entry = 0; Entry < FColorTable.Count(); ++Entry) {
        TPacked Key = PackKey<N, TPacked>(FColorTable.Key(Entry).data());
        std::size_t Slot = SlotOf(Key);
        while (Table[Slot].Key != TPackedSlot<TPacked>::kFree && Table[Slot].Key != Key)
            Slot = (Slot + 1) & FMask;
        if (Table[Slot].Key == TPackedSlot<TPacked>::kFree)
            Table[Slot] = { Key, FColorTable.Values[Entry] };
    }
}

template <std::size_t N, typename TPacked>
void TKeyLookup::DecodePacked(const std::vector<TPackedSlot<TPacked>>& Table, const char* Keys,
    std::uint32_t* Out, std::size_t Count) const
{
    for (std::size_t X = 0; X < Count; ++X, Keys += N) {
        TPacked Key = PackKey<N, TPacked>(Keys);
        std::size_t Slot = SlotOf(Key);
        std::uint32_t Value = FLastValue;
        for (; Table[Slot].Key != TPackedSlot<TPacked>::kFree; Slot = (Slot + 1) & FMask) {
            if (Table[Slot].Key == Key) {
                Value = Table[Slot].Value;
                break;
            }
        }
        Out[X] = Value;
    }
}

template <std::size_t N>
void TKeyLookup::DecodeDirect(
    const std::uint32_t* Table, const char* Keys, std::uint32_t* Out, std::size_t Count)
{
    auto Byte = [Keys](std::size_t Index) {
        return std::size_t(static_cast<unsigned char>(Keys[Index]));
    };
    std::size_t X = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight key bytes per load: compilers turn a loop of single-byte table lookups into
        // vector code that is slower than plain loads.
        constexpr std::size_t kPerWord = 8 / N;
        for (; X + kPerWord <= Count; X += kPerWord) {
            std::uint64_t Word;
            std::memcpy(&Word, Keys + X * N, sizeof Word);
            for (std::size_t Key = 0; Key < kPerWord; ++Key, Word >>= 8 * N)
                Out[X + Key] = Table[Word & ((std::uint64_t(1) << (8 * N)) - 1)];
        }
    }
    for (; X < Count; ++X)
        Out[X] = Table[N == 1 ? Byte(X) : Byte(2 * X) | Byte(2 * X + 1) << 8];
}

void TKeyLookup::BuildLong(const TColorList& ColorTable)
{
    SizeTable(ColorTable.Count());
    FLong.assign(FMask + 1, TLongSlot {});
    for (std::size_t Entry = 0; Entry < ColorTable.Count(); ++Entry) {
        std::string_view Key = ColorTable.Key(Entry);
        std::uint64_t Hash = HashBytes(Key.data(), Key.size());
        std::size_t Slot = Hash & FMask;
        bool Taken = false;
        for (; FLong[Slot].Entry != 0 && !Taken; Slot = (Slot + 1) & FMask)
            Taken = FLong[Slot].Hash == Hash && ColorTable.Key(FLong[Slot].Entry - 1) == Key;
        if (!Taken)
            FLong[Slot] = { Hash, static_cast<std::uint32_t>(Entry + 1) };
    }
}

void TKeyLookup::DecodeLong(const char* Keys, std::uint32_t* Out, std::size_t Count) const
{
    for (std::size_t X = 0; X < Count; ++X, Keys += FCharsPerPixel) {
        std::string_view Key(Keys, FCharsPerPixel);
        std::uint64_t Hash = HashBytes(Keys, FCharsPerPixel);
        std::uint32_t Value = FLastValue;
        for (std::size_t Slot = Hash & FMask; FLong[Slot].Entry != 0; Slot = (Slot + 1) & FMask) {
            std::size_t Entry = FLong[Slot].Entry - 1;
            if (FLong[Slot].Hash == Hash && FColorTable.Key(Entry) == Key) {
                Value = FColorTable.Values[Entry];
                break;
            }
        }
        Out[X] = Value;
    }
}

void TKeyLookup::DecodeRow(std::string_view Line, std::uint32_t* Out, std::size_t Width) const
{
    assert(!Line.empty());
    if (FCharsPerPixel == 0) {
        // Every key is empty and so equals the first entry's.
        std::fill(Out, Out + Width, FFirstValue);
        return;
    }
    // Keys that lie wholly within the line; the rest are cut short or empty.
    std::size_t Whole = std::min(Width, (Line.size() - 1) / FCharsPerPixel);
    const char* Keys = Line.data() + 1;
    const std::uint32_t* Table = FDirect.data();
    switch (FCharsPerPixel) {
    case 1:
        DecodeDirect<1>(Table, Keys, Out, Whole);
        break;
    case 2:
        DecodeDirect<2>(Table, Keys, Out, Whole);
        break;
    case 3:
        DecodePacked<3>(FPacked32, Keys, Out, Whole);
        break;
    case 4:
        DecodePacked<4>(FPacked64, Keys, Out, Whole);
        break;
    case 5:
        DecodePacked<5>(FPacked64, Keys, Out, Whole);
        break;
    case 6:
        DecodePacked<6>(FPacked64, Keys, Out, Whole);
        break;
    case 7:
        DecodePacked<7>(FPacked64, Keys, Out, Whole);
        break;
    default:
        DecodeLong(Keys, Out, Whole);
        break;
    }
    std::fill(Out + Whole, Out + Width, FLastValue);
}

}

bool HasXpmHeader(std::span<const std::uint8_t> Head)
{
    constexpr std::string_view kHeader = "/* XPM */";
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::string_view Text(
        reinterpret_cast<const char*>(Head.data()), std::min(Head.size(), kXpmHeadSize));
    if (Text.starts_with(kByteOrderMark))
        Text.remove_prefix(kByteOrderMark.size());
    const std::size_t First = Text.find_first_not_of(" \t\r\n");
    return First != std::string_view::npos && Text.substr(First).starts_with(kHeader);
}

std::int16_t HexDigitValue(char C)
{
    // Character codes are 8-bit, 0 to 255.
    int Code = static_cast<unsigned char>(C);
    return static_cast<std::int16_t>(Code >= 'a' && Code <= 'f' ? Code - 'a' + 10 : Code - '0');
}

std::string_view WithoutIndent(std::string_view Line)
{
    return Line.substr(std::min(Line.find_first_not_of(" \t"), Line.size()));
}

bool ReadXpm(platform::TLineSource& Source, formats::TImage& NewBitmap,
    const TColorQuestion& AskColor, const TRowDoneStep& RowDone, TXpmRules Rules)
{
    const TXpmValues Header
        = ParseValuesLine(NextQuotedLine(Source, platform::kMaxLineLength, Rules));
    const std::optional<TColorList> Colors = ReadColorTable(Source, Header, AskColor, Rules);
    if (!Colors)
        return false;
    const TColorList& ColorTable = *Colors;
    // The bitmap takes its pixels at once at the end, so only one picture's worth of memory is
    // touched; whether it can be made is known now, by the one limit of every picture. The
    // window says what its bitmap says of it.
    if (Rules == TXpmRules::Window)
        formats::CheckPictureSize<platform::EOutOfResources>(Header.Width, Header.Height);
    else
        formats::CheckPictureSize(Header.Width, Header.Height);

    const std::size_t Width = Header.Width;
    const std::size_t Height = Header.Height;
    const std::size_t CharsPerPixel = Header.CharsPerPixel;
    // Of a row only the text its keys may lie in is kept; what follows them (the closing
    // quote, a comma, a comment) is never looked at, however long it is.
    const std::size_t RowChars = 1 + Width * CharsPerPixel;
    const TKeyLookup Lookup(ColorTable);
    const bool HasSystemColors = !ColorTable.WithAlpha
        && std::any_of(ColorTable.Colors.begin(), ColorTable.Colors.end(),
            [](TColor Color) { return Color < 0; });
    // Rows that are never read are opaque white.
    const std::uint32_t Unread = kWhitePixel | (ColorTable.WithAlpha ? platform::kAlphaBits : 0);

    // Pixels are collected here and handed to the bitmap at once. Only the rows read take memory,
    // so a text that announces more rows than it holds fails early; rows not read stay white.
    platform::TPixels Pixels;
    Pixels.reserve(Width * Height);
    for (std::size_t Y = 0; Y < Height; ++Y) {
        std::string_view Line = NextQuotedLine(Source, RowChars, Rules);
        Pixels.resize(Pixels.size() + Width);
        std::uint32_t* Row = Pixels.data() + Y * Width;
        Lookup.DecodeRow(Line, Row, Width);
        if (HasSystemColors)
            for (std::size_t X = 0; X < Width; ++X)
                if (Row[X] & kSystemColorBit)
                    Row[X] = platform::ColorToRGB(static_cast<TColor>(Row[X]));
        if (RowDone(static_cast<int>(Y), static_cast<int>(Height)))
            break;
    }
    Pixels.resize(Width * Height, Unread);
    // A picture without pixels is an empty bitmap, whichever of its sides is 0.
    const bool Empty = Pixels.empty();
    NewBitmap.SetPixelData(static_cast<std::int16_t>(Empty ? 0 : Width),
        static_cast<std::int16_t>(Empty ? 0 : Height), std::move(Pixels), {}, ColorTable.WithAlpha);
    return true;
}

}
