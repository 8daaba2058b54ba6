/*
 * Fills message templates in a single pass over the template, so a "%s" inside an argument is not
 * expanded again.
 */
#include "cli/Messages.h"

namespace cli::messages {

std::string Format(std::string_view Format, std::initializer_list<std::string_view> Arguments)
{
    std::string Result;
    auto Next = Arguments.begin();
    for (std::size_t Position = 0; Position < Format.size(); ++Position) {
        const bool Placeholder = Format[Position] == '%' && Position + 1 < Format.size()
            && (Format[Position + 1] == 's' || Format[Position + 1] == 'd');
        // Once the arguments are used up, a further placeholder is copied as it stands. "%d" takes
        // text like "%s", so numbers come already formatted.
        if (Placeholder && Next != Arguments.end()) {
            Result.append(*Next++);
            ++Position;
        } else {
            Result.push_back(Format[Position]);
        }
    }
    return Result;
}

}
