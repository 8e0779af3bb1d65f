#include "setup/setup_application.h"

#include <QApplication>

#include "platform/exceptions.h"
#include "platform/text_tools.h"
#include "setup/form/instance_name.h"
#include "setup/message_box.h"
#include "setup/qt_translation.h"
#include "setup/setup_form.h"

int RunSetupApplication(int& argc, char** argv, const std::string& commandLine) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brovik Service Setup"));
    InstallPolishQtTranslation(application);
    TQtMsgBoxScope messageBoxes;
    try {
        const std::string instanceName = InstanceNameFromCommandLine(commandLine);
        if (!IsSafeInstanceName(instanceName)) {
            MsgBox("Nazwa instancji nie może zawierać znaku '/', '\\' ani \"..\": " + instanceName,
                   "Błędna konfuguracja", kMsgBoxError);
            return 1;
        }
        TMySetupForm form;
        form.SetInstanceName(commandLine);
        form.show();
        return QApplication::exec();
    } catch (...) {
        ShowCurrentException();
        return 1;
    }
}
