// The two folder buttons of the setup window.

#include <QLineEdit>

#include "platform/text_tools.h"
#include "setup/dir_box.h"
#include "config/file_checks.h"
#include "setup/setup_form.h"

void TMySetupForm::SBEksportClick() {
    // Cancel leaves the field unchanged.
    if (const auto folder = PickFolder(EdEksport->text().toStdString())) {
        EdEksport->setText(QString::fromStdString(*folder));
    }
}

void TMySetupForm::Sb7ZipClick() {
    const auto folder = PickFolder(Ed7Zip->text().toStdString());
    if (!folder) {
        return;
    }
    // The warning does not stop the choice: the folder is stored in Ed7Zip even without the
    // archiver.
    if (!ArchiverExistsIn(*folder)) {
        MsgBox(std::string("We wskazanym katalogu nie znaleziono pliku ") + kArchiverFileName +
                   ". Proszę wskazać poprawny katalog.",
               "Brak pliku", kMsgBoxWarning);
    }
    Ed7Zip->setText(QString::fromStdString(*folder));
}
