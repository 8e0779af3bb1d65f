#pragma once
// The folder picker: browse the folders of one mount point, type a path, create
// a sub-folder or remove an empty folder on the way.

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

class TFrmDirBox : public QDialog {
public:
    static constexpr int kClientWidth = 311;
    static constexpr int kClientHeight = 322;
    static constexpr int kModalOk = 1;
    static constexpr int kModalCancel = 2;

    explicit TFrmDirBox(QWidget* owner = nullptr);
    ~TFrmDirBox() override;

    // The current folder of the list: the dialog's result.
    const std::string& Directory() const { return directory_; }
    // Makes the folder the list's current folder and shows its drive.
    void SetDirectory(const std::string& folder);

    void FormShow();
    void DriveComboBoxChange();
    void DirListBoxChange();
    void BtnOKClick();
    void BtnCancelClick();
    void EdPodFolderChange();
    void BtnPodFolderClick();
    void BtnUsunClick();

    QLineEdit* EdtDir;
    QTreeView* DirListBox;
    QLabel* Label1;
    QComboBox* DriveComboBox;
    QPushButton* BtnOK;
    QPushButton* BtnCancel;
    QLineEdit* EdPodFolder;
    QPushButton* BtnPodFolder;
    QPushButton* BtnUsun;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowDrive(const std::string& mountPoint);
    void RefreshList();

    QFileSystemModel* model_;
    std::vector<std::string> drives_;
    std::string directory_;
    bool updating_ = false;
};

// Opens the picker on the starting folder; the chosen folder on OK, nothing on Cancel.
std::optional<std::string> PickFolder(const std::string& startFolder);
