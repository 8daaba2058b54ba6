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

// Lines that do not begin with a double quote (comments, the declaration, blank lines and
// indented strings) are passed over; the end of the text here means the file is cut short. A
// NUL ends the text of a line, as it ends a zero-terminated string.
std::string_view NextQuotedLine(platform::TLineSource& Source, std::size_t MaxChars)
{
    std::string_view Line;
    for (;;) {
        bool More = Source.ReadLine(Line, MaxChars);
        Line = Line.substr(0, Line.find('\0'));
        if (!Line.empty() && Line.front() == '"')
            return Line;
        if (!More)
            throw platform::EInOutError(platform::EInOutError::kReadBeyondEndOfFile);
    }
}

[[noreturn]] void ThrowReadBeyondEnd()
{
    throw platform::EInOutError(platform::EInOutError::kReadBeyondEndOfFile);
}

// The strings of a text under the converter's rules: in XPM 3 every C string outside comments,
// wherever it stands and however many share a line; in XPM 2 every line but the comments, which
// begin with "!".
class TStringScanner {
public:
    // Reads the text's first line to learn which of the two it is.
    explicit TStringScanner(platform::TLineSource& Source)
        : FSource(Source)
    {
        if (!ReadLine())
            return;
        std::string_view Head = FLine;
        if (Head.starts_with("\xEF\xBB\xBF"))
            Head.remove_prefix(3);
        FXpm2 = WithoutIndent(Head).starts_with("! XPM2");
        FHaveLine = !FXpm2;
    }

    // The text of the next string (valid until the next call), or nothing at the end of the
    // text. Closed is false for a string that the end of the text cut before its quote.
    std::optional<std::string_view> Next(bool& Closed)
    {
        Closed = true;
        return FXpm2 ? NextLine() : NextCString(Closed);
    }

    // As Next, with the end of the text an error.
    std::string_view NextOrThrow()
    {
        bool Closed;
        std::optional<std::string_view> Text = Next(Closed);
        if (!Text)
            ThrowReadBeyondEnd();
        return *Text;
    }

private:
    bool ReadLine()
    {
        std::string_view Line;
        FHaveLine = FSource.ReadLine(Line, std::string_view::npos);
        // A NUL ends the text of a line, as it ends a zero-terminated string.
        FLine = Line.substr(0, Line.find('\0'));
        FPosition = 0;
        return FHaveLine;
    }

    std::optional<std::string_view> NextLine()
    {
        for (;;) {
            if (!ReadLine())
                return std::nullopt;
            if (!FLine.starts_with('!'))
                return FLine;
        }
    }

    std::optional<std::string_view> NextCString(bool& Closed)
    {
        for (;;) {
            if (!FHaveLine && !ReadLine())
                return std::nullopt;
            const std::string_view Rest = FLine.substr(FPosition);
            if (FInComment) {
                const std::size_t End = Rest.find("*/");
                FHaveLine = End != std::string_view::npos;
                FPosition += End + 2;
                FInComment = !FHaveLine;
                continue;
            }
            const std::size_t At = Rest.find_first_of("\"/");
            if (At == std::string_view::npos) {
                FHaveLine = false;
                continue;
            }
            FPosition += At + 1;
            if (Rest[At] == '/') {
                if (At + 1 < Rest.size() && Rest[At + 1] == '*') {
                    FInComment = true;
                    ++FPosition;
                }
                continue;
            }
            const std::size_t Open = FPosition;
            std::size_t Close = FLine.find('"', Open);
            if (Close != std::string_view::npos) {
                FPosition = Close + 1;
                return FLine.substr(Open, Close - Open);
            }
            // A string that goes on over line ends keeps them, as the format's library does.
            FBuffer.assign(FLine.substr(Open));
            for (;;) {
                if (!ReadLine()) {
                    Closed = false;
                    return std::string_view(FBuffer);
                }
                FBuffer.push_back('\n');
                Close = FLine.find('"');
                FBuffer.append(FLine.substr(0, Close));
                if (Close != std::string_view::npos) {
                    FPosition = Close + 1;
                    return std::string_view(FBuffer);
                }
            }
        }
    }

