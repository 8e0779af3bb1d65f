#pragma once
// What the configuration window of one service instance does, apart from drawing:
// the values of its controls as one record, loading them from the instance's
// configuration file, what each control enables, the checks and messages of saving,
// the connection test, the manual export and the answers of the folder picker.
// A window shows the record in its controls, hands what the operator changed back
// to it and calls the handler of the control that was used.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/srv_config.h"
#include "log/srv_log.h"
#include "platform/date_time.h"
#include "platform/exe_version.h"
#include "setup/form/setup_form_captions.h"

// An arrow of an up/down number editor.
enum class TArrow { Up, Down };

// The values of the window's controls, named as the controls. A list's selection is
// the index of its item (-1: none); a radio group is the number it is stored as.
struct TSetupFormValues {
    // The day a date picker shows before anything is loaded.
    static constexpr TDateTime kPickerStart = 36526;  // 2000-01-01

    std::vector<std::string> CbBazaItems;
    int CbBaza = -1;
    std::string EdUzytkownik;
    std::string EdHasloUzytkownika;
    std::string MEdStart;
    std::string MEdPrzerwy;   // kept, never shown
    int CzestoscWysylki = 0;  // RbDzien 0, RbTydzien 1, RbMiesiac 2
    int CbTydzien = -1;       // 0 Monday .. 6 Sunday
    int CbMiesiac = -1;       // 0 the 1st .. 30 the 31st
    int CbPoziomLogowania = FINEST;
    bool CbOgraniczPlikiLog = false;
    std::string MEdIlePlikowLogu;
    std::string MEdRozmiarPlikowLogu;
    std::string EdEksport;
    bool CbZip = false;
    std::string Ed7Zip;
    TDateTime DtOdDnia = kPickerStart;
    int CzySFtp = 0;  // RBFTP 0, RBsFTP 1, RBsFTPHaslo 2
    std::string EdHostFTP;
    std::string EdUserFTP;
    std::string EdHasloFTP;
    std::string EdFolderFTP = "./";
    std::string EdPortFTP = "21";
    bool CbDomyslnyPortFTP = false;
    bool CbTrybPasywny = false;
    bool CbSzyfrowanieTls = false;
    std::string EdHasloPriv;
    std::string EdTimeout = "0";
    bool CbUsunPlik = false;
    TDateTime DtOd = kPickerStart;
    TDateTime DtDo = kPickerStart;

    bool operator==(const TSetupFormValues&) const = default;
};

// Which controls may be used; every control not named here always may.
struct TSetupFormEnabling {
    bool HasloKlPr = false;      // LblHasloKlPr, EdHasloPriv: key login only
    bool SzyfrowanieTls = true;  // CbSzyfrowanieTls: FTP only
    bool LogLimits = false;      // LblIloscPlikow, MEdIlePlikowLogu, LblRozmiar,
                                 // MEdRozmiarPlikowLogu, LblMB: while limited
    bool operator==(const TSetupFormEnabling&) const = default;
};

// Limits of the window's fields as typed.
inline constexpr int kMEditorTypedChars = 3;
inline constexpr int kEdPortFTPMaxLength = 5;
inline constexpr int kEdTimeoutMaxLength = 20;

// Texts of the window, shared by its views.
namespace SetupFormText {
inline constexpr char kTitle[] = CAP_SETUP_FORM;
inline constexpr char kBusyExport[] = "Trwa eksport danych, proszę czekać...";
inline constexpr const char* kWeekDays[] = {"poniedziałek", "wtorek", "środa",    "czwartek",
                                            "piątek",       "sobota", "niedziela"};
inline constexpr const char* kLogLevels[] = {"SEVERE", "WARNING", "INFO", "FINE", "FINEST"};
}  // namespace SetupFormText

