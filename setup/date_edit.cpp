/*
 * Converts between Qt date pickers and back-office date values, which are counted in days from
 * kDayZero.
 */
#include "setup/date_edit.h"

#include <QDateEdit>

namespace {

const QDate kDayZero(1899, 12, 30);

}  // namespace

QDateEdit* MakeDateEdit(QWidget* parent, const char* name) {
    auto* picker = new QDateEdit(parent);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // With this minimum, the picker cannot show a day before kDayZero, so DateOf never yields a
    // negative count.
    picker->setMinimumDate(kDayZero);
    return picker;
}

TDateTime DateOf(const QDateEdit* picker) {
    // For example, 1900-01-01 is two days after kDayZero and gives 2.
    return static_cast<TDateTime>(kDayZero.daysTo(picker->date()));
}

void SetDateOf(QDateEdit* picker, TDateTime value) {
    picker->setDate(kDayZero.addDays(TdtTools::WholeDay(value)));
}
