#pragma once

#include <functional>

namespace xpm {

// Runs after every pixel row with the row's number (from 0) and the number of rows; returns
// true when the user has cancelled, which ends the row phase at once.
using TRowDoneStep = std::function<bool(int Row, int RowCount)>;

}