// How the form speaks to the operator: each window implements it with its own
// boxes and busy dialog.
class TSetupFormView {
public:
    virtual ~TSetupFormView() = default;
    // Shows one modal box with the MsgBox flags (kMsgBoxWarning, kMsgBoxQuestionYesNo...);
    // returns kMsgBoxResultOk, kMsgBoxResultYes or kMsgBoxResultNo.
    virtual int Message(const std::string& text, const std::string& title, int flags) = 0;
    // Runs a long piece of work while the window shows `text` and takes no input;
    // returns when the work has ended and raises an exception of the work again.
    virtual void RunWhileBusy(const std::string& text, const std::function<void()>& work) = 0;
    // Shows an error that escaped an action of the operator, as the window's
    // framework shows one: its text in a box with the stop icon.
    virtual void ShowError(const std::string& text) = 0;
};

class TSetupFormModel {
public:
    // The view must outlive the model.
    explicit TSetupFormModel(TSetupFormView& view);
    ~TSetupFormModel();
    TSetupFormModel(const TSetupFormModel&) = delete;
    TSetupFormModel& operator=(const TSetupFormModel&) = delete;

    // The list item a stored connection name selects: the first one equal to it
    // ignoring letter case and the item's blanks at both ends, else the first
    // item; -1 for an empty name.
    static int ConnectionItemOf(const std::vector<std::string>& items, const std::string& name);

    // The instance name: after the first "-n=" up to a blank, a '-' or the end.
    void SetInstanceName(const std::string& commandLine);
    const std::string& InstanceName() const { return instanceName_; }

    // Loading, when the window is first shown: the log, the connection list, the
    // instance's configuration file and the values it gives the controls.
    void FormShow();
    bool Shown() const { return log_ != nullptr; }

    TSetupFormValues& Values() { return values_; }
    const TSetupFormValues& Values() const { return values_; }
    TSetupFormEnabling Enabling() const;

    // A transfer kind was picked: the default port follows it when asked to.
    void UpdateTransferControls();
    void CbDomyslnyPortFTPClick();

    void MEdStartButtonClick(TArrow arrow);
    void MEdIlePlikowLoguButtonClick(TArrow arrow);
    void MEdRozmiarPlikowLoguButtonClick(TArrow arrow);
    // A typed text, accepted when the operator leaves the editor or saves.
    void MEdStartAcceptText(const std::string& text);
    void MEdIlePlikowLoguAcceptText(const std::string& text);
    void MEdRozmiarPlikowLoguAcceptText(const std::string& text);

    // Checks, then writes the file; false with the reason shown.
    bool SaveConfiguration();
    // "Zapisz konfiguracje": saves and logs that it did.
    void ZapiszClick();
    // "Wyjście": the window closes without saving.
    void Exit();

    // "Test połączenia": the server settings as they stand, tried without saving them.
    void FTPTestClick();
    // "Wykonaj eksport": asks, saves, then exports the days DtOd..DtDo while the
    // view shows that it is busy.
    void BEksportClick();

    // The folder picker's answer for a folder button: the chosen folder, or nothing
    // on Cancel.
    void SBEksportChosen(const std::optional<std::string>& folder);
    void Sb7ZipChosen(const std::optional<std::string>& folder);

    void WriteLog(int level, const std::string& text);
    void FlushLog();
    TSrvConfig& Config() { return config_; }
    TSrvLog* Log() { return log_.get(); }

private:
    void LoadControls();
    void LoadFirstDay();
    std::string CheckConfiguration() const;
    void StoreControls();
    void EndFolderWithSlash();
    void RunManualExport();
    void TellUnusableFiles();
    void StorePassword(const std::string& key, const std::string& field);

    TSetupFormView& view_;
    TSrvConfig config_;
    // Passwords stored but unreadable when loaded (key, why): an empty field keeps them.
    std::map<std::string, std::string> unreadPasswords_;
    std::unique_ptr<TSrvLog> log_;
    std::string instanceName_;
    TMExeVersion MExeVer;
    TSetupFormValues values_;
};
