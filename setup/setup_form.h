#pragma once
// The configuration window of one service instance, drawn with Qt: a view over
// the form model, which loads, checks, saves, tests and exports.

#include <QMainWindow>
#include <functional>
#include <string>

#include "setup/form/setup_form_controller.h"
#include "setup/form/setup_form_model.h"
#include "setup/mem_editor.h"
#include "setup/qt_form_controls.h"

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

class TMySetupForm : public QMainWindow, private TSetupFormView {
public:
    static constexpr int kClientWidth = 409;
    static constexpr int kClientHeight = 663;

    explicit TMySetupForm(QWidget* owner = nullptr);
    ~TMySetupForm() override;

    // The instance name: after the first "-n=" up to a blank, a '-' or the end.
    void SetInstanceName(const std::string& commandLine) { model_.SetInstanceName(commandLine); }
    const std::string& InstanceName() const { return model_.InstanceName(); }

    TSetupFormModel& Model() { return model_; }

    // Saves what the controls show, as "Zapisz konfiguracje" does without its log line.
    bool SaveConfiguration();

    // name is "Zapisz" or "Wyjscie"; sets handled when the button is known.
    void StatBarButtonClick(const std::string& name, bool& handled);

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
    // The form's boxes are the application's (Qt boxes); its busy work runs
    // behind the busy dialog.
    int Message(const std::string& text, const std::string& title, int flags) override;
    void RunWhileBusy(const std::string& text, const std::function<void()>& work) override;
    void ShowError(const std::string& text) override;

    void CreateControls();
    void ConnectHandlers();
    // Runs a model handler through the controller.
    void Handle(const std::function<void()>& handler) { controller_.Handle(handler); }
    void AcceptPendingTexts();

    TSetupFormModel model_;
    TQtFormControls controls_;
    TSetupFormController controller_;
    bool shown_ = false;
};
