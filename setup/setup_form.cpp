#include "setup/setup_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/compact_date.h"
#include "config/config_check.h"
#include "config/password_cipher.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/text_tools.h"
#include "setup/connection_list.h"
#include "setup/date_edit.h"
#include "setup/instance_name.h"
#include "setup/message_box.h"

namespace {

template <typename T, typename... Args>
T* Make(QWidget* parent, const char* name, Args&&... args) {
    auto* widget = new T(std::forward<Args>(args)..., parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption) {
    return Make<QLabel>(parent, name, QString::fromUtf8(caption));
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
std::string S(const QString& text) {
    return text.toStdString();
}

std::string Flag(bool on) {
    return on ? "1" : "0";
}

// Shows an error that escapes a handler and keeps the window open.
template <typename Handler>
void Guarded(Handler&& handler) {
    try {
        handler();
    } catch (...) {
        ShowCurrentException();
    }
}

// The whole number of the text, or `fallback` when it is not one.
int NumberOr(const std::string& text, int fallback) {
    int value = 0;
    return ParseWholeNumber(text, value) ? value : fallback;
}

// Index of the list item that the stored value (1-based) selects; -1 when out of range.
int ItemIndexOf(int value, int count) {
    const int index = std::max(value - 1, 0);
    return index < count ? index : -1;
}

}  // namespace

TMySetupForm::TMySetupForm(QWidget* owner) : QMainWindow(owner) {
    setObjectName(QStringLiteral("MySetupForm"));
    setWindowTitle(QString::fromUtf8("Konfiguracja"));
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    CreateControls();
    ConnectHandlers();
    setFixedSize(kClientWidth, kClientHeight);
}

TMySetupForm::~TMySetupForm() = default;

void TMySetupForm::CreateControls() {
    auto* client = Make<QWidget>(this, "Client");
    setCentralWidget(client);
    auto* rows = new QVBoxLayout(client);
    rows->setContentsMargins(8, 4, 8, 2);
    rows->setSpacing(2);

    auto addRow = [rows](std::initializer_list<QWidget*> widgets, bool stretchEnd = true) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        for (QWidget* widget : widgets) {
            row->addWidget(widget);
        }
        if (stretchEnd) {
            row->addStretch(1);
        }
        rows->addLayout(row);
        return row;
    };
    // The labels of the left column share the width of the widest one.
    const int kLabelWidth =
        client->fontMetrics().horizontalAdvance(QString::fromUtf8("Po starcie usługi odczekać:")) +
        8;
    auto fixedLabel = [](QLabel* label, int width) {
        label->setFixedWidth(width);
        return label;
    };

    // Database.
    LblBazaTarva = MakeLabel(client, "LblBazaTarva", "Baza Tarva:");
    CbBaza = Make<QComboBox>(client, "CbBaza");
    addRow({fixedLabel(LblBazaTarva, kLabelWidth), CbBaza}, false)->setStretch(1, 1);
    LblUser = MakeLabel(client, "LblUser", "Użytkownik:");
    EdUzytkownik = Make<QLineEdit>(client, "EdUzytkownik");
    LblHasloUzytkownika = MakeLabel(client, "LblHasloUzytkownika", "Hasło:");
    EdHasloUzytkownika = Make<QLineEdit>(client, "EdHasloUzytkownika");
    EdHasloUzytkownika->setEchoMode(QLineEdit::Password);
    auto* user = addRow(
        {fixedLabel(LblUser, kLabelWidth), EdUzytkownik, LblHasloUzytkownika, EdHasloUzytkownika},
        false);
    user->setStretch(1, 1);
    user->setStretch(3, 1);

    // Start delay; the pause between passes is kept but never shown.
    LblIleMinutDoStartu = MakeLabel(client, "LblIleMinutDoStartu", "Po starcie usługi odczekać:");
    MEdStart = Make<TMEditor>(client, "MEdStart");
    LblMinuty2 = MakeLabel(client, "LblMinuty2", "minut.");
    addRow({fixedLabel(LblIleMinutDoStartu, kLabelWidth), MEdStart, LblMinuty2});
    MEdPrzerwy = Make<TMEditor>(client, "MEdPrzerwy");
    MEdPrzerwy->setVisible(false);

    // Schedule.
    RbDzien = Make<QRadioButton>(client, "RbDzien", QString::fromUtf8("Wysyłka dzienna"));
    RbDzien->setChecked(true);
    addRow({RbDzien});
    RbTydzien = Make<QRadioButton>(client, "RbTydzien", QString::fromUtf8("Wysyłka tygodniowa w:"));
    CbTydzien = Make<QComboBox>(client, "CbTydzien");
    for (const char* day :
         {"poniedziałek", "wtorek", "środa", "czwartek", "piątek", "sobota", "niedziela"}) {
        CbTydzien->addItem(QString::fromUtf8(day));
    }
    CbTydzien->setCurrentIndex(-1);
    addRow({RbTydzien, CbTydzien});
    RbMiesiac =
        Make<QRadioButton>(client, "RbMiesiac", QString::fromUtf8("Wysyłka miesięczna dnia:"));
    const int scheduleWidth =
        std::max({kLabelWidth, RbTydzien->sizeHint().width(), RbMiesiac->sizeHint().width()});
    RbTydzien->setMinimumWidth(scheduleWidth);
    RbMiesiac->setMinimumWidth(scheduleWidth);
    CbMiesiac = Make<QComboBox>(client, "CbMiesiac");
    for (int day = 1; day <= 31; ++day) {
        CbMiesiac->addItem(QString::number(day));
    }
    CbMiesiac->setCurrentIndex(-1);
    CbMiesiac->setMinimumWidth(CbTydzien->sizeHint().width());
    addRow({RbMiesiac, CbMiesiac});

    // Logging.
    LblPoziomLogowania = MakeLabel(client, "LblPoziomLogowania", "Poziom logowania:");
    CbPoziomLogowania = Make<QComboBox>(client, "CbPoziomLogowania");
    for (const char* level : {"SEVERE", "WARNING", "INFO", "FINE", "FINEST"}) {
        CbPoziomLogowania->addItem(QString::fromLatin1(level));
    }
    CbPoziomLogowania->setCurrentIndex(FINEST);
    CbOgraniczPlikiLog = Make<QCheckBox>(client, "CbOgraniczPlikiLog",
                                         QString::fromUtf8("Ogranicz ilość plików logu"));
    auto* logging = addRow({LblPoziomLogowania, CbPoziomLogowania}, false);
    logging->addSpacing(16);
    logging->addWidget(CbOgraniczPlikiLog);
    logging->addStretch(1);
    LblIloscPlikow = MakeLabel(client, "LblIloscPlikow", "Ilość plików:");
    MEdIlePlikowLogu = Make<TMEditor>(client, "MEdIlePlikowLogu");
    LblRozmiar = MakeLabel(client, "LblRozmiar", "Rozmiar:");
    MEdRozmiarPlikowLogu = Make<TMEditor>(client, "MEdRozmiarPlikowLogu");
    LblMB = MakeLabel(client, "LblMB", "MB");
    auto* limits = addRow({LblIloscPlikow, MEdIlePlikowLogu}, false);
    limits->insertSpacing(0, 20);
    limits->addSpacing(16);
    limits->addWidget(LblRozmiar);
    limits->addWidget(MEdRozmiarPlikowLogu);
    limits->addWidget(LblMB);
    limits->addStretch(1);

    // Folders.
    const QIcon folderPicture = style()->standardIcon(QStyle::SP_DirOpenIcon);
    LblKatEksp = MakeLabel(client, "LblKatEksp", "Katalog eksportu:");
    EdEksport = Make<QLineEdit>(client, "EdEksport");
    SBEksport = Make<QToolButton>(client, "SBEksport");
    SBEksport->setIcon(folderPicture);
    addRow({fixedLabel(LblKatEksp, kLabelWidth), EdEksport, SBEksport}, false)->setStretch(1, 1);
    CbZip = Make<QCheckBox>(client, "CbZip",
                            QString::fromUtf8("Archiwizować pliki za pomocą programu 7zip"));
    addRow({CbZip});
    Lbl7Zip = MakeLabel(client, "Lbl7Zip", "Katalog programu 7Zip:");
    Ed7Zip = Make<QLineEdit>(client, "Ed7Zip");
    Sb7Zip = Make<QToolButton>(client, "Sb7Zip");
    Sb7Zip->setIcon(folderPicture);
    addRow({fixedLabel(Lbl7Zip, kLabelWidth), Ed7Zip, Sb7Zip}, false)->setStretch(1, 1);
    LblDaneOdDnia = MakeLabel(client, "LblDaneOdDnia", "Wysyłaj dane od dnia:");
    DtOdDnia = MakeDateEdit(client, "DtOdDnia");
    addRow({fixedLabel(LblDaneOdDnia, kLabelWidth), DtOdDnia});

    // Transfer.
    GbFTP = Make<QGroupBox>(client, "GbFTP", QString::fromUtf8("Konfiguracja FTP / sFTP"));
    auto* group = new QGridLayout(GbFTP);
    group->setContentsMargins(6, 2, 6, 3);
    group->setHorizontalSpacing(4);
    group->setVerticalSpacing(2);
    rows->addWidget(GbFTP);
    RBFTP = Make<QRadioButton>(GbFTP, "RBFTP", QStringLiteral("FTP"));
    RBFTP->setChecked(true);
    RBsFTP = Make<QRadioButton>(GbFTP, "RBsFTP", QString::fromUtf8("sFTP - logowanie kluczem SSH"));
    RBsFTPHaslo =
        Make<QRadioButton>(GbFTP, "RBsFTPHaslo", QString::fromUtf8("sFTP - logowanie hasłem"));
    auto* kinds = new QHBoxLayout;
    kinds->setSpacing(12);
    kinds->addWidget(RBFTP);
    kinds->addWidget(RBsFTP);
    kinds->addStretch(1);
    group->addLayout(kinds, 0, 0, 1, 2);
    group->addWidget(RBsFTPHaslo, 1, 0, 1, 2);
    int row = 2;
    auto addField = [group, &row](QLabel* label, QWidget* field, QWidget* extra = nullptr) {
        group->addWidget(label, row, 0);
        if (extra == nullptr) {
            group->addWidget(field, row, 1);
        } else {
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            line->addWidget(field);
            line->addWidget(extra);
            line->addStretch(1);
            group->addLayout(line, row, 1);
        }
        ++row;
    };
    LblHostFTP = MakeLabel(GbFTP, "LblHostFTP", "Nazwa (adres) serwera FTP");
    EdHostFTP = Make<QLineEdit>(GbFTP, "EdHostFTP");
    addField(LblHostFTP, EdHostFTP);
    LblUserFTP = MakeLabel(GbFTP, "LblUserFTP", "Użytkownik");
    EdUserFTP = Make<QLineEdit>(GbFTP, "EdUserFTP");
    addField(LblUserFTP, EdUserFTP);
    LblHasloFTP = MakeLabel(GbFTP, "LblHasloFTP", "Hasło");
    EdHasloFTP = Make<QLineEdit>(GbFTP, "EdHasloFTP");
    EdHasloFTP->setEchoMode(QLineEdit::Password);
    addField(LblHasloFTP, EdHasloFTP);
    LblFolderFTP = MakeLabel(GbFTP, "LblFolderFTP", "Zdalny katalog wymiany");
    EdFolderFTP = Make<QLineEdit>(GbFTP, "EdFolderFTP", QStringLiteral("./"));
    addField(LblFolderFTP, EdFolderFTP);
    LblPortFTP = MakeLabel(GbFTP, "LblPortFTP", "Numer portu");
    EdPortFTP = Make<QLineEdit>(GbFTP, "EdPortFTP", QStringLiteral("21"));
    EdPortFTP->setMaxLength(5);
    EdPortFTP->setFixedWidth(EdPortFTP->fontMetrics().horizontalAdvance(QStringLiteral("999999")) +
                             12);
    CbDomyslnyPortFTP =
        Make<QCheckBox>(GbFTP, "CbDomyslnyPortFTP", QString::fromUtf8("Domyślny port FTP"));
    addField(LblPortFTP, EdPortFTP, CbDomyslnyPortFTP);
    CbTrybPasywny = Make<QCheckBox>(GbFTP, "CbTrybPasywny", QString::fromUtf8("Tryb pasywny FTP"));
    CbSzyfrowanieTls =
        Make<QCheckBox>(GbFTP, "CbSzyfrowanieTls", QString::fromUtf8("Szyfrowanie TLS (wymagane)"));
    auto* ftpModes = new QHBoxLayout;
    ftpModes->setSpacing(12);
    ftpModes->addWidget(CbTrybPasywny);
    ftpModes->addWidget(CbSzyfrowanieTls);
    ftpModes->addStretch(1);
    group->addLayout(ftpModes, row++, 0, 1, 2);
    LblHasloKlPr = MakeLabel(GbFTP, "LblHasloKlPr", "Hasło pliku klucza prywatnego");
    EdHasloPriv = Make<QLineEdit>(GbFTP, "EdHasloPriv");
    EdHasloPriv->setEchoMode(QLineEdit::Password);
    addField(LblHasloKlPr, EdHasloPriv);
    Label2 = MakeLabel(GbFTP, "Label2", "Timeout (ms.)");
    EdTimeout = Make<QLineEdit>(GbFTP, "EdTimeout", QStringLiteral("0"));
    EdTimeout->setMaxLength(20);
    addField(Label2, EdTimeout);
    CbUsunPlik = Make<QCheckBox>(
        GbFTP, "CbUsunPlik",
        QString::fromUtf8("Po poprawnym wysłaniu usuwaj plik z katalogu lokalnego"));
    group->addWidget(CbUsunPlik, row++, 0, 1, 2);
    FTPTest = Make<QPushButton>(GbFTP, "FTPTest", QString::fromUtf8("Test połączenia"));
    group->addWidget(FTPTest, row++, 1, Qt::AlignRight);
    group->setColumnStretch(1, 1);
    for (QLineEdit* password : {EdHasloUzytkownika, EdHasloFTP, EdHasloPriv}) {
        password->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    }

    // Manual export.
    Label1 = MakeLabel(client, "Label1", "Wykonaj eksport za wskazany okres:");
    addRow({Label1});
    DtOd = MakeDateEdit(client, "DtOd");
    LblPause = MakeLabel(client, "LblPause", "-");
    DtDo = MakeDateEdit(client, "DtDo");
    BEksport = Make<QPushButton>(client, "BEksport", QString::fromUtf8("Wykonaj eksport"));
    auto* period = addRow({DtOd, LblPause, DtDo}, false);
    period->addStretch(1);
    period->addWidget(BEksport);
    rows->addStretch(1);

    // Commands.
    StatBar = Make<QStatusBar>(this, "StatBar");
    StatBar->setSizeGripEnabled(false);
    setStatusBar(StatBar);
    Zapisz = Make<QPushButton>(StatBar, "Zapisz", QString::fromUtf8("Zapisz konfiguracje"));
    Wyjscie = Make<QPushButton>(StatBar, "Wyjscie", QString::fromUtf8("Wyjście"));
    for (QPushButton* button : {Zapisz, Wyjscie}) {
        button->setFlat(true);
        button->setAutoDefault(false);
        StatBar->addWidget(button);
    }
    Zapisz->setToolTip(QStringLiteral("F2"));
    Wyjscie->setToolTip(QStringLiteral("Esc"));
}

void TMySetupForm::ConnectHandlers() {
    auto statusButton = [this](QPushButton* button, QKeySequence key) {
        const std::string name = S(button->objectName());
        auto click = [this, name] {
            bool handled = false;
            Guarded([&] { StatBarButtonClick(name, handled); });
        };
        connect(button, &QPushButton::clicked, this, click);
        auto* shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, click);
    };
    statusButton(Zapisz, QKeySequence(Qt::Key_F2));
    statusButton(Wyjscie, QKeySequence(Qt::Key_Escape));

