/*
 * Builds the Qt configuration window and wires it to the form model. The constructor creates the
 * controls in stacked rows and a grid inside the transfer group, connects their signals and fixes
 * the window size. Each handler runs a model method through Handle, which passes it to
 * controller_; controller_ is also given the form as the view and controls_ as the control access.
 * Save, export and the Zapisz button first call AcceptPendingTexts, so a number still being typed
 * is accepted before the model acts. The model's FormShow runs once, on the first show event.
 */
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

#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/text_tools.h"
#include "setup/busy_dialog.h"
#include "setup/date_edit.h"
#include "setup/dir_box.h"
#include "setup/form/setup_form_captions.h"
#include "setup/message_box.h"

namespace {

// The extra constructor arguments come first and the parent last, as in Qt constructors such as
// QLabel(text, parent). The parent then owns and deletes the widget, and the object name matches
// the member name.
template <typename T, typename... Args>
T* Make(QWidget* parent, const char* name, Args&&... args) {
    auto* widget = new T(std::forward<Args>(args)..., parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption) {
    return Make<QLabel>(parent, name, QString::fromUtf8(caption));
}

// toStdString gives UTF-8.
std::string S(const QString& text) {
    return text.toStdString();
}

// Shows an error that escapes a handler and keeps the window open.
template <typename Handler>
void Guarded(Handler&& handler) {
    // Catching every type keeps any exception from passing back into Qt's signal delivery.
    try {
        handler();
    } catch (...) {
        ShowCurrentException();
    }
}

}  // namespace

// Members are built in the order they are declared: model_, controls_, then controller_.
// controller_ takes references to the first two, so that order in the header must stay. model_
// gets this form as its view.
TMySetupForm::TMySetupForm(QWidget* owner)
    : QMainWindow(owner), model_(*this), controls_(*this), controller_(model_, *this, controls_) {
    setObjectName(QStringLiteral("MySetupForm"));
    setWindowTitle(QString::fromUtf8(SetupFormText::kTitle));
    // The font is set before any control exists, so the children inherit 8 points and kLabelWidth
    // is measured in that size.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    // ConnectHandlers needs the pointers that CreateControls sets, so it must run second.
    CreateControls();
    ConnectHandlers();
    setFixedSize(kClientWidth, kClientHeight);
}

TMySetupForm::~TMySetupForm() = default;

int TMySetupForm::Message(const std::string& text, const std::string& title, int flags) {
    return MsgBox(text, title, flags);
}

// The :: picks the free function; unqualified lookup would find only this member.
void TMySetupForm::RunWhileBusy(const std::string& text, const std::function<void()>& work) {
    ::RunWhileBusy(this, text, work);
}

void TMySetupForm::ShowError(const std::string& text) {
    ShowErrorBox(text);
}

void TMySetupForm::CreateControls() {
    auto* client = Make<QWidget>(this, "Client");
    setCentralWidget(client);
    auto* rows = new QVBoxLayout(client);
    rows->setContentsMargins(8, 4, 8, 2);
    rows->setSpacing(2);

    // With stretchEnd, a trailing stretch keeps the widgets at their natural width on the left.
    // Without it, the caller sets stretch factors or adds more items to the returned row.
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
        client->fontMetrics().horizontalAdvance(QString::fromUtf8(CAP_LBL_ILE_MINUT_DO_STARTU)) + 8;
    // Returns its argument, so a label can be sized inside an addRow list.
    auto fixedLabel = [](QLabel* label, int width) {
        label->setFixedWidth(width);
        return label;
    };

    // Database.
    LblBazaTarva = MakeLabel(client, "LblBazaTarva", CAP_LBL_BAZA_TARVA);
    CbBaza = Make<QComboBox>(client, "CbBaza");
    // Item 1 is CbBaza, so the combo box takes all spare width and the label stays fixed.
    addRow({fixedLabel(LblBazaTarva, kLabelWidth), CbBaza}, false)->setStretch(1, 1);
    LblUser = MakeLabel(client, "LblUser", CAP_LBL_USER);
    EdUzytkownik = Make<QLineEdit>(client, "EdUzytkownik");
    LblHasloUzytkownika = MakeLabel(client, "LblHasloUzytkownika", CAP_LBL_HASLO_UZYTKOWNIKA);
    EdHasloUzytkownika = Make<QLineEdit>(client, "EdHasloUzytkownika");
    EdHasloUzytkownika->setEchoMode(QLineEdit::Password);
    auto* user = addRow(
        {fixedLabel(LblUser, kLabelWidth), EdUzytkownik, LblHasloUzytkownika, EdHasloUzytkownika},
        false);
    // Items 1 and 3 are the two edits, so they share the spare width equally.
    user->setStretch(1, 1);
    user->setStretch(3, 1);

    // Start delay; the pause between passes is kept but never shown.
    LblIleMinutDoStartu = MakeLabel(client, "LblIleMinutDoStartu", CAP_LBL_ILE_MINUT_DO_STARTU);
    MEdStart = Make<TMEditor>(client, "MEdStart");
    LblMinuty2 = MakeLabel(client, "LblMinuty2", CAP_LBL_MINUTY2);
    addRow({fixedLabel(LblIleMinutDoStartu, kLabelWidth), MEdStart, LblMinuty2});
    MEdPrzerwy = Make<TMEditor>(client, "MEdPrzerwy");
    MEdPrzerwy->setVisible(false);

    // Schedule.
    RbDzien = Make<QRadioButton>(client, "RbDzien", QString::fromUtf8(CAP_RB_DZIEN));
    // The three schedule radio buttons have the same parent, client, so Qt makes them exclusive
    // among themselves. The transfer buttons below belong to GbFTP, so they form a separate group.
    RbDzien->setChecked(true);
    addRow({RbDzien});
    RbTydzien = Make<QRadioButton>(client, "RbTydzien", QString::fromUtf8(CAP_RB_TYDZIEN));
    CbTydzien = Make<QComboBox>(client, "CbTydzien");
    for (const char* day : SetupFormText::kWeekDays) {
        CbTydzien->addItem(QString::fromUtf8(day));
    }
    // Index -1 leaves no day selected.
    CbTydzien->setCurrentIndex(-1);
    addRow({RbTydzien, CbTydzien});
    RbMiesiac = Make<QRadioButton>(client, "RbMiesiac", QString::fromUtf8(CAP_RB_MIESIAC));
    // Both radio buttons get the widest of the label column and their own hints, so the weekday
    // and month combo boxes start at the same x.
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
    LblPoziomLogowania = MakeLabel(client, "LblPoziomLogowania", CAP_LBL_POZIOM_LOGOWANIA);
    CbPoziomLogowania = Make<QComboBox>(client, "CbPoziomLogowania");
    for (const char* level : SetupFormText::kLogLevels) {
        CbPoziomLogowania->addItem(QString::fromLatin1(level));
    }
    // FINEST is used as an index into the list, so kLogLevels must be in the order of those
    // values.
    CbPoziomLogowania->setCurrentIndex(FINEST);
    CbOgraniczPlikiLog =
        Make<QCheckBox>(client, "CbOgraniczPlikiLog", QString::fromUtf8(CAP_CB_OGRANICZ_PLIKI_LOG));
    // The row is built without an end stretch, so the check box can follow after a gap.
    auto* logging = addRow({LblPoziomLogowania, CbPoziomLogowania}, false);
    logging->addSpacing(16);
    logging->addWidget(CbOgraniczPlikiLog);
    logging->addStretch(1);
    LblIloscPlikow = MakeLabel(client, "LblIloscPlikow", CAP_LBL_ILOSC_PLIKOW);
    MEdIlePlikowLogu = Make<TMEditor>(client, "MEdIlePlikowLogu");
    LblRozmiar = MakeLabel(client, "LblRozmiar", CAP_LBL_ROZMIAR);
    MEdRozmiarPlikowLogu = Make<TMEditor>(client, "MEdRozmiarPlikowLogu");
    LblMB = MakeLabel(client, "LblMB", CAP_LBL_MB);
    auto* limits = addRow({LblIloscPlikow, MEdIlePlikowLogu}, false);
    // The 20-pixel lead indents the limits under the log-file check box.
    limits->insertSpacing(0, 20);
    limits->addSpacing(16);
    limits->addWidget(LblRozmiar);
    limits->addWidget(MEdRozmiarPlikowLogu);
    limits->addWidget(LblMB);
    limits->addStretch(1);

    // Folders.
    const QIcon folderPicture = style()->standardIcon(QStyle::SP_DirOpenIcon);
    LblKatEksp = MakeLabel(client, "LblKatEksp", CAP_LBL_KAT_EKSP);
    EdEksport = Make<QLineEdit>(client, "EdEksport");
    SBEksport = Make<QToolButton>(client, "SBEksport");
    SBEksport->setIcon(folderPicture);
    addRow({fixedLabel(LblKatEksp, kLabelWidth), EdEksport, SBEksport}, false)->setStretch(1, 1);
    CbZip = Make<QCheckBox>(client, "CbZip", QString::fromUtf8(CAP_CB_ZIP));
    addRow({CbZip});
    Lbl7Zip = MakeLabel(client, "Lbl7Zip", CAP_LBL_7ZIP);
    Ed7Zip = Make<QLineEdit>(client, "Ed7Zip");
    Sb7Zip = Make<QToolButton>(client, "Sb7Zip");
    Sb7Zip->setIcon(folderPicture);
    addRow({fixedLabel(Lbl7Zip, kLabelWidth), Ed7Zip, Sb7Zip}, false)->setStretch(1, 1);
    LblDaneOdDnia = MakeLabel(client, "LblDaneOdDnia", CAP_LBL_DANE_OD_DNIA);
    DtOdDnia = MakeDateEdit(client, "DtOdDnia");
    addRow({fixedLabel(LblDaneOdDnia, kLabelWidth), DtOdDnia});

    // Transfer.
    GbFTP = Make<QGroupBox>(client, "GbFTP", QString::fromUtf8(CAP_GB_FTP));
    // Column 0 holds the labels and column 1 the fields. Column 1 gets the spare width below.
    auto* group = new QGridLayout(GbFTP);
    group->setContentsMargins(6, 2, 6, 3);
    group->setHorizontalSpacing(4);
    group->setVerticalSpacing(2);
    rows->addWidget(GbFTP);
    RBFTP = Make<QRadioButton>(GbFTP, "RBFTP", QString::fromUtf8(CAP_RB_FTP));
    RBFTP->setChecked(true);
    RBsFTP = Make<QRadioButton>(GbFTP, "RBsFTP", QString::fromUtf8(CAP_RB_SFTP));
    RBsFTPHaslo = Make<QRadioButton>(GbFTP, "RBsFTPHaslo", QString::fromUtf8(CAP_RB_SFTP_HASLO));
    auto* kinds = new QHBoxLayout;
    kinds->setSpacing(12);
    kinds->addWidget(RBFTP);
    kinds->addWidget(RBsFTP);
    kinds->addStretch(1);
    // The transfer-kind buttons take rows 0 and 1, so the fields start at row 2.
    group->addLayout(kinds, 0, 0, 1, 2);
    group->addWidget(RBsFTPHaslo, 1, 0, 1, 2);
    int row = 2;
    // Puts the label in column 0 and the field in column 1, with extra beside it in a row of its
    // own, then advances row. Traced: host 2, user 3, password 4, folder 5, port with check box 6,
    // modes 7, key password 8, timeout 9, delete check box 10, test button 11.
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
    LblHostFTP = MakeLabel(GbFTP, "LblHostFTP", CAP_LBL_HOST_FTP);
    EdHostFTP = Make<QLineEdit>(GbFTP, "EdHostFTP");
    addField(LblHostFTP, EdHostFTP);
    LblUserFTP = MakeLabel(GbFTP, "LblUserFTP", CAP_LBL_USER_FTP);
    EdUserFTP = Make<QLineEdit>(GbFTP, "EdUserFTP");
    addField(LblUserFTP, EdUserFTP);
    LblHasloFTP = MakeLabel(GbFTP, "LblHasloFTP", CAP_LBL_HASLO_FTP);
    EdHasloFTP = Make<QLineEdit>(GbFTP, "EdHasloFTP");
    EdHasloFTP->setEchoMode(QLineEdit::Password);
    addField(LblHasloFTP, EdHasloFTP);
    LblFolderFTP = MakeLabel(GbFTP, "LblFolderFTP", CAP_LBL_FOLDER_FTP);
    // "./", "21" and "0" are only the initial texts of these fields.
    EdFolderFTP = Make<QLineEdit>(GbFTP, "EdFolderFTP", QStringLiteral("./"));
    addField(LblFolderFTP, EdFolderFTP);
    LblPortFTP = MakeLabel(GbFTP, "LblPortFTP", CAP_LBL_PORT_FTP);
    EdPortFTP = Make<QLineEdit>(GbFTP, "EdPortFTP", QStringLiteral("21"));
    // The same length constants limit these fields in the Win32 window.
    EdPortFTP->setMaxLength(kEdPortFTPMaxLength);
    // The width fits six digits plus 12 pixels for the frame.
    EdPortFTP->setFixedWidth(EdPortFTP->fontMetrics().horizontalAdvance(QStringLiteral("999999")) +
                             12);
    CbDomyslnyPortFTP =
        Make<QCheckBox>(GbFTP, "CbDomyslnyPortFTP", QString::fromUtf8(CAP_CB_DOMYSLNY_PORT_FTP));
    addField(LblPortFTP, EdPortFTP, CbDomyslnyPortFTP);
    CbTrybPasywny = Make<QCheckBox>(GbFTP, "CbTrybPasywny", QString::fromUtf8(CAP_CB_TRYB_PASYWNY));
    CbSzyfrowanieTls =
        Make<QCheckBox>(GbFTP, "CbSzyfrowanieTls", QString::fromUtf8(CAP_CB_SZYFROWANIE_TLS));
    auto* ftpModes = new QHBoxLayout;
    ftpModes->setSpacing(12);
    ftpModes->addWidget(CbTrybPasywny);
    ftpModes->addWidget(CbSzyfrowanieTls);
    ftpModes->addStretch(1);
    group->addLayout(ftpModes, row++, 0, 1, 2);
    LblHasloKlPr = MakeLabel(GbFTP, "LblHasloKlPr", CAP_LBL_HASLO_KL_PR);
    EdHasloPriv = Make<QLineEdit>(GbFTP, "EdHasloPriv");
    EdHasloPriv->setEchoMode(QLineEdit::Password);
    addField(LblHasloKlPr, EdHasloPriv);
    Label2 = MakeLabel(GbFTP, "Label2", CAP_LABEL2);
    EdTimeout = Make<QLineEdit>(GbFTP, "EdTimeout", QStringLiteral("0"));
    EdTimeout->setMaxLength(kEdTimeoutMaxLength);
    addField(Label2, EdTimeout);
    CbUsunPlik = Make<QCheckBox>(GbFTP, "CbUsunPlik", QString::fromUtf8(CAP_CB_USUN_PLIK));
    group->addWidget(CbUsunPlik, row++, 0, 1, 2);
    FTPTest = Make<QPushButton>(GbFTP, "FTPTest", QString::fromUtf8(CAP_FTP_TEST));
    group->addWidget(FTPTest, row++, 1, Qt::AlignRight);
    group->setColumnStretch(1, 1);
    // The password character is code point 42, an asterisk.
    for (QLineEdit* password : {EdHasloUzytkownika, EdHasloFTP, EdHasloPriv}) {
        password->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    }

    // Manual export.
    Label1 = MakeLabel(client, "Label1", CAP_LABEL1);
    addRow({Label1});
    DtOd = MakeDateEdit(client, "DtOd");
    LblPause = MakeLabel(client, "LblPause", CAP_LBL_PAUSE);
    DtDo = MakeDateEdit(client, "DtDo");
    BEksport = Make<QPushButton>(client, "BEksport", QString::fromUtf8(CAP_B_EKSPORT));
    // The stretch pushes BEksport to the right edge, with the dates on the left.
    auto* period = addRow({DtOd, LblPause, DtDo}, false);
    period->addStretch(1);
    period->addWidget(BEksport);
    // Keeps the rows packed at the top.
    rows->addStretch(1);

    // Commands.
    StatBar = Make<QStatusBar>(this, "StatBar");
    StatBar->setSizeGripEnabled(false);
    setStatusBar(StatBar);
    Zapisz = Make<QPushButton>(StatBar, "Zapisz", QString::fromUtf8(CAP_ZAPISZ));
    Wyjscie = Make<QPushButton>(StatBar, "Wyjscie", QString::fromUtf8(CAP_WYJSCIE));
    for (QPushButton* button : {Zapisz, Wyjscie}) {
        button->setFlat(true);
        button->setAutoDefault(false);
        StatBar->addWidget(button);
    }
    // The tooltips name the keys that ConnectHandlers binds to these buttons.
    Zapisz->setToolTip(QStringLiteral("F2"));
    Wyjscie->setToolTip(QStringLiteral("Esc"));
}

void TMySetupForm::ConnectHandlers() {
    // The click and the shortcut share one lambda, so F2 and Esc behave exactly like clicks. The
    // object name is captured and compared in StatBarButtonClick, so renaming a button breaks it.
    auto statusButton = [this](QPushButton* button, QKeySequence key) {
        const std::string name = S(button->objectName());
        auto click = [this, name] {
            bool handled = false;
            // handled is not used here. Guarded is used rather than Handle because
            // StatBarButtonClick runs Handle itself for Zapisz.
            Guarded([&] { StatBarButtonClick(name, handled); });
        };
        connect(button, &QPushButton::clicked, this, click);
        auto* shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, click);
    };
    statusButton(Zapisz, QKeySequence(Qt::Key_F2));
    statusButton(Wyjscie, QKeySequence(Qt::Key_Escape));

