#pragma once
// The date pickers of the setup window and their back-office date values.

#include "platform/date_time.h"

class QDateEdit;
class QWidget;

// A date picker with a drop-down calendar, showing YYYY-MM-DD.
QDateEdit* MakeDateEdit(QWidget* parent, const char* name);

// The picked day at 00:00.
TDateTime DateOf(const QDateEdit* picker);
// Shows the whole day of the value.
void SetDateOf(QDateEdit* picker, TDateTime value);