    for (QRadioButton* kind : {RBFTP, RBsFTP, RBsFTPHaslo}) {
        connect(kind, &QRadioButton::clicked, this, [this] { UpdateTransferControls(); });
    }
    connect(CbOgraniczPlikiLog, &QCheckBox::clicked, this, [this] { UpdateLogLimitControls(); });
    connect(CbDomyslnyPortFTP, &QCheckBox::clicked, this, [this] { CbDomyslnyPortFTPClick(); });

    MEdStart->SetButtonClick([this](TMEditor::TArrow arrow) { MEdStartButtonClick(arrow); });
    MEdIlePlikowLogu->SetButtonClick(
        [this](TMEditor::TArrow arrow) { MEdIlePlikowLoguButtonClick(arrow); });
    MEdRozmiarPlikowLogu->SetButtonClick(
        [this](TMEditor::TArrow arrow) { MEdRozmiarPlikowLoguButtonClick(arrow); });
    MEdStart->SetAcceptText([this](const std::string& text) { MEdStartAcceptText(text); });
    MEdIlePlikowLogu->SetAcceptText(
        [this](const std::string& text) { MEdIlePlikowLoguAcceptText(text); });
    MEdRozmiarPlikowLogu->SetAcceptText(
        [this](const std::string& text) { MEdRozmiarPlikowLoguAcceptText(text); });

