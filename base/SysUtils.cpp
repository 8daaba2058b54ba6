/*
 * Reads 32-bit integers from text and cuts the file name off a path. StrToInt takes leading
 * spaces, a sign and a '$' for hexadecimal, in that order, then digits to the very end: " -$1F"
 * gives -31.
 */
#include "base/SysUtils.h"

#include "base/Exceptions.h"

namespace platform {

namespace {

int DigitValue(char C, int Base)
{
    int Value = -1;
    if (C >= '0' && C <= '9')
        Value = C - '0';
    else if (C >= 'a' && C <= 'f')
        Value = C - 'a' + 10;
    else if (C >= 'A' && C <= 'F')
        Value = C - 'A' + 10;
    // The letter 'a' is worth 10, so base 10 refuses it.
    return Value < Base ? Value : -1;
}

}

std::int32_t StrToInt(std::string_view Text)
{
    std::size_t Position = 0;
    while (Position < Text.size() && Text[Position] == ' ')
        ++Position;
    bool Negative = false;
    if (Position < Text.size() && (Text[Position] == '+' || Text[Position] == '-')) {
        Negative = Text[Position] == '-';
        ++Position;
    }
    int Base = 10;
    if (Position < Text.size() && Text[Position] == '$') {
        Base = 16;
        ++Position;
    }
    if (Position == Text.size())
        throw EConvertError(Text);
    // The magnitude may reach 2^31 only for a negative value.
    const std::int64_t Limit = Negative ? 2147483648LL : 2147483647LL;
    std::int64_t Magnitude = 0;
    for (; Position < Text.size(); ++Position) {
        int Digit = DigitValue(Text[Position], Base);
        if (Digit < 0)
            throw EConvertError(Text);
        Magnitude = Magnitude * Base + Digit;
        // Checked after each digit, so Magnitude is at most 2^31 before the next multiplication
        // and 64 bits cannot overflow, however long the text.
        if (Magnitude > Limit)
            throw EConvertError(Text);
    }
    return static_cast<std::int32_t>(Negative ? -Magnitude : Magnitude);
}

std::string_view ExtractFileName(std::string_view Path)
{
    auto Separator = Path.find_last_of("/\\:");
    // A path that ends in a separator gives an empty name.
    return Separator == std::string_view::npos ? Path : Path.substr(Separator + 1);
}

}
