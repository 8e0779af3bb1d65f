// The folder picker: sub-folders, removal, typed new paths, drives.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "setup/dir_box.h"
#include "setup/mount_points.h"
#include "setup_fixture.h"

namespace {

namespace fs = std::filesystem;

// Fixture for TFrmDirBox on top of QtSetupTest, whose boxes vector records every message box shown
// during a test.
class DirBoxTest : public QtSetupTest {
protected:
    // Shows the dialog as a caller does: starting folder first.
    void Open(TFrmDirBox& dialog, const std::string& start) {
        // The starting folder is settled when the dialog is shown: a trailing separator is dropped
        // and a missing folder is replaced. That is why the text is set before show().
        dialog.EdtDir->setText(QString::fromStdString(start));
        dialog.show();
    }
    static std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }
};

TEST_F(DirBoxTest, ShowsTheStartingFolderOrTheCurrentOneWhenItDoesNotExist) {
    TFrmDirBox dialog;
    Open(dialog, Folder() + "/");
    // Folder() + "/" comes back as Folder(), both from Directory() and in the edit.
    EXPECT_EQ(dialog.Directory(), Folder());
    EXPECT_EQ(Text(dialog.EdtDir), Folder());
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Wskaż folder źródłowy");
    EXPECT_EQ(dialog.size(), QSize(TFrmDirBox::kClientWidth, TFrmDirBox::kClientHeight));

    TFrmDirBox other;
    Open(other, PathOf("missing"));
    // A start folder that does not exist falls back to the process's current directory.
    EXPECT_EQ(Text(other.EdtDir), fs::current_path().string());
}

TEST_F(DirBoxTest, CreatesASubFolderOnceAndReportsItWhenItExists) {
    // The loop runs twice on purpose. The first pass creates Eksport under Folder(), and the
    // second pass, starting from Folder() + "/", meets the folder that already exists.
    for (const std::string& start : {Folder(), Folder() + "/"}) {
        TFrmDirBox dialog;
        Open(dialog, start);
        dialog.EdtDir->setText(QString::fromStdString(start));
        // BtnPodFolder stays disabled until a sub-folder name is typed.
        EXPECT_FALSE(dialog.BtnPodFolder->isEnabled());
        dialog.EdPodFolder->setText(QStringLiteral("Eksport"));
        ASSERT_TRUE(dialog.BtnPodFolder->isEnabled());
        dialog.BtnPodFolder->click();
        if (start == Folder()) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_TRUE(fs::is_directory(PathOf("Eksport")));
            // After a successful creation the dialog moves into the new folder and clears the name
            // field, which disables the button again.
            EXPECT_EQ(Text(dialog.EdtDir), PathOf("Eksport"));
            EXPECT_EQ(dialog.Directory(), PathOf("Eksport"));
            EXPECT_EQ(Text(dialog.EdPodFolder), "");
            EXPECT_FALSE(dialog.BtnPodFolder->isEnabled());
        } else {
            // The same folder again, from the path with a trailing separator.
            EXPECT_EQ(boxes,
                      (std::vector<TShownBox>{{"Wskazany folder już istnieje", "Informacja", 0}}));
            // When the folder already exists, the typed name is kept and the dialog stays where it
            // was.
            EXPECT_EQ(Text(dialog.EdPodFolder), "Eksport");
            EXPECT_EQ(dialog.Directory(), Folder());
        }
    }
}

TEST_F(DirBoxTest, ReportsASubFolderThatCannotBeCreated) {
    // "plik" is a regular file, so "plik/nowy" cannot be created. The error box names the full
    // path and Directory() does not change.
    WriteFile(PathOf("plik"), "x");
    TFrmDirBox dialog;
    Open(dialog, Folder());
    dialog.EdPodFolder->setText(QStringLiteral("plik/nowy"));
    dialog.BtnPodFolder->click();
    EXPECT_EQ(boxes, (std::vector<TShownBox>{
                         {"Błąd tworzenia folderu " + PathOf("plik/nowy"), "Informacja", 0}}));
    EXPECT_EQ(dialog.Directory(), Folder());
}

TEST_F(DirBoxTest, RemovesOnlyAnEmptyFolder) {
    MakeFolder(PathOf("pusty"));
    MakeFolder(PathOf("pelny"));
    WriteFile(PathOf("pelny/dane.txt"), "x");
    TFrmDirBox dialog;
    Open(dialog, PathOf("pusty"));
    // Removing the empty current folder moves the dialog up to its parent, and no box is shown.
    dialog.BtnUsun->click();
    EXPECT_FALSE(fs::exists(PathOf("pusty")));
    EXPECT_EQ(dialog.Directory(), Folder());
    EXPECT_EQ(Text(dialog.EdtDir), Folder());
    EXPECT_TRUE(boxes.empty());

    dialog.SetDirectory(PathOf("pelny"));
    // A folder that still holds a file is not removed. The box names only its last component,
    // "pelny", and the dialog stays on it.
    dialog.BtnUsun->click();
    EXPECT_TRUE(fs::exists(PathOf("pelny/dane.txt")));
    EXPECT_EQ(boxes,
              (std::vector<TShownBox>{{"Nie można usunąć podfolderu pelny", "Informacja", 0}}));
    EXPECT_EQ(dialog.Directory(), PathOf("pelny"));
    EXPECT_EQ(Text(dialog.EdtDir), PathOf("pelny"));
}