    connect(FTPTest, &QPushButton::clicked, this, [this] { Guarded([this] { FTPTestClick(); }); });
    connect(BEksport, &QPushButton::clicked, this,
            [this] { Guarded([this] { BEksportClick(); }); });
    connect(SBEksport, &QToolButton::clicked, this,
            [this] { Guarded([this] { SBEksportClick(); }); });
    connect(Sb7Zip, &QToolButton::clicked, this, [this] { Guarded([this] { Sb7ZipClick(); }); });
}

void TMySetupForm::SetInstanceName(const std::string& commandLine) {
    instanceName_ = InstanceNameFromCommandLine(commandLine);
}

void TMySetupForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        Guarded([this] { FormShow(); });
    }
}

void TMySetupForm::WriteLog(int level, const std::string& text) {
    WriteTo(log_.get(), level, text);
}

// An operator's action is in the log file when it is done.
void TMySetupForm::FlushLog() {
    if (log_) {
        log_->Flush();
    }
}

void TMySetupForm::FormShow() {
    shown_ = true;
    log_ = std::make_unique<TSrvLog>();
    log_->SetConfigMode(true);
    OpenServiceLog(*log_, instanceName_, true);
    WriteLog(INFO, std::string(59, '-'));
    WriteLog(INFO, "Uruchomiono konfigurację usługi w wersji:" + MExeVer.FileVersion());

    CbBaza->clear();
    for (const std::string& name : BackOfficeConnectionNames()) {
        CbBaza->addItem(Q(name));
    }

    config_.SetServiceDefaults();
    config_.SetFileName(ConfigFileName(instanceName_));
    config_.Read(log_.get());

    LoadControls();
    const TDateTime today = TdtTools::Date(TdtTools::Now());
    SetDateOf(DtOd, today - 2);
    SetDateOf(DtDo, today - 1);
    LoadFirstDay();
    UpdateTransferControls();
    UpdateLogLimitControls();
}

