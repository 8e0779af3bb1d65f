// The two folder buttons of the window open the picker and take its answer.

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "form_fixture.h"
#include "setup/dir_box.h"
#include "setup/form/instance_name.h"

namespace {

// Presses a button of the picker once it is open, after typing the folder when one is given.
void InPicker(const char* button, const std::string& folder = {}) {
    QTimer::singleShot(0, [button, folder] {
        auto* dialog = dynamic_cast<TFrmDirBox*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        if (!folder.empty()) {
            dialog->SetDirectory(folder);
        }
        dialog->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    });
}

TEST_F(SetupFormTest, FolderButtonsFillTheirFieldOnOkOnly) {
    MakeFolder(PathOf("eksport"));
    auto form = Show();
    form->EdEksport->setText(QStringLiteral("stary"));
    InPicker("BtnCancel", PathOf("eksport"));
    form->SBEksport->click();
    EXPECT_EQ(form->EdEksport->text().toStdString(), "stary");
    InPicker("BtnOK", PathOf("eksport"));
    form->SBEksport->click();
    EXPECT_EQ(form->EdEksport->text().toStdString(), PathOf("eksport"));
    EXPECT_TRUE(boxes.empty());

    InPicker("BtnOK", "/usr/bin");
    form->Sb7Zip->click();
    EXPECT_EQ(form->Ed7Zip->text().toStdString(), "/usr/bin");
    EXPECT_TRUE(boxes.empty());
    // A folder without the program is taken all the same, with a warning.
    InPicker("BtnOK", PathOf("eksport"));
    form->Sb7Zip->click();
    EXPECT_EQ(form->Ed7Zip->text().toStdString(), PathOf("eksport"));
    EXPECT_EQ(boxes, (std::vector<TShownBox>{
                         {"We wskazanym katalogu nie znaleziono pliku 7z. Proszę wskazać poprawny "
                          "katalog.",
                          "Brak pliku", 48}}));
}

TEST(InstanceNameTest, NamesThatWouldLeaveTheProgramFolderAreRefused) {
    EXPECT_TRUE(IsSafeInstanceName(""));
    EXPECT_TRUE(IsSafeInstanceName("Sklep1"));
    EXPECT_TRUE(IsSafeInstanceName("a.b"));
    EXPECT_FALSE(IsSafeInstanceName("../x"));
    EXPECT_FALSE(IsSafeInstanceName(".."));
    EXPECT_FALSE(IsSafeInstanceName("a/b"));
    EXPECT_FALSE(IsSafeInstanceName("a\\b"));
    // The window's refusal names the instance as the command line gives it.
    EXPECT_EQ(InstanceNameRefusal("-setup -n=Sklep1"), std::nullopt);
    EXPECT_EQ(InstanceNameRefusal("-setup -n=..\\x"),
              "Nazwa instancji nie może zawierać znaku '/', '\\' ani \"..\": ..\\x");
}

}  // namespace
