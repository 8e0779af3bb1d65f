#pragma once
// The form model of the instance "Test" over the test's own folder.

#include <memory>
#include <string>
#include <vector>

#include "config/srv_config.h"
#include "setup/form/setup_form_model.h"
#include "setup_fixture.h"
#include "support/backoffice_db.h"

class FormModelTest : public SetupTest {
protected:
    void SetUp() override {
        TBackOfficeDb::RegisterOdbcIni();
        SetupTest::SetUp();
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

    // A form loaded as the window loads it when first shown: instance name first.
    std::unique_ptr<TSetupFormModel> Show(const std::string& commandLine = "-setup -n=Test") {
        auto form = std::make_unique<TSetupFormModel>();
        form->SetInstanceName(commandLine);
        form->FormShow();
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

    // A form whose checks all pass: a connection, a user and an export folder.
    std::unique_ptr<TSetupFormModel> ValidForm() {
        MakeFolder(PathOf("eksport"));
        WriteConfig({"NazwaPolaczenia=" + db_.Dsn(), "Uzytkownik=test",
                     "KatalogEksp=" + PathOf("eksport")});
        return Show();
    }

    bool LogHas(const std::string& text) const {
        return ReadFile(LogPath()).find(text) != std::string::npos;
    }

    TBackOfficeDb db_;
};