    platform::TLineSource& FSource;
    std::string_view FLine;
    std::size_t FPosition = 0;
    // FLine holds text from FPosition on that is still to be scanned.
    bool FHaveLine = false;
    bool FXpm2 = false;
    bool FInComment = false;
    std::string FBuffer;
};

constexpr std::string_view kBlanks = " \t\n";

// The next word of Text from Position on, blanks, tabs and line ends between words; empty at
// the end.
std::string_view NextWord(std::string_view Text, std::size_t& Position)
{
    const std::size_t Start = std::min(Text.find_first_not_of(kBlanks, Position), Text.size());
    const std::size_t End = std::min(Text.find_first_of(kBlanks, Start), Text.size());
    Position = End;
    return Text.substr(Start, End - Start);
}

}

namespace {
TXpmValues CheckedValues(TXpmValues Header);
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
    return CheckedValues({ Values[0], Values[1], Values[2], Values[3] });
}

namespace {

TXpmValues CheckedValues(TXpmValues Header)
{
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

// The values string under the converter's rules: four integers, then a hotspot of two and
// "XPMEXT" when the text has extensions, each optional. Throws as ParseValuesLine.
TXpmValues ParseValuesString(
    std::string_view Text, std::optional<formats::THotspot>& Hotspot, bool& Extensions)
{
    std::array<std::int32_t, 6> Values {};
    std::size_t Count = 0;
    Extensions = false;
    std::size_t Position = 0;
    for (std::string_view Word = NextWord(Text, Position); !Word.empty();
         Word = NextWord(Text, Position)) {
        if (Count >= 4 && Word == "XPMEXT") {
            Extensions = true;
            continue;
        }
        // Values behind the hotspot must still be integers, as the window's rules want.
        const std::int32_t Value = platform::StrToInt(Word);
        if (Count < Values.size())
            Values[Count] = Value;
        ++Count;
    }
    if (Count < 4)
        ThrowNotValid();
    Hotspot.reset();
    if (Count >= 6)
        Hotspot = formats::THotspot { Values[4], Values[5] };
    return CheckedValues({ Values[0], Values[1], Values[2], Values[3] });
}

}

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

// A colour string under the converter's rules; Visuals takes the text of each visual. Gives no
// entry when the question was cancelled.
std::optional<TXPMColorEntry> ParseVisualsString(std::string_view Text, std::size_t CharsPerPixel,
    const TColorQuestion& AskColor, const TXpmReadOptions& Options, TXpmColorVisuals& Visuals)
{
    if (Text.size() < CharsPerPixel)
        ThrowNotValid();
    TXPMColorEntry Entry;
    Entry.Key = Text.substr(0, CharsPerPixel);
    // Words up to the next visual's letter make its text, one blank between them; the word
    // right behind a letter is text whatever it is, so that "s c" names the symbol "c".
    std::string* Current = nullptr;
    bool LastWasLetter = false;
    std::size_t Position = CharsPerPixel;
    for (std::string_view Word = NextWord(Text, Position); !Word.empty();
         Word = NextWord(Text, Position)) {
        if (LastWasLetter) {
            Current->append(Word);
            LastWasLetter = false;
            continue;
        }
        std::string* Visual = Word == "s" ? &Visuals.Symbol
            : Word == "m"                 ? &Visuals.Mono
            : Word == "g4"                ? &Visuals.Grey4
            : Word == "g"                 ? &Visuals.Grey
            : Word == "c"                 ? &Visuals.Color
                                          : nullptr;
        if (Visual) {
            Current = Visual;
            Current->clear();
            LastWasLetter = true;
            continue;
        }
        if (!Current)
            ThrowNotValid();
        Current->append(1, ' ').append(Word);
    }
    if (!Current)
        ThrowNotValid();
    if (!Visuals.Symbol.empty()) {
        for (const auto& [Name, Answer] : Options.Symbols) {
            if (Name == Visuals.Symbol) {
                Entry.Color = Answer.Color;
                Entry.Transparent = Answer.Transparent;
                return Entry;
            }
        }
    }
    // The colour display's visual, else the nearest of the others.
    const std::string* Shown = nullptr;
    for (const std::string* Candidate :
        { &Visuals.Color, &Visuals.Grey, &Visuals.Grey4, &Visuals.Mono })
        if (!Shown && !Candidate->empty())
            Shown = Candidate;
    if (!Shown && Visuals.Symbol.empty())
        ThrowNotValid();
    if (!Shown)
        throw platform::EInvalidGraphic(platform::messages::FormatMessage(
            platform::messages::kXpmSymbolWithoutColorFormat, Visuals.Symbol));
    if (Shown->starts_with('#')) {
        Entry.Color = HexColor(std::string_view(*Shown).substr(1));
        return Entry;
    }
    std::string Lowered(*Shown);
    std::transform(Lowered.begin(), Lowered.end(), Lowered.begin(), LowerCase);
    std::optional<TColorAnswer> Answer
        = AskColor({ "What color does \"" + Lowered + "\" represent?", *Shown });
    if (!Answer)
        return std::nullopt;
    Entry.Color = Answer->Color;
    Entry.Transparent = Answer->Transparent;
    return Entry;
}

// The colour lines: from Source under the window's rules, from Scanner under the converter's,
// which puts each line's visuals in Visuals.
std::optional<TColorList> ReadColorTable(platform::TLineSource& Source, TStringScanner* Scanner,
    const TXpmValues& Header, const TColorQuestion& AskColor, const TXpmReadOptions& Options,
    std::vector<TXpmColorVisuals>& Visuals)
{
    TColorList ColorTable;
    ColorTable.CharsPerPixel = Header.CharsPerPixel;
    ColorTable.Colors.reserve(std::min<std::size_t>(Header.ColorCount, kMaxColors));
    for (std::int32_t Index = 0; Index < Header.ColorCount; ++Index) {
        std::optional<TXPMColorEntry> Entry;
        if (Scanner) {
            Visuals.emplace_back();
            Entry = ParseVisualsString(
                Scanner->NextOrThrow(), Header.CharsPerPixel, AskColor, Options, Visuals.back());
        } else {
            Entry = ParseColorLine(
                NextQuotedLine(Source, platform::kMaxLineLength), Header.CharsPerPixel, AskColor);
        }
        if (!Entry)
            return std::nullopt;
        // The window's list holds no more; the converter's table has no such limit.
        if (!Scanner && ColorTable.Count() == kMaxColors)
            throw platform::EListError();
        ColorTable.Keys.append(Entry->Key);
        ColorTable.Colors.push_back(Entry->Color);
        ColorTable.Transparent.push_back(Entry->Transparent);
    }
    const bool WithAlpha = Options.Rules == TXpmRules::Converter
        && std::find(ColorTable.Transparent.begin(), ColorTable.Transparent.end(), true)
            != ColorTable.Transparent.end();
    SetPixelValues(ColorTable, WithAlpha);
    return ColorTable;
}

// The extension blocks behind the pixel rows, up to "XPMENDEXT" or the end of the text; strings
// before the first "XPMEXT" are passed over.
void ReadExtensions(TStringScanner& Scanner, std::vector<TXpmExtension>& Extensions)
{
    bool Closed;
    while (std::optional<std::string_view> Text = Scanner.Next(Closed)) {
        if (Text->starts_with("XPMENDEXT"))
            return;
        if (Text->starts_with("XPMEXT")) {
            std::string_view Name = Text->substr(6);
            Name.remove_prefix(std::min(Name.find_first_not_of(kBlanks), Name.size()));
            Extensions.push_back({ std::string(Name), {} });
        } else if (!Extensions.empty()) {
            Extensions.back().Lines.emplace_back(*Text);
        }
    }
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

    // Fills Out with the pixel values of the first Width keys of Keys, a row's text behind its
    // opening quote.
    void DecodeRow(std::string_view Keys, std::uint32_t* Out, std::size_t Width) const;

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

void TKeyLookup::DecodeRow(std::string_view Text, std::uint32_t* Out, std::size_t Width) const
{
    if (FCharsPerPixel == 0) {
        // Every key is empty and so equals the first entry's.
        std::fill(Out, Out + Width, FFirstValue);
        return;
    }
    // Keys that lie wholly within the line; the rest are cut short or empty.
    std::size_t Whole = std::min(Width, Text.size() / FCharsPerPixel);
    const char* Keys = Text.data();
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
    return HasXpmHeader(Head, TXpmRules::Window);
}

bool HasXpmHeader(std::span<const std::uint8_t> Head, TXpmRules Rules)
{
    constexpr std::string_view kHeader = "/* XPM */";
    constexpr std::string_view kXpm2Header = "! XPM2";
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::string_view Text(
        reinterpret_cast<const char*>(Head.data()), std::min(Head.size(), kXpmHeadSize));
    if (Text.starts_with(kByteOrderMark))
        Text.remove_prefix(kByteOrderMark.size());
    const std::size_t First = Text.find_first_not_of(" \t\r\n");
    if (First == std::string_view::npos)
        return false;
    return Text.substr(First).starts_with(kHeader)
        || (Rules == TXpmRules::Converter && Text.substr(First).starts_with(kXpm2Header));
}

std::string_view WithoutIndent(std::string_view Line)
{
    return Line.substr(std::min(Line.find_first_not_of(" \t"), Line.size()));
}

bool ReadXpm(platform::TLineSource& Source, formats::TImage& NewBitmap,
    const TColorQuestion& AskColor, const TRowDoneStep& RowDone, TXpmRules Rules)
{
    TXpmReadOptions Options;
    Options.Rules = Rules;
    return ReadXpm(Source, NewBitmap, AskColor, RowDone, Options);
}

bool ReadXpm(platform::TLineSource& Source, formats::TImage& NewBitmap,
    const TColorQuestion& AskColor, const TRowDoneStep& RowDone, const TXpmReadOptions& Options)
{
    const TXpmRules Rules = Options.Rules;
    // The window reads lines that begin with a quote; the converter reads strings.
    std::optional<TStringScanner> Scanner;
    TXpmDetails Details;
    bool WithExtensions = false;
    TXpmValues Header;
    if (Rules == TXpmRules::Converter) {
        Scanner.emplace(Source);
        Header = ParseValuesString(Scanner->NextOrThrow(), Details.Hotspot, WithExtensions);
    } else {
        Header = ParseValuesLine(NextQuotedLine(Source, platform::kMaxLineLength));
    }
    const std::optional<TColorList> Colors = ReadColorTable(
        Source, Scanner ? &*Scanner : nullptr, Header, AskColor, Options, Details.Colors);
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
    bool Cancelled = false;
    for (std::size_t Y = 0; Y < Height; ++Y) {
        std::string_view Keys;
        if (Scanner) {
            // A row that the end of the text cuts would leave pixels no colour of the file's.
            bool Closed;
            const std::optional<std::string_view> Text = Scanner->Next(Closed);
            if (!Text || !Closed)
                throw platform::EInvalidGraphic(platform::messages::FormatMessage(
                    platform::messages::kXpmEndsInRowFormat, std::to_string(Y + 1)));
            Keys = Text->substr(0, RowChars - 1);
        } else {
            Keys = NextQuotedLine(Source, RowChars).substr(1);
        }
        Pixels.resize(Pixels.size() + Width);
        std::uint32_t* Row = Pixels.data() + Y * Width;
        Lookup.DecodeRow(Keys, Row, Width);
        if (HasSystemColors)
            for (std::size_t X = 0; X < Width; ++X)
                if (Row[X] & kSystemColorBit)
                    Row[X] = platform::ColorToRGB(static_cast<TColor>(Row[X]));
        if (RowDone(static_cast<int>(Y), static_cast<int>(Height))) {
            Cancelled = true;
            break;
        }
    }
    if (Scanner && WithExtensions && !Cancelled)
        ReadExtensions(*Scanner, Details.Extensions);
    Pixels.resize(Width * Height, Unread);
    // A picture without pixels is an empty bitmap, whichever of its sides is 0.
    const bool Empty = Pixels.empty();
    NewBitmap.SetPixelData(static_cast<std::int16_t>(Empty ? 0 : Width),
        static_cast<std::int16_t>(Empty ? 0 : Height), std::move(Pixels), {}, ColorTable.WithAlpha);
    if (Scanner && Options.Details && !Cancelled) {
        for (std::size_t Entry = 0; Entry < Details.Colors.size(); ++Entry)
            Details.Colors[Entry].Pixel = ColorTable.Values[Entry];
        *Options.Details = std::move(Details);
    }
    return true;
}

}
