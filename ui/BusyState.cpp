/*
 * Ties the two windows to the lifetime of one object and turns finished rows into a percentage:
 * row 0 of 4 gives 25, row 3 gives 100.
 */
#include "ui/BusyState.h"

#include "platform/window/Application.h"
#include "ui/Bitloom1.h"
#include "ui/Bitloom2.h"

#include <cstdint>

using namespace platform;

TBusyState::TBusyState()
{
    Form1->SetEnabled(false);
    Form2->Gauge1->SetProgress(0);
    Form2->Show();
}

TBusyState::~TBusyState()
{
    Form2->Hide();
    Form1->SetEnabled(true);
}

bool TBusyState::RowDone(int Row, int RowCount)
{
    // 64-bit, so the product cannot overflow for any row count.
    Form2->Gauge1->SetProgress(static_cast<std::int32_t>((std::int64_t(Row) + 1) * 100 / RowCount));
    // Must come before the flag is read, since a click on Cancel sets it only when its message is
    // dispatched.
    Application->ProcessMessages();
    return Form2->Cancelled;
}
