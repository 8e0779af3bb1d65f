// The question boxes of the window answer in Polish: Qt's own translation is loaded.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "platform/text_tools.h"
#include "setup/message_box.h"
#include "setup/qt_translation.h"

namespace {

// Mnemonic ampersands are dropped so "&Tak" compares as "Tak"; a box without that button gives an
// empty string.
QString ButtonText(QMessageBox* box, QMessageBox::StandardButton which) {
    QAbstractButton* button = box->button(which);
    return button == nullptr ? QString() : button->text().remove(QLatin1Char('&'));
}

TEST(QtTranslationTest, QuestionBoxesShowTakAndNie) {
    ASSERT_TRUE(InstallPolishQtTranslation(*QCoreApplication::instance()))
        << "qtbase_pl.qm is missing from Qt's translations folder";
    QString yes;
    QString no;
    QString ok;
    // The zero-delay timer fires only once the box's modal loop runs, so it can read the buttons
    // and click No, which lets ShowQtMessageBox return; a failed ASSERT here leaves only the
    // lambda.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        yes = ButtonText(box, QMessageBox::Yes);
        no = ButtonText(box, QMessageBox::No);
        box->button(QMessageBox::No)->click();
    });
    // The No result comes from the click queued in the timer above.
    EXPECT_EQ(ShowQtMessageBox("Czy wykonać eksport?", "Pytanie", kMsgBoxQuestionYesNo),
              kMsgBoxResultNo);
    EXPECT_EQ(yes, QString::fromUtf8("Tak"));
    EXPECT_EQ(no, QString::fromUtf8("Nie"));

    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        ok = ButtonText(box, QMessageBox::Ok);
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(ShowQtMessageBox("Zapisano", "Informacja", kMsgBoxInformation), kMsgBoxResultOk);
    // Only that an OK caption was read is checked, not its wording.
    EXPECT_FALSE(ok.isEmpty());
}

}  // namespace