    for (QRadioButton* kind : {RBFTP, RBsFTP, RBsFTPHaslo}) {
        connect(kind, &QRadioButton::clicked, this,
                [this] { Handle([this] { model_.UpdateTransferControls(); }); });
    }
    // Runs only what Handle does around a handler, with no model call.
    connect(CbOgraniczPlikiLog, &QCheckBox::clicked, this, [this] { Handle([] {}); });
    connect(CbDomyslnyPortFTP, &QCheckBox::clicked, this,
            [this] { Handle([this] { model_.CbDomyslnyPortFTPClick(); }); });

    // Each arrow press passes only its direction, and each accepted text passes the editor's text,
    // to the matching model method.
    MEdStart->SetButtonClick(
        [this](TArrow arrow) { Handle([this, arrow] { model_.MEdStartButtonClick(arrow); }); });
    MEdIlePlikowLogu->SetButtonClick([this](TArrow arrow) {
        Handle([this, arrow] { model_.MEdIlePlikowLoguButtonClick(arrow); });
    });
    MEdRozmiarPlikowLogu->SetButtonClick([this](TArrow arrow) {
        Handle([this, arrow] { model_.MEdRozmiarPlikowLoguButtonClick(arrow); });
    });
    MEdStart->SetAcceptText([this](const std::string& text) {
        Handle([this, text] { model_.MEdStartAcceptText(text); });
    });
    MEdIlePlikowLogu->SetAcceptText([this](const std::string& text) {
        Handle([this, text] { model_.MEdIlePlikowLoguAcceptText(text); });
    });
    MEdRozmiarPlikowLogu->SetAcceptText([this](const std::string& text) {
        Handle([this, text] { model_.MEdRozmiarPlikowLoguAcceptText(text); });
    });

