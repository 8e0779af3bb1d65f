// The up/down editors, the enabling rules and the default-port box.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "form_fixture.h"

namespace {

using TArrow = TMEditor::TArrow;

// Looks the editor up by object name among the form's children; an unknown name gives a null
// pointer.
TMEditor* EditorOf(TMySetupForm& form, const std::string& name) {
    return form.findChild<TMEditor*>(QString::fromStdString(name));
}

// Each case sets the text, steps once and checks the text. Values stay within each editor's range:
// MEdStart 0 to 999, MEdIlePlikowLogu 2 to 99999, MEdRozmiarPlikowLogu 1 to 99999. Text that is
// not a number steps as if it were 1, so "abc" goes Up to "2". A MEdIlePlikowLogu step that starts
// below 2 leaves the text empty.
TEST_F(SetupFormTest, ArrowsStepWithinTheirLimits) {
    struct TArrowCase {
        const char* editor;
        const char* before;
        TArrow arrow;
        const char* after;
    };
    const TArrowCase cases[] = {
        {"MEdStart", "999", TArrow::Up, "999"},
        {"MEdStart", "998", TArrow::Up, "999"},
        {"MEdStart", "1", TArrow::Down, "0"},
        {"MEdStart", "0", TArrow::Down, "0"},
        {"MEdStart", "abc", TArrow::Up, "2"},
        {"MEdStart", "", TArrow::Down, "0"},
        {"MEdIlePlikowLogu", "3", TArrow::Down, "2"},
        {"MEdIlePlikowLogu", "2", TArrow::Down, "2"},
        {"MEdIlePlikowLogu", "99999", TArrow::Up, "99999"},
        {"MEdIlePlikowLogu", "99998", TArrow::Up, "99999"},
        {"MEdIlePlikowLogu", "-1", TArrow::Up, ""},
        {"MEdIlePlikowLogu", "0", TArrow::Down, ""},
        {"MEdIlePlikowLogu", "x", TArrow::Up, "2"},
        {"MEdRozmiarPlikowLogu", "2", TArrow::Down, "2"},
        {"MEdRozmiarPlikowLogu", "1", TArrow::Down, "1"},
        {"MEdRozmiarPlikowLogu", "50", TArrow::Up, "51"},
        {"MEdRozmiarPlikowLogu", "99999", TArrow::Up, "99999"},
        {"MEdRozmiarPlikowLogu", "x", TArrow::Down, "1"},
    };
    auto form = Show();
    // The log-limit editors are disabled until CbOgraniczPlikiLog is ticked (see
    // LogLimitsAreEnabledOnlyWhileLimited), so it is ticked before any stepping.
    form->CbOgraniczPlikiLog->click();
    for (const TArrowCase& c : cases) {
        TMEditor* editor = EditorOf(*form, c.editor);
        editor->SetText(c.before);
        editor->stepBy(c.arrow == TArrow::Up ? 1 : -1);
        EXPECT_EQ(editor->Text(), c.after) << c.editor << " from \"" << c.before << "\"";
    }
}

TEST_F(SetupFormTest, TypedTextIsAcceptedWithItsOwnLimits) {
    struct TTypedCase {
        const char* editor;
        const char* typed;
        const char* after;
    };
    // Typed text is checked when Return commits it. A number below the floor is raised to it ("0"
    // and "-5" become "1" in MEdStart), leading zeros are dropped, text that is not a number stays
    // as typed, and MEdStart keeps three characters.
    const TTypedCase cases[] = {
        {"MEdStart", "0", "1"},
        {"MEdStart", "-5", "1"},
        {"MEdStart", "007", "7"},
        {"MEdStart", "abc", "abc"},
        {"MEdStart", "12345", "123"},  // three characters at most
        {"MEdIlePlikowLogu", "1", "2"},
        {"MEdIlePlikowLogu", "999", "999"},
        {"MEdRozmiarPlikowLogu", "0", "1"},
        {"MEdRozmiarPlikowLogu", "1", "1"},
        {"MEdRozmiarPlikowLogu", "2", "2"},
        {"MEdRozmiarPlikowLogu", "-", "-"},
    };
    auto form = Show();
    form->CbOgraniczPlikiLog->click();
    for (const TTypedCase& c : cases) {
        TMEditor* editor = EditorOf(*form, c.editor);
        editor->SetText("");
        QTest::keyClicks(editor, QString::fromLatin1(c.typed));
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_EQ(editor->Text(), c.after) << c.editor << " typed \"" << c.typed << "\"";
    }
}

// The editor keeps focus with "0" still uncommitted. SaveConfiguration must take that text through
// the same check and store "1".
TEST_F(SetupFormTest, SavingTakesTheTextStillBeingTyped) {
    auto form = ValidForm();
    form->activateWindow();
    form->MEdStart->setFocus();
    form->MEdStart->SetText("");
    QTest::keyClicks(form->MEdStart, QStringLiteral("0"));
    ASSERT_TRUE(form->MEdStart->hasFocus());
    ASSERT_TRUE(form->SaveConfiguration());
    EXPECT_EQ(ReadAsService().GetStr("IleMinutOczekiwaniaPrzedStartem"), "1");
}

TEST_F(SetupFormTest, LogLimitsAreEnabledOnlyWhileLimited) {
    auto form = Show();
    QWidget* limits[] = {form->MEdIlePlikowLogu, form->MEdRozmiarPlikowLogu, form->LblIloscPlikow,
                         form->LblRozmiar, form->LblMB};
    for (QWidget* control : limits) {
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
    form->CbOgraniczPlikiLog->click();
    for (QWidget* control : limits) {
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    }
    form->MEdIlePlikowLogu->SetText("7");
    // Unticking disables the editor but keeps the value 7 that was already set.
    form->CbOgraniczPlikiLog->click();
    EXPECT_FALSE(form->MEdIlePlikowLogu->isEnabled());
    EXPECT_EQ(form->MEdIlePlikowLogu->Text(), "7");
}

TEST_F(SetupFormTest, TransferKindEnablesTheKeyPasswordAndTheDefaultPortFollowsIt) {
    auto form = Show();
    TMySetupForm& f = *form;
    EXPECT_FALSE(f.EdHasloPriv->isEnabled());
    EXPECT_FALSE(f.LblHasloKlPr->isEnabled());
    f.EdPortFTP->setText("2121");
    // Ticking the default-port box replaces 2121 with 21 for FTP; unticking it later leaves 21 in
    // place.
    f.CbDomyslnyPortFTP->click();
    EXPECT_EQ(f.EdPortFTP->text().toStdString(), "21");
    f.CbDomyslnyPortFTP->click();
    EXPECT_FALSE(f.CbDomyslnyPortFTP->isChecked());
    EXPECT_EQ(f.EdPortFTP->text().toStdString(), "21");

    f.CbDomyslnyPortFTP->click();
    // With the box ticked, switching to sFTP moves the port to 22 and enables the key password and
    // its label.
    f.RBsFTP->click();
    EXPECT_EQ(f.EdPortFTP->text().toStdString(), "22");
    EXPECT_TRUE(f.EdHasloPriv->isEnabled());
    EXPECT_TRUE(f.LblHasloKlPr->isEnabled());
    // Password login disables the key password but leaves the password and passive-mode fields
    // enabled.
    f.RBsFTPHaslo->click();
    EXPECT_FALSE(f.EdHasloPriv->isEnabled());
    EXPECT_TRUE(f.EdHasloFTP->isEnabled());
    EXPECT_TRUE(f.CbTrybPasywny->isEnabled());
    f.RBFTP->click();
    EXPECT_EQ(f.EdPortFTP->text().toStdString(), "21");

    // Without the box the port is left as typed.
    f.CbDomyslnyPortFTP->click();
    // With the box unticked, switching the transfer kind keeps the typed port 990.
    f.EdPortFTP->setText("990");
    f.RBsFTP->click();
    EXPECT_EQ(f.EdPortFTP->text().toStdString(), "990");
    // Packing and schedule enable nothing.
    f.CbZip->setChecked(false);
    EXPECT_TRUE(f.Ed7Zip->isEnabled());
    EXPECT_TRUE(f.CbTydzien->isEnabled());
}

}  // namespace
