#pragma once
// The configuration window of one service instance: loads the instance's
// configuration file when shown, checks and saves it, tests the server
// connection and exports a chosen range of days by hand.

#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "config/srv_config.h"
#include "log/srv_log.h"
#include "platform/exe_version.h"
#include "setup/mem_editor.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QToolButton;

class TMySetupForm : public QMainWindow {
public:
    static constexpr int kClientWidth = 409;
    static constexpr int kClientHeight = 663;

    explicit TMySetupForm(QWidget* owner = nullptr);
    ~TMySetupForm() override;

    // The list item a stored connection name selects: the first one equal to it
    // ignoring letter case and the item's blanks at both ends, else the first
    // item; -1 for an empty name.
    static int ConnectionItemOf(const std::vector<std::string>& items, const std::string& name);

    // The instance name: after the first "-n=" up to a blank, a '-' or the end.
    void SetInstanceName(const std::string& commandLine);
    const std::string& InstanceName() const { return instanceName_; }

    // Loading; runs once, when the window is first shown.
    void FormShow();
    void WriteLog(int level, const std::string& text);
    void FlushLog();
    bool SaveConfiguration();

    void UpdateTransferControls();
    void UpdateLogLimitControls();
    void CbDomyslnyPortFTPClick();

    void MEdStartButtonClick(TMEditor::TArrow arrow);
    void MEdIlePlikowLoguButtonClick(TMEditor::TArrow arrow);
    void MEdRozmiarPlikowLoguButtonClick(TMEditor::TArrow arrow);
    void MEdStartAcceptText(const std::string& text);
    void MEdIlePlikowLoguAcceptText(const std::string& text);
    void MEdRozmiarPlikowLoguAcceptText(const std::string& text);

    // name is "Zapisz" or "Wyjscie"; sets handled when the button is known.
    void StatBarButtonClick(const std::string& name, bool& handled);

    void FTPTestClick();
    void BEksportClick();
    void SBEksportClick();
    void Sb7ZipClick();

    TSrvConfig& Config() { return config_; }
    TSrvLog* Log() { return log_.get(); }

    // Controls, named as their object names.
    QLabel* LblBazaTarva;
    QComboBox* CbBaza;
    QLabel* LblUser;
    QLineEdit* EdUzytkownik;
    QLabel* LblHasloUzytkownika;
    QLineEdit* EdHasloUzytkownika;
    QLabel* LblIleMinutDoStartu;
    TMEditor* MEdStart;
    QLabel* LblMinuty2;
    TMEditor* MEdPrzerwy;
    QRadioButton* RbDzien;
    QRadioButton* RbTydzien;
    QComboBox* CbTydzien;
    QRadioButton* RbMiesiac;
    QComboBox* CbMiesiac;
    QLabel* LblPoziomLogowania;
    QComboBox* CbPoziomLogowania;
    QCheckBox* CbOgraniczPlikiLog;
    QLabel* LblIloscPlikow;
    TMEditor* MEdIlePlikowLogu;
    QLabel* LblRozmiar;
    TMEditor* MEdRozmiarPlikowLogu;
    QLabel* LblMB;
    QLabel* LblKatEksp;
    QLineEdit* EdEksport;
    QToolButton* SBEksport;
    QCheckBox* CbZip;
    QLabel* Lbl7Zip;
    QLineEdit* Ed7Zip;
    QToolButton* Sb7Zip;
    QLabel* LblDaneOdDnia;
    QDateEdit* DtOdDnia;
    QGroupBox* GbFTP;
    QRadioButton* RBFTP;
    QRadioButton* RBsFTP;
    QRadioButton* RBsFTPHaslo;
    QLabel* LblHostFTP;
    QLineEdit* EdHostFTP;
    QLabel* LblUserFTP;
    QLineEdit* EdUserFTP;
    QLabel* LblHasloFTP;
    QLineEdit* EdHasloFTP;
    QLabel* LblFolderFTP;
    QLineEdit* EdFolderFTP;
    QLabel* LblPortFTP;
    QLineEdit* EdPortFTP;
    QCheckBox* CbDomyslnyPortFTP;
    QCheckBox* CbTrybPasywny;
    QCheckBox* CbSzyfrowanieTls;
    QLabel* LblHasloKlPr;
    QLineEdit* EdHasloPriv;
    QLabel* Label2;
    QLineEdit* EdTimeout;
    QCheckBox* CbUsunPlik;
    QPushButton* FTPTest;
    QLabel* Label1;
    QDateEdit* DtOd;
    QLabel* LblPause;
    QDateEdit* DtDo;
    QPushButton* BEksport;
    QStatusBar* StatBar;
    QPushButton* Zapisz;
    QPushButton* Wyjscie;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void ConnectHandlers();
    void LoadControls();
    void LoadFirstDay();
    std::string CheckConfiguration();
    void StoreControls();
    void RunManualExport();

    TSrvConfig config_;
    std::unique_ptr<TSrvLog> log_;
    std::string instanceName_;
    TMExeVersion MExeVer;
    bool shown_ = false;
};
