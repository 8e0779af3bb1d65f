#pragma once
// A setup window of the instance "Test" over the test's own folder.

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "config/srv_config.h"
#include "setup/setup_form.h"
#include "setup_fixture.h"
#include "support/backoffice_db.h"

class SetupFormTest : public QtSetupTest {
protected:
    void SetUp() override {
        TBackOfficeDb::RegisterOdbcIni();
        QtSetupTest::SetUp();
    }

    std::string ConfigPath() const { return PathOf("BrovikSrvTest.conf"); }
    std::string LogPath() const { return PathOf("SrvKonfTest.log"); }

    // The configuration file from lines such as "FtpPort=2121".
    void WriteConfig(const std::vector<std::string>& lines) const {
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\r\n";
        }
        WriteFile(ConfigPath(), text);
    }

    // A window shown as the program shows it: instance name first.
    std::unique_ptr<TMySetupForm> Show(const std::string& commandLine = "-setup -n=Test") {
        auto form = std::make_unique<TMySetupForm>();
        form->SetInstanceName(commandLine);
        form->show();
        QApplication::processEvents();
        return form;
    }

    // The values a service of the instance reads from the file.
    TSrvConfig ReadAsService() const {
        TSrvConfig config;
        config.SetServiceDefaults();
        config.SetFileName(ConfigFileName("Test"));
        config.Read();
        return config;
    }

    // A window whose checks all pass: a connection, a user and an export folder.
    std::unique_ptr<TMySetupForm> ValidForm() {
        MakeFolder(PathOf("eksport"));
        WriteConfig({"NazwaPolaczenia=" + db_.Dsn(), "Uzytkownik=test",
                     "KatalogEksp=" + PathOf("eksport")});
        return Show();
    }

    TBackOfficeDb db_;
};
