#pragma once
// The form model of the instance "Test" over the test's own folder.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/srv_config.h"
#include "platform/text_tools.h"
#include "setup/form/setup_form_model.h"
#include "setup_fixture.h"
#include "support/backoffice_db.h"

class FormModelTest : public SetupTest {
protected:
    // The form's view: notes its boxes in `boxes` and the texts of its busy work in
    // `busyTexts`, and runs the work at once.
    class TFakeView : public TSetupFormView {
    public:
        explicit TFakeView(FormModelTest& test) : test_(test) {}
        int Message(const std::string& text, const std::string& title, int flags) override {
            return test_.ShowBox(text, title, flags);
        }
        void RunWhileBusy(const std::string& text, const std::function<void()>& work) override {
            test_.busyTexts.push_back(text);
            work();
        }
        void ShowError(const std::string& text) override {
            test_.ShowBox(text, "error", 16);  // the stop icon
        }

    private:
        FormModelTest& test_;
    };

    void SetUp() override {
        TBackOfficeDb::RegisterOdbcIni();
        SetupTest::SetUp();
        // The form speaks only through its view.
        SetMsgBoxHandler([](const std::string& text, const std::string&, int) {
            ADD_FAILURE() << "a box outside the view: " << text;
            return kMsgBoxResultOk;
        });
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
        auto form = std::make_unique<TSetupFormModel>(view);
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

    std::vector<std::string> busyTexts;
    TFakeView view{*this};
    TBackOfficeDb db_;
};
