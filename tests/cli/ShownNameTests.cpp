/*
 * Checks how file names are made fit to be shown on a terminal. A table fixes the exact result:
 * printable names stay bare, while control characters and broken UTF-8 are put in shell quotes
 * with escapes. A second test tries byte values in bulk and only asks, through a small scanner,
 * that no raw control remains.
 */
#include "cli/ShownName.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace std::string_literals;

// True when Text holds a byte that a terminal takes as a control: C0, DEL, or a C1 control
// (U+0080 to U+009F, C2 80 to C2 9F in UTF-8).
bool HoldsRawControl(const std::string& Text)
{
    for (std::size_t Index = 0; Index < Text.size(); ++Index) {
        const auto Byte = static_cast<unsigned char>(Text[Index]);
        if (Byte < 0x20 || Byte == 0x7F)
            return true;
        // C2 A0 is the first pair that passes. A C2 at the very end has no partner and is not
        // counted.
        if (Byte == 0xC2 && Index + 1 < Text.size()
            && static_cast<unsigned char>(Text[Index + 1]) < 0xA0)
            return true;
    }
    return false;
}

TEST(ShownNameTest, PrintableNamesStandAsTheyAreAndOthersAreQuotedForTheShell)
{
    // Some literals are split because a hex escape takes every hex digit that follows: "\xA0b"
    // would be read as one number. The name with a NUL needs the s suffix, or it would end at the
    // NUL. Inside quotes a single quote closes them, stands escaped and opens them again.
    const struct {
        const char* What;
        std::string Name;
        std::string Shown;
    } Cases[] = {
        { "plain", "icons/a.bmp", "icons/a.bmp" },
        { "empty", "", "" },
        { "spaces", "my icon.bmp", "my icon.bmp" },
        { "quotes among printable characters", "it's \"a\".bmp", "it's \"a\".bmp" },
        { "UTF-8 letters", "caf\xC3\xA9.xpm", "caf\xC3\xA9.xpm" },
        { "a 4-byte character", "\xF0\x9F\x98\x80.bmp", "\xF0\x9F\x98\x80.bmp" },
        { "no-break space, the first after the C1 controls",
            "a\xC2\xA0"
            "b",
            "a\xC2\xA0"
            "b" },
        { "ESC", "a\x1B[31mb", "'a'$'\\033''[31mb'" },
        { "ESC first", "\x1B", "$'\\033'" },
        { "newline", "x\ny", "'x'$'\\n''y'" },
        { "tab and carriage return", "\t\r", "$'\\t\\r'" },
        { "NUL", "a\0b"s, "'a'$'\\000''b'" },
        { "DEL", "a\x7F", "'a'$'\\177'" },
        { "C1 CSI",
            "a\xC2\x9B"
            "2J",
            "'a'$'\\302\\233''2J'" },
        { "C1, first", "\xC2\x80", "$'\\302\\200'" },
        { "C1, last", "\xC2\x9F", "$'\\302\\237'" },
        { "a quote in a quoted name", "it's\n", "'it'\\''s'$'\\n'" },
        { "only a quote and a control", "'\x07", "''\\'''$'\\a'" },
        { "invalid UTF-8", "a\xFF", "'a'$'\\377'" },
        { "a lone continuation byte", "\x80x", "$'\\200''x'" },
        { "a character cut short", "\xE2\x82", "$'\\342\\202'" },
        { "an overlong form", "\xC0\xAF", "$'\\300\\257'" },
        { "a surrogate", "\xED\xA0\x80", "$'\\355\\240\\200'" },
        { "a 4-byte character kept among controls", "\xF0\x9F\x98\x80\n",
            "'\xF0\x9F\x98\x80'$'\\n'" },
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        EXPECT_EQ(cli::ShownName(Case.Name), Case.Shown);
    }
}

TEST(ShownNameTest, NoControlOfAnyKindReachesTheTerminalRaw)
{
    // Every byte, and every two-byte sequence that begins with C2, behind a printable letter
    // and before one, so that each also meets the quoting of its neighbours.
    for (int Byte = 0; Byte < 256; ++Byte) {
        // The quote behind the byte must itself be escaped once the name is quoted, so both kinds
        // of escaping meet.
        const std::string Name = "a"s + char(Byte) + "'b";
        EXPECT_FALSE(HoldsRawControl(cli::ShownName(Name))) << "byte " << Byte;
        // Covers valid C1 controls as well as pairs where C2 is followed by a byte that cannot
        // continue it.
        const std::string Pair = "a\xC2"s + char(Byte) + "'b";
        EXPECT_FALSE(HoldsRawControl(cli::ShownName(Pair))) << "C2 " << Byte;
    }
}

}
