#pragma once

#include <QStringList>
#include <string_view>

namespace platform::qt {

// Turns a filter of alternating descriptions and patterns ("Bitmaps|*.bmp|All files (*.*)|*.*")
// into Qt name filters ("Bitmaps (*.bmp)", "All files (*.*) (*)"). Patterns separated by ";"
// become Qt's space-separated list, and "*.*" becomes "*", which matches every file, also one
// whose name has no dot.
QStringList NameFiltersFromFilter(std::string_view Filter);

}