    connect(FTPTest, &QPushButton::clicked, this,
            [this] { Handle([this] { model_.FTPTestClick(); }); });
    // The focused editor's pending text is accepted before the export reads the values.
    connect(BEksport, &QPushButton::clicked, this, [this] {
        AcceptPendingTexts();
        Handle([this] { model_.BEksportClick(); });
    });
    connect(SBEksport, &QToolButton::clicked, this, [this] {
        // The picker opens on the model's current folder, and its result goes to the model
        // unchanged.
        Handle([this] { model_.SBEksportChosen(PickFolder(model_.Values().EdEksport)); });
    });
    connect(Sb7Zip, &QToolButton::clicked, this, [this] {
        Handle([this] { model_.Sb7ZipChosen(PickFolder(model_.Values().Ed7Zip)); });
    });
}

void TMySetupForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // shown_ limits FormShow to the first show, not to later shows after a hide.
    if (!shown_) {
        shown_ = true;
        Handle([this] { model_.FormShow(); });
    }
}

void TMySetupForm::AcceptPendingTexts() {
    // Only the editor that has the focus is asked to accept its text.
    for (TMEditor* editor : {MEdIlePlikowLogu, MEdRozmiarPlikowLogu, MEdStart}) {
        if (editor->hasFocus()) {
            editor->AcceptPendingText();
        }
    }
}

bool TMySetupForm::SaveConfiguration() {
    AcceptPendingTexts();
    bool saved = false;
    // saved stays false unless the model call runs and returns true.
    Handle([this, &saved] { saved = model_.SaveConfiguration(); });
    return saved;
}

void TMySetupForm::StatBarButtonClick(const std::string& name, bool& handled) {
    if (name == "Wyjscie") {
        handled = true;
        // Exit runs outside Handle, so an exception from it reaches Guarded in the caller. Any
        // other name leaves handled false.
        model_.Exit();
        close();
    } else if (name == "Zapisz") {
        handled = true;
        AcceptPendingTexts();
        Handle([this] { model_.ZapiszClick(); });
    }
}
