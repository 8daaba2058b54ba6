/*
 * Decides in a first walk whether a name can be shown unchanged, and only otherwise builds a
 * quoted form in a second. Both walks step by PrintableLength, whose 0 means that the byte at this
 * position has to be escaped. It reads the first byte unchecked, so it must be given text that is
 * not empty, which both loop conditions ensure.
 */
#include "cli/ShownName.h"

#include <cstddef>
#include <cstdint>

namespace cli {

namespace {

bool InRange(unsigned char Byte, unsigned char Low, unsigned char High)
{
    return Byte >= Low && Byte <= High;
}

// The length of the valid UTF-8 character at the start of Text that is not a control
// character, or 0.
std::size_t PrintableLength(std::string_view Text)
{
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters
    // without the cast.
    const auto Byte = [&](std::size_t Index) { return static_cast<unsigned char>(Text[Index]); };
    const unsigned char Lead = Byte(0);
    if (Lead < 0x20 || Lead == 0x7F)
        return 0;
    if (Lead < 0x80)
        return 1;
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    std::size_t Length = 0;
    unsigned char Low = 0x80, High = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms.
    if (InRange(Lead, 0xC2, 0xDF))
        Length = 2;
    else if (InRange(Lead, 0xE0, 0xEF))
        Length = 3;
    else if (InRange(Lead, 0xF0, 0xF4))
        Length = 4;
    else
        return 0;
    // For example ED A0 80 would decode to the surrogate U+D800, and E0 80 80 to an overlong zero.
    if (Lead == 0xE0)
        Low = 0xA0;
    else if (Lead == 0xED)
        High = 0x9F;
    else if (Lead == 0xF0)
        Low = 0x90;
    else if (Lead == 0xF4)
        High = 0x8F;
    // The length is tested first, so a character cut off by the end of the text is refused without
    // reading past it.
    if (Text.size() < Length || !InRange(Byte(1), Low, High))
        return 0;
    for (std::size_t Index = 2; Index < Length; ++Index)
        if (!InRange(Byte(Index), 0x80, 0xBF))
            return 0;
    // The C1 controls, U+0080 to U+009F.
    if (Lead == 0xC2 && Byte(1) < 0xA0)
        return 0;
    return Length;
}

void AppendEscaped(std::string& Out, unsigned char Byte)
{
    switch (Byte) {
    case '\a':
        Out += "\\a";
        return;
    case '\b':
        Out += "\\b";
        return;
    case '\t':
        Out += "\\t";
        return;
    case '\n':
        Out += "\\n";
        return;
    case '\v':
        Out += "\\v";
        return;
    case '\f':
        Out += "\\f";
        return;
    case '\r':
        Out += "\\r";
        return;
    default:
        // Three octal digits, from the top two bits down: 0x1B gives 0, 3 and 3, written as \033,
        // and 0xFF gives \377.
        Out.push_back('\\');
        Out.push_back(static_cast<char>('0' + (Byte >> 6)));
        Out.push_back(static_cast<char>('0' + ((Byte >> 3) & 7)));
        Out.push_back(static_cast<char>('0' + (Byte & 7)));
    }
}

}

// A name of it's and a newline becomes 'it'\''s'$'\n'. Spaces or quotes alone do not cause
// quoting, and an empty name comes back empty.
std::string ShownName(std::string_view Name)
{
    bool Plain = true;
    for (std::size_t Position = 0; Plain && Position < Name.size();) {
        const std::size_t Length = PrintableLength(Name.substr(Position));
        Plain = Length > 0;
        Position += Length;
    }
    if (Plain)
        return std::string(Name);

    // Printable runs stand in single quotes, the other bytes in $'...' as C escapes.
    std::string Shown;
    enum class TRun { None, Quoted, Escaped } Run = TRun::None;
    // Closes the open run, if there is one, and opens the wanted one; neighbours of the same kind
    // share a run.
    auto Enter = [&](TRun Wanted) {
        if (Run == Wanted)
            return;
        if (Run != TRun::None)
            Shown.push_back('\'');
        Shown += Wanted == TRun::Quoted ? "'" : "$'";
        Run = Wanted;
    };
    for (std::size_t Position = 0; Position < Name.size();) {
        const std::size_t Length = PrintableLength(Name.substr(Position));
        if (Length == 0) {
            Enter(TRun::Escaped);
            AppendEscaped(Shown, static_cast<unsigned char>(Name[Position]));
            // Only one byte is passed over, so a valid character right after a stray byte is still
            // recognised.
            ++Position;
            continue;
        }
        Enter(TRun::Quoted);
        // A single quote cannot stand inside single quotes: this closes them, adds an escaped
        // quote and opens them again, so Run remains Quoted.
        if (Name[Position] == '\'')
            Shown += "'\\''";
        else
            Shown.append(Name.substr(Position, Length));
        Position += Length;
    }
    // A name that gets here has at least one byte, so a run is open.
    Shown.push_back('\'');
    return Shown;
}

}