TEST_F(DirBoxTest, LeavesADriveRootAlone) {
    TFrmDirBox dialog;
    // "/" is left alone: BtnUsun neither changes the folder nor shows a box.
    Open(dialog, "/");
    dialog.BtnUsun->click();
    EXPECT_EQ(dialog.Directory(), "/");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DirBoxTest, CreatesATypedNewPathOnlyAfterTheOperatorAgrees) {
    const std::string typed = PathOf("Nowy/Folder");
    TFrmDirBox dialog;
    Open(dialog, Folder());
    dialog.EdtDir->setText(QString::fromStdString(typed));

    // Answer sets the reply to the next question box. With 7 nothing is created and the dialog
    // stays open. With 6, on the second click, the whole path including the missing parent Nowy is
    // created and the dialog closes with kModalOk.
    Answer(7);
    dialog.BtnOK->click();
    const TShownBox question{
        "Podany katalog jeszcze nie istnieje. Czy chcesz, aby został założony?", "Uwaga", 36};
    EXPECT_EQ(boxes, std::vector<TShownBox>{question});
    EXPECT_FALSE(fs::exists(PathOf("Nowy")));
    EXPECT_TRUE(dialog.isVisible());

    Answer(6);
    dialog.BtnOK->click();
    // The question is asked again on the second click, so boxes holds it twice.
    EXPECT_EQ(boxes, (std::vector<TShownBox>{question, question}));
    EXPECT_TRUE(fs::is_directory(typed));
    EXPECT_EQ(dialog.result(), TFrmDirBox::kModalOk);
    EXPECT_EQ(dialog.Directory(), typed);
}

TEST_F(DirBoxTest, ReportsATypedPathThatCannotBeCreated) {
    WriteFile(PathOf("plik"), "x");
    TFrmDirBox dialog;
    Open(dialog, Folder());
    dialog.EdtDir->setText(QString::fromStdString(PathOf("plik/nowy")));
    Answer(6);
    dialog.BtnOK->click();
    // boxes holds the creation question first and then the failure box, and the dialog stays open.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1],
              (TShownBox{"Nie można założyć katalogu o takiej nazwie", "Brovik Service Setup", 0}));
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(DirBoxTest, PickFolderReturnsTheChosenFolderOnOkAndNothingOnCancel) {
    MakeFolder(PathOf("a"));
    // PickFolder runs the dialog modally and blocks. The press is therefore queued with
    // singleShot(0), runs inside the modal loop and finds the dialog as the active modal widget.
    auto press = [](const char* button) {
        QTimer::singleShot(0, [button] {
            auto* dialog = dynamic_cast<TFrmDirBox*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        });
    };
    press("BtnOK");
    // Each press is queued just before its own PickFolder call: OK returns the shown folder and
    // Cancel returns nullopt.
    EXPECT_EQ(PickFolder(PathOf("a")), std::optional<std::string>(PathOf("a")));
    press("BtnCancel");
    EXPECT_EQ(PickFolder(PathOf("a")), std::nullopt);
}

TEST_F(DirBoxTest, DrivesAreTheFoldersWhereRealFileSystemsAreMounted) {
    const std::string blank = PathOf("my dir");
    MakeFolder(blank);
    // The text follows the mounts table layout, where "\040" escapes the space in "my dir".
    WriteFile(PathOf("mounts"),
              "overlay / overlay rw 0 0\n"
              "proc /proc proc rw 0 0\n"
              "sysfs /sys sysfs ro 0 0\n"
              "cgroup /sys/fs/cgroup cgroup2 ro 0 0\n"
              "tmpfs /tmp tmpfs rw 0 0\n"
              "/dev/sda1 /etc/hostname ext4 rw 0 0\n"
              "/dev/sdb1 " +
                  Folder() +
                  "/my\\040dir ext4 rw 0 0\n"
                  "/dev/sdc1 /nie/ma/takiego ext4 rw 0 0\n");
    // proc, sysfs and cgroup2 entries are dropped while overlay and tmpfs stay. /etc/hostname is a
    // file and /nie/ma/takiego does not exist, so both go too. The escaped path comes back decoded
    // as blank.
    const auto drives = ReadMountPoints(PathOf("mounts"));
    // A mounted file or a missing folder is no drive.
    EXPECT_EQ(drives, (std::vector<std::string>{"/", "/tmp", blank}));
    // MountPointOf returns the longest drive that contains the path as whole components: "/tmpx"
    // is not under "/tmp", so it falls back to "/".
    EXPECT_EQ(MountPointOf(blank + "/a/b", drives), blank);
    EXPECT_EQ(MountPointOf("/tmpx", drives), "/");
    EXPECT_EQ(MountPointOf("/tmp", drives), "/tmp");
}

}  // namespace
