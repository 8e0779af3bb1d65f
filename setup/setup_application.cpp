#include "setup/setup_application.h"

#include <QApplication>
#include <QtGlobal>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/text_tools.h"
#include "service/exit_status.h"
#include "setup/form/instance_name.h"
#include "setup/message_box.h"
#include "setup/qt_translation.h"
#include "setup/setup_form.h"

namespace {

// A message of Qt held while the application starts.
struct THeldMessage {
    QtMsgType Type;
    std::string Category;
    std::string Text;
};

std::vector<THeldMessage>& HeldMessages() {
    static std::vector<THeldMessage> held;
    return held;
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : "nie ustawiono";
}

// Qt ends the process (abort) when no platform plugin, that is no screen, can be used.
// While the application starts, its messages are held; its fatal one ends the program
// with the exit status of an unavailable window and one line that says why.
void StartingMessageHandler(QtMsgType type, const QMessageLogContext& context,
                            const QString& text) {
    const std::string message = text.toStdString();
    if (type != QtFatalMsg) {
        HeldMessages().push_back(
            {type, context.category != nullptr ? context.category : "", message});
        return;
    }
    std::string reason = message.substr(0, message.find('\n'));
    for (const THeldMessage& held : HeldMessages()) {
        if (held.Category.starts_with("qt.qpa")) {
            reason = held.Text;
            break;
        }
    }
    reason = TxTools::Trim(reason);
    std::cerr << "Tryb konfiguracji (-setup) nie jest dostępny: nie można otworzyć okna na "
                 "żadnym ekranie (DISPLAY: "
              << EnvironmentValue("DISPLAY")
              << ", WAYLAND_DISPLAY: " << EnvironmentValue("WAYLAND_DISPLAY")
              << ", QT_QPA_PLATFORM: " << EnvironmentValue("QT_QPA_PLATFORM") << "; Qt: " << reason
              << "). Instancję można skonfigurować poleceniem -config.\n"
              << std::flush;
    std::_Exit(kExitSetupUnavailable);
}

// Holds Qt's messages from construction on; on destruction hands them on to the handler
// that was there before.
class TStartingMessages {
public:
    TStartingMessages() : previous_(qInstallMessageHandler(StartingMessageHandler)) {}
    ~TStartingMessages() {
        qInstallMessageHandler(previous_);
        for (const THeldMessage& held : HeldMessages()) {
            const QMessageLogger logger(nullptr, 0, nullptr, held.Category.c_str());
            switch (held.Type) {
                case QtDebugMsg:
                    logger.debug("%s", held.Text.c_str());
                    break;
                case QtInfoMsg:
                    logger.info("%s", held.Text.c_str());
                    break;
                default:
                    logger.warning("%s", held.Text.c_str());
                    break;
            }
        }
        HeldMessages().clear();
    }
    TStartingMessages(const TStartingMessages&) = delete;
    TStartingMessages& operator=(const TStartingMessages&) = delete;

private:
    QtMessageHandler previous_;
};

// The application, built while Qt's start messages are held.
std::unique_ptr<QApplication> StartApplication(int& argc, char** argv) {
    TStartingMessages starting;
    return std::make_unique<QApplication>(argc, argv);
}

}  // namespace

int RunSetupApplication(int& argc, char** argv, const std::string& commandLine) {
    const std::unique_ptr<QApplication> started = StartApplication(argc, argv);
    QApplication& application = *started;
    QApplication::setApplicationName(QStringLiteral("Brovik Service Setup"));
    InstallPolishQtTranslation(application);
    TQtMsgBoxScope messageBoxes;
    try {
        if (const auto refusal = InstanceNameRefusal(commandLine)) {
            MsgBox(*refusal, "Błędna konfuguracja", kMsgBoxError);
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
