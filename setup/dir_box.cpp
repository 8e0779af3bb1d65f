/*
 * A folder-picking dialog built from a folder-only QFileSystemModel tree, a combo of mount points
 * and an edit holding the path. directory_ keeps the current cleaned absolute path. SetDirectory
 * moves the selection, the combo and the edit together, and sets updating_ so the tree's selection
 * handler ignores the moves it makes. Buttons create a subfolder, remove an empty folder, or
 * accept, and OK may first create the typed folder. PickFolder runs the dialog modally and returns
 * Directory() only on OK.
 */
#include "setup/dir_box.h"

#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeView>
#include <QVBoxLayout>
#include <filesystem>

#include "platform/text_tools.h"
#include "config/file_checks.h"
#include "setup/mount_points.h"

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
std::string S(const QString& text) {
    return text.toStdString();
}

// Only one trailing slash is dropped, and "/" becomes an empty string.
std::string DropTrailingSeparator(std::string path) {
    if (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// An absolute path without "." and ".." parts or doubled separators.
std::string CleanPath(const std::string& path) {
    // A relative path is resolved against the process's current directory. For example, "a/../b"
    // from /home/x gives /home/x/b.
    return S(QDir::cleanPath(QDir(Q(path)).absolutePath()));
}

bool CreateFolderWithParents(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // create_directories reports no error when the folder already exists, so the result is checked
    // through FolderExists instead.
    return !error && FolderExists(path);
}

// The forwarded constructor arguments come before the parent, matching Qt constructors such as
// QLabel(text, parent).
template <typename T, typename... Args>
T* Make(QWidget* parent, const char* name, Args&&... args) {
    auto* widget = new T(std::forward<Args>(args)..., parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

TFrmDirBox::TFrmDirBox(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FrmDirBox"));
    setWindowTitle(QString::fromUtf8("Wskaż folder źródłowy"));
    setFixedSize(kClientWidth, kClientHeight);

    EdtDir = Make<QLineEdit>(this, "EdtDir");
    DirListBox = Make<QTreeView>(this, "DirListBox");
    Label1 = Make<QLabel>(this, "Label1", QStringLiteral("Dysk:"));
    DriveComboBox = Make<QComboBox>(this, "DriveComboBox");
    BtnOK = Make<QPushButton>(this, "BtnOK", QStringLiteral("OK"));
    BtnCancel = Make<QPushButton>(this, "BtnCancel", QStringLiteral("Anuluj"));
    EdPodFolder = Make<QLineEdit>(this, "EdPodFolder");
    BtnPodFolder = Make<QPushButton>(this, "BtnPodFolder", QString::fromUtf8("Utwórz podfolder"));
    BtnPodFolder->setEnabled(false);
    BtnUsun = Make<QPushButton>(this, "BtnUsun", QString::fromUtf8("Usuń (pusty) folder"));
    BtnOK->setDefault(true);

    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setReadOnly(true);
    model_->setRootPath(QStringLiteral("/"));
    DirListBox->setModel(model_);
    // Only the name column stays visible.
    for (int column = 1; column < model_->columnCount(); ++column) {
        DirListBox->hideColumn(column);
    }
    DirListBox->setHeaderHidden(true);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(6);
    grid->addWidget(EdtDir, 0, 0, 1, 2);
    grid->addWidget(DirListBox, 1, 0, 3, 1);
    grid->addWidget(BtnOK, 1, 1);
    grid->addWidget(BtnCancel, 2, 1, Qt::AlignTop);
    auto* drive = new QHBoxLayout;
    drive->addWidget(Label1);
    drive->addWidget(DriveComboBox, 1);
    grid->addLayout(drive, 4, 0);
    grid->addWidget(EdPodFolder, 5, 0);
    grid->addWidget(BtnPodFolder, 5, 1);
    grid->addWidget(BtnUsun, 6, 1);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(3, 1);

    drives_ = ReadMountPoints();
    for (const std::string& mountPoint : drives_) {
        DriveComboBox->addItem(Q(mountPoint));
    }
    // The dialog starts at the process's current directory; FormShow may replace it with the typed
    // start folder.
    SetDirectory(S(QDir::currentPath()));

    connect(DriveComboBox, &QComboBox::activated, this, [this] { DriveComboBoxChange(); });
    connect(DirListBox->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // SetDirectory and RefreshList set the selection themselves while updating_ is
                // true. Without this check, the handler would also rewrite directory_ and the edit
                // from the model's path.
                if (updating_ || !current.isValid()) {
                    return;
                }
                directory_ = S(model_->filePath(current));
                DirListBoxChange();
            });
    connect(BtnOK, &QPushButton::clicked, this, [this] { BtnOKClick(); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });
    connect(EdPodFolder, &QLineEdit::textChanged, this, [this] { EdPodFolderChange(); });
    connect(BtnPodFolder, &QPushButton::clicked, this, [this] { BtnPodFolderClick(); });
    connect(BtnUsun, &QPushButton::clicked, this, [this] { BtnUsunClick(); });
}

TFrmDirBox::~TFrmDirBox() = default;

void TFrmDirBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only shows made by the program run FormShow. A window-system show, such as restoring the
    // window, keeps what the user typed.
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TFrmDirBox::SetDirectory(const std::string& folder) {
    directory_ = CleanPath(folder);
    // If the mount point is not in the combo, the combo keeps its current item.
    ShowDrive(MountPointOf(directory_, drives_));
    updating_ = true;
    const QModelIndex index = model_->index(Q(directory_));
    DirListBox->setCurrentIndex(index);
    DirListBox->scrollTo(index);
    DirListBox->expand(index);
    updating_ = false;
    // This overwrites the edit with the cleaned path, so any text typed there is replaced.
    DirListBoxChange();
}

void TFrmDirBox::ShowDrive(const std::string& mountPoint) {
    const int item = DriveComboBox->findText(Q(mountPoint));
    if (item >= 0) {
        DriveComboBox->setCurrentIndex(item);
    }
}

void TFrmDirBox::RefreshList() {
    // The model follows the disk by itself; re-selecting shows a new folder at once.
    updating_ = true;
    const QModelIndex index = model_->index(Q(directory_));
    DirListBox->setCurrentIndex(index);
    DirListBox->scrollTo(index);
    updating_ = false;
}

void TFrmDirBox::FormShow() {
    const std::string typed = S(EdtDir->text());
    // A typed path that does not exist is replaced in the edit by the current directory.
    if (FolderExists(typed)) {
        SetDirectory(typed);
    } else {
        EdtDir->setText(Q(directory_));
    }
}

void TFrmDirBox::DriveComboBoxChange() {
    SetDirectory(S(DriveComboBox->currentText()));
}

void TFrmDirBox::DirListBoxChange() {
    EdtDir->setText(Q(directory_));
}

void TFrmDirBox::BtnOKClick() {
    const std::string typed = S(EdtDir->text());
    if (FolderExists(typed)) {
        SetDirectory(typed);
        done(kModalOk);
        return;
    }
    if (MsgBox("Podany katalog jeszcze nie istnieje. Czy chcesz, aby został założony?", "Uwaga",
               kMsgBoxQuestionYesNo) != kMsgBoxResultYes) {
        return;
    }
    if (!CreateFolderWithParents(typed)) {
        MsgBox("Nie można założyć katalogu o takiej nazwie", S(QApplication::applicationName()),
               kMsgBoxOk);
        return;
    }
    // SetDirectory here makes Directory() return the cleaned absolute form of what was typed.
    SetDirectory(typed);
    done(kModalOk);
}

void TFrmDirBox::BtnCancelClick() {
    done(kModalCancel);
}

void TFrmDirBox::EdPodFolderChange() {
    BtnPodFolder->setEnabled(!EdPodFolder->text().isEmpty());
}

void TFrmDirBox::BtnPodFolderClick() {
    if (EdPodFolder->text().isEmpty()) {
        return;
    }
    // The parent comes from the edit, not from directory_, so a typed but not yet applied path is
    // used. For example, "/srv/data/" plus "in" gives "/srv/data/in". A name containing slashes
    // creates the nested folders.
    const std::string path =
        DropTrailingSeparator(S(EdtDir->text())) + "/" + S(EdPodFolder->text());
    if (FolderExists(path)) {
        MsgBox("Wskazany folder już istnieje", "Informacja", kMsgBoxOk);
        return;
    }
    if (!CreateFolderWithParents(path)) {
        MsgBox("Błąd tworzenia folderu " + path, "Informacja", kMsgBoxOk);
        return;
    }
    EdtDir->setText(Q(path));
    SetDirectory(path);
    EdPodFolder->clear();
    RefreshList();
}

void TFrmDirBox::BtnUsunClick() {
    const std::string remembered = directory_;
    const std::string path = DropTrailingSeparator(remembered);
    // A mount point itself is never removed. Root becomes the empty string, so it is refused here
    // too.
    if (path.empty() || MountPointOf(path, drives_) == path) {
        return;
    }
    const std::string::size_type separator = path.rfind('/');
    if (separator == std::string::npos) {
        return;
    }
    // For "/tmp", the separator is at 0, so the parent is "/" and the name is "tmp".
    const std::string parent = separator == 0 ? "/" : path.substr(0, separator);
    const std::string name = path.substr(separator + 1);
    // The selection moves to the parent before the folder is removed. On failure, the remembered
    // folder is selected again.
    SetDirectory(parent);
    // rmdir fails on a folder that is not empty, so only empty folders are removed.
    if (::rmdir(path.c_str()) != 0) {
        MsgBox("Nie można usunąć podfolderu " + name, "Informacja", kMsgBoxOk);
        SetDirectory(remembered);
        return;
    }
    EdtDir->setText(Q(directory_));
    RefreshList();
}

std::optional<std::string> PickFolder(const std::string& startFolder) {
    TFrmDirBox dialog;
    dialog.EdtDir->setText(Q(startFolder));
    // Cancel, Esc or any other result besides kModalOk gives no folder.
    if (dialog.exec() != TFrmDirBox::kModalOk) {
        return std::nullopt;
    }
    return dialog.Directory();
}