int TMySetupForm::ConnectionItemOf(const std::vector<std::string>& items, const std::string& name) {
    if (name.empty() || items.empty()) {
        return -1;
    }
    const QString wanted = Q(name);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (Q(TxTools::Trim(items[i])).compare(wanted, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

void TMySetupForm::LoadControls() {
    std::vector<std::string> items;
    for (int i = 0; i < CbBaza->count(); ++i) {
        items.push_back(S(CbBaza->itemText(i)));
    }
    CbBaza->setCurrentIndex(ConnectionItemOf(items, config_.NazwaPolaczenia));
    EdUzytkownik->setText(Q(config_.Uzytkownik));
    EdHasloUzytkownika->setText(Q(
        DecryptPassword(config_.GetStr("HasloUzytkownika"), kPasswordKeyText1, kPasswordKeyText2)));
    CbPoziomLogowania->setCurrentIndex(std::clamp(config_.LogLevel, 0, 4));

    MEdStart->SetText(config_.GetStr("IleMinutOczekiwaniaPrzedStartem"));
    CbOgraniczPlikiLog->setChecked(IsFlagOn(config_, "OgraniczPlikiLogow"));
    MEdIlePlikowLogu->SetText(config_.GetStr("IlePlikowLogu"));
    MEdRozmiarPlikowLogu->SetText(config_.GetStr("RozmiarPlikowLogu"));
    MEdPrzerwy->SetText(config_.GetStr("CoIleSekundWymianaDanych"));
    EdHostFTP->setText(Q(config_.GetStr("FtpHost")));
    EdUserFTP->setText(Q(config_.GetStr("FtpUser")));
    EdHasloFTP->setText(
        Q(DecryptPassword(config_.GetStr("FtpHaslo"), kPasswordKeyText1, kPasswordKeyText2)));
    EdFolderFTP->setText(Q(config_.GetStr("FtpFolder")));
    const int timeout = config_.GetInt("FtpTimeout");
    EdTimeout->setText(QString::number(timeout < 0 ? 0 : timeout));
    EdPortFTP->setText(Q(config_.GetStr("FtpPort")));
    CbTrybPasywny->setChecked(IsFlagOn(config_, "FtpTrybPasywny"));
    CbSzyfrowanieTls->setChecked(IsFlagOn(config_, "FtpSzyfrowanieTls"));
    EdEksport->setText(Q(config_.GetStr("KatalogEksp")));
    const int transferKind = config_.GetInt("CzySFtp");
    if (transferKind == 1) {
        RBsFTP->setChecked(true);
    } else if (transferKind == 2) {
        RBsFTPHaslo->setChecked(true);
    }
    EdHasloPriv->setText(
        Q(DecryptPassword(config_.GetStr("sFtpHaslo"), kPasswordKeyText1, kPasswordKeyText2)));
    CbZip->setChecked(IsFlagOn(config_, "Archiwizacja"));
    Ed7Zip->setText(Q(config_.GetStr("Katalog7Zip")));
    CbUsunPlik->setChecked(IsFlagOn(config_, "UsunPlikiPoEksporcie"));
    switch (config_.GetInt("CzestoscWysylki")) {
        case 0:
            RbDzien->setChecked(true);
            break;
        case 1:
            RbTydzien->setChecked(true);
            break;
        case 2:
            RbMiesiac->setChecked(true);
            break;
        default:
            break;
    }
    CbTydzien->setCurrentIndex(ItemIndexOf(config_.GetInt("DzienTygodnia"), CbTydzien->count()));
    CbMiesiac->setCurrentIndex(ItemIndexOf(config_.GetInt("DzienMiesiaca"), CbMiesiac->count()));
}

void TMySetupForm::LoadFirstDay() {
    TDateTime firstDay = 0;
    if (CompactTextToDate(config_.GetStr("WysylajDaneOdNowegoDnia"), firstDay)) {
        SetDateOf(DtOdDnia, firstDay);
        return;
    }
    const std::string older = config_.GetStr("WysylajDaneOdDnia");
    if (older.empty()) {
        SetDateOf(DtOdDnia, TdtTools::Date(TdtTools::Now()) - 10);
        return;
    }
    try {
        SetDateOf(DtOdDnia, TdtTools::Date(TdtTools::FromString(older, TdtTools::FormDate)));
    } catch (const std::exception&) {
        WriteLog(SEVERE, "Nie udało się sparsować daty od której wysyłać dokumenty: " + older);
    }
}

void TMySetupForm::UpdateTransferControls() {
    bool keyPassword = false;
    if (RBsFTP->isChecked()) {
        if (CbDomyslnyPortFTP->isChecked()) {
            EdPortFTP->setText(QStringLiteral("22"));
        }
        keyPassword = true;
    } else if (RBsFTPHaslo->isChecked()) {
        if (CbDomyslnyPortFTP->isChecked()) {
            EdPortFTP->setText(QStringLiteral("22"));
        }
    } else if (CbDomyslnyPortFTP->isChecked()) {
        EdPortFTP->setText(QStringLiteral("21"));
    }
    EdHasloPriv->setEnabled(keyPassword);
    LblHasloKlPr->setEnabled(keyPassword);
    CbSzyfrowanieTls->setEnabled(!RBsFTP->isChecked() && !RBsFTPHaslo->isChecked());
}

void TMySetupForm::UpdateLogLimitControls() {
    const bool on = CbOgraniczPlikiLog->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*>{MEdIlePlikowLogu, MEdRozmiarPlikowLogu,
                                                            LblIloscPlikow, LblRozmiar, LblMB}) {
        control->setEnabled(on);
    }
}

void TMySetupForm::CbDomyslnyPortFTPClick() {
    const bool ssh = RBsFTP->isChecked() || RBsFTPHaslo->isChecked();
    EdPortFTP->setText(ssh ? QStringLiteral("22") : QStringLiteral("21"));
}

void TMySetupForm::MEdStartButtonClick(TMEditor::TArrow arrow) {
    int value = NumberOr(MEdStart->Text(), 1);
    if (arrow == TMEditor::TArrow::Down) {
        if (value > 0) {
            --value;
        }
    } else if (value < 999) {
        ++value;
    }
    MEdStart->SetText(std::to_string(value));
}

void TMySetupForm::MEdIlePlikowLoguButtonClick(TMEditor::TArrow arrow) {
    int value = NumberOr(MEdIlePlikowLogu->Text(), 1);
    if (arrow == TMEditor::TArrow::Down) {
        if (value > 2) {
            --value;
        }
    } else if (value < 99999) {
        ++value;
    }
    MEdIlePlikowLogu->SetText(value == 0 ? std::string() : std::to_string(value));
}

void TMySetupForm::MEdRozmiarPlikowLoguButtonClick(TMEditor::TArrow arrow) {
    int value = NumberOr(MEdRozmiarPlikowLogu->Text(), 1);
    if (arrow == TMEditor::TArrow::Down) {
        if (value > 2) {
            --value;
        }
    } else if (value < 99999) {
        ++value;
    }
    MEdRozmiarPlikowLogu->SetText(std::to_string(value));
}

void TMySetupForm::MEdStartAcceptText(const std::string& text) {
    int value = 0;
    if (ParseWholeNumber(text, value)) {
        MEdStart->SetText(std::to_string(value < 1 ? 1 : value));
    }
}

void TMySetupForm::MEdIlePlikowLoguAcceptText(const std::string& text) {
    int value = 0;
    if (ParseWholeNumber(text, value)) {
        MEdIlePlikowLogu->SetText(std::to_string(std::clamp(value, 2, 99999)));
    }
}

void TMySetupForm::MEdRozmiarPlikowLoguAcceptText(const std::string& text) {
    int value = 0;
    if (ParseWholeNumber(text, value)) {
        if (value < 2) {
            value = 1;
        } else if (value > 99999) {
            value = 99999;
        }
        MEdRozmiarPlikowLogu->SetText(std::to_string(value));
    }
}

std::string TMySetupForm::CheckConfiguration() {
    TConfigurationChoices choices;
    choices.KatalogEksp = S(EdEksport->text());
    choices.ConnectionChosen = CbBaza->currentIndex() >= 0;
    choices.Uzytkownik = S(EdUzytkownik->text());
    choices.FtpTimeout = S(EdTimeout->text());
    choices.Archiwizacja = CbZip->isChecked();
    choices.Katalog7Zip = S(Ed7Zip->text());
    return ConfigurationErrors(choices);
}

bool TMySetupForm::SaveConfiguration() {
    for (TMEditor* editor : {MEdIlePlikowLogu, MEdRozmiarPlikowLogu, MEdStart}) {
        if (editor->hasFocus()) {
            editor->AcceptPendingText();
        }
    }
    const std::string errors = CheckConfiguration();
    if (!errors.empty()) {
        WriteLog(WARNING, errors);
        MsgBox(errors, "Błędna konfuguracja", kMsgBoxInformation);
        return false;
    }
    StoreControls();
    if (const auto problem = config_.FirstValueProblem()) {
        WriteLog(WARNING, *problem);
        MsgBox(*problem, "Błędna konfuguracja", kMsgBoxInformation);
        return false;
    }
    config_.Write();
    return true;
}

void TMySetupForm::StoreControls() {
    config_.NazwaPolaczenia = S(CbBaza->currentText());
    config_.Uzytkownik = S(EdUzytkownik->text());
    config_.Set("HasloUzytkownika", EncryptPassword(S(EdHasloUzytkownika->text()),
                                                    kPasswordKeyText1, kPasswordKeyText2));
    config_.LogLevel = CbPoziomLogowania->currentIndex();
    config_.Set("IleMinutOczekiwaniaPrzedStartem", MEdStart->Text());
    config_.Set("IlePlikowLogu", MEdIlePlikowLogu->Text());
    config_.Set("RozmiarPlikowLogu", MEdRozmiarPlikowLogu->Text());
    config_.Set("OgraniczPlikiLogow", Flag(CbOgraniczPlikiLog->isChecked()));
    config_.Set("CoIleSekundWymianaDanych", MEdPrzerwy->Text());
    config_.Set("FtpHost", S(EdHostFTP->text()));
    config_.Set("FtpUser", S(EdUserFTP->text()));
    config_.Set("FtpHaslo",
                EncryptPassword(S(EdHasloFTP->text()), kPasswordKeyText1, kPasswordKeyText2));
    if (!EdFolderFTP->text().endsWith(QLatin1Char('/'))) {
        EdFolderFTP->setText(EdFolderFTP->text() + QLatin1Char('/'));
    }
    config_.Set("FtpFolder", S(EdFolderFTP->text()));
    config_.Set("FtpTimeout", S(EdTimeout->text()));
    config_.Set("FtpPort", S(EdPortFTP->text()));
    config_.Set("FtpTrybPasywny", Flag(CbTrybPasywny->isChecked()));
    config_.Set("FtpSzyfrowanieTls", Flag(CbSzyfrowanieTls->isChecked()));
    config_.Set("KatalogEksp", S(EdEksport->text()));
    config_.Set("CzySFtp", RBsFTPHaslo->isChecked() ? "2" : RBsFTP->isChecked() ? "1" : "0");
    config_.Set("sFtpHaslo",
                EncryptPassword(S(EdHasloPriv->text()), kPasswordKeyText1, kPasswordKeyText2));
    config_.Set("Archiwizacja", Flag(CbZip->isChecked()));
    config_.Set("Katalog7Zip", S(Ed7Zip->text()));
    config_.Set("UsunPlikiPoEksporcie", Flag(CbUsunPlik->isChecked()));
    config_.Set("CzestoscWysylki", RbMiesiac->isChecked()   ? "2"
                                   : RbTydzien->isChecked() ? "1"
                                                            : "0");
    config_.Set("DzienTygodnia", std::to_string(CbTydzien->currentIndex() + 1));
    config_.Set("DzienMiesiaca", std::to_string(CbMiesiac->currentIndex() + 1));
    SetFirstDayToSend(config_, DateOf(DtOdDnia));
}

void TMySetupForm::StatBarButtonClick(const std::string& name, bool& handled) {
    if (name == "Wyjscie") {
        handled = true;
        WriteLog(INFO, "Zakończono konfigurację.");
        FlushLog();
        close();
    } else if (name == "Zapisz") {
        handled = true;
        if (SaveConfiguration()) {
            WriteLog(INFO, "Zapisano konfigurację usługi");
        }
        FlushLog();
    }
}
