// The password key file of a real home made unusable in each way a user may leave it:
// every command that needs a stored password stops before it connects, with the one line
// that names the key file and why, instead of logging in with an empty password; the
// files wait and go once the key file is right again.

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "config/password_cipher.h"
#include "service/service_process.h"
#include "service/uploads/upload_fixture.h"
#include "support/backoffice_db.h"
#include "support/ftp_server.h"
#include "support/test_user.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ostrel_test::FtpConfig;
using ostrel_test::RunService;
using ostrel_test::SalesUpToYesterday;
using ostrel_test::TServiceFolder;
using ::testing::HasSubstr;
using ::testing::Not;

// These are the ways Plant can leave the key file; each one is a case of the first test below.
enum class TPlanted { Link, Fifo, SecondName, Unreadable, Damaged, Missing };

struct TCase {
    const char* name;
    TPlanted planted;
    std::string line;  // the start of the line, after the key file's path
};

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Only the folder's own entries are counted, not those of subfolders. An empty ending counts every
// entry, which is how the server root is counted.
size_t FilesIn(const std::string& folder, const std::string& ending) {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        count += entry.path().filename().string().ends_with(ending) ? 1 : 0;
    }
    return count;
}

// lchown changes a symbolic link itself rather than its target, and the iterator does not follow
// links, so a planted link is handed over as it stands. Failed calls are ignored.
void ChownTree(const fs::path& root, uid_t uid, gid_t gid) {
    lchown(root.c_str(), uid, gid);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        lchown(entry.path().c_str(), uid, gid);
    }
}

// The home and the back office belong to an ordinary user when the tests run as root, so
// that the program (which becomes the home's owner) is bound by a file's permissions.
class KeyFileTest : public ::testing::Test {
protected:
    // Under root, the ordinary user is created or found, and the test is skipped without it.
    // Otherwise user_ stays empty and GiveToUser does nothing.
    void SetUp() override {
        if (geteuid() == 0) {
            user_ = ostrel_test::EnsureTestUser();
            if (!user_) {
                GTEST_SKIP() << "no test account ostreltest (useradd failed)";
            }
        }
        dir_ = folder_.Path().string();
        folder_.WriteConfig("K", FtpConfig(dir_, db_.Dsn(), ftp_, "300"));
        // The key file written with the configuration is read now, so Plant and RestoreKey can
        // write back exactly these bytes.
        key_ = ReadBytes(folder_.Path() / kPasswordKeyFileName);
        GiveToUser();
    }

    // This runs again after every Plant and RestoreKey, because files the test process creates
    // belong to it, not to the user.
    void GiveToUser() {
        if (user_) {
            ChownTree(folder_.Path(), user_->Uid, user_->Gid);
            ChownTree(db_.Directory(), user_->Uid, user_->Gid);
            lchown(TBackOfficeDb::RegisterOdbcIni().c_str(), user_->Uid, user_->Gid);
        }
    }

    // The key file and its copy are removed first, so the cases can follow one another in one
    // folder. The copy always holds the right key, and the link and second-name cases point at it,
    // so only the kind of file is wrong, not its bytes.
    void Plant(TPlanted planted) {
        const fs::path path = folder_.Path() / kPasswordKeyFileName;
        const fs::path outside = folder_.Path() / "eksport-klucz";
        fs::remove(path);
        fs::remove(outside);
        std::ofstream(outside, std::ios::binary) << key_;
        switch (planted) {
            case TPlanted::Link:
                fs::create_symlink(outside, path);
                break;
            case TPlanted::Fifo:
                // An ASSERT in this void helper returns only from Plant; the calling test goes on.
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                break;
            case TPlanted::SecondName:
                fs::create_hard_link(outside, path);
                break;
            case TPlanted::Unreadable:
                std::ofstream(path, std::ios::binary) << key_;
                // No permission bits are left, so opening the file fails with EACCES, the error
                // the unreadable case expects.
                fs::permissions(path, fs::perms::none);
                break;
            case TPlanted::Damaged:
                // Only 31 bytes are written, one short of the 32 bytes the damaged case's expected
                // line names.
                std::ofstream(path, std::ios::binary) << key_.substr(0, 31);
                break;
            case TPlanted::Missing:
                // Only the removal at the top applies, so nothing exists at the key file's path.
                break;
        }
        GiveToUser();
    }

    void RestoreKey() {
        const fs::path path = folder_.Path() / kPasswordKeyFileName;
        // Removing first means a FIFO is not opened, a link's target is not written through, and a
        // second name's shared file is left alone.
        fs::remove(path);
        std::ofstream(path, std::ios::binary) << key_;
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        GiveToUser();
    }

    // ODBCINI points the child at the registered data sources, so the back office's DSN resolves.
    ostrel_test::TProcessResult Run(const std::vector<std::string>& arguments) {
        return RunService(folder_, arguments, 120s,
                          {{"ODBCINI", TBackOfficeDb::RegisterOdbcIni()}});
    }

    std::optional<ostrel_test::TTestUser> user_;
    TBackOfficeDb db_{SalesUpToYesterday(2, 3)};
    TTestFtpServer ftp_;
    TServiceFolder folder_;
    std::string dir_;
    std::string key_;
};

TEST_F(KeyFileTest, NoUploadLogsInWithoutItsPasswordAndTheLineNamesTheKeyFile) {
    const std::string keyPath = dir_ + "/" + kPasswordKeyFileName;
    const TCase cases[] = {
        {"link", TPlanted::Link, ": to dowiązanie symboliczne, a nie zwykły plik"},
        {"FIFO", TPlanted::Fifo, ": to potok (FIFO), a nie zwykły plik"},
        {"second name", TPlanted::SecondName, ": plik ma więcej niż jedną nazwę"},
        {"unreadable", TPlanted::Unreadable, std::string(": ") + std::strerror(EACCES)},
        {"damaged", TPlanted::Damaged, ": plik jest uszkodzony: ma długość 31 B zamiast 32 B"},
        {"missing", TPlanted::Missing, ""},
    };
    // This keeps the count from the last case, for the comparison after the key file is restored.
    size_t waiting = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Plant(c.planted);
        // A missing file has its own wording; every other case joins the common prefix, the path
        // and the case's ending.
        const std::string line = (c.planted == TPlanted::Missing
                                      ? "Brak pliku klucza haseł " + keyPath
                                      : "Nie można użyć pliku klucza haseł " + keyPath + c.line);
        // The log keeps growing across runs; cutting off the earlier length leaves only this run's
        // lines.
        const std::string logBefore = folder_.LogText();
        const auto once = Run({"-n=K", "-once"});
        const std::string log = folder_.LogText().substr(logBefore.size());
        // The status is 3, as for a pass whose server is gone: the files were exported but not
        // sent.
        EXPECT_EQ(once.exitCode, 3) << log;
        EXPECT_THAT(log, HasSubstr("|SEVERE |Nie wysłano plików ("));
        EXPECT_THAT(log, HasSubstr(line));
        EXPECT_THAT(log, HasSubstr(" (potrzebny do hasła FtpHaslo)"));
        EXPECT_THAT(log, Not(HasSubstr("Wysyłam plik"))) << "no connection was tried";
        EXPECT_THAT(log, Not(HasSubstr("530 Authentication failed")));
        // Counting again in every case shows the files keep waiting and none is lost across the
        // failed passes.
        waiting = FilesIn(dir_ + "/eksport", "_tmp");
        EXPECT_EQ(waiting, 4u) << "two days, two files each, all waiting";

        // -test stops with status 7 and prints the same line on stdout instead of logging it.
        const auto test = Run({"-n=K", "-test"});
        EXPECT_EQ(test.exitCode, 7);
        EXPECT_THAT(test.out, HasSubstr(line));
        EXPECT_THAT(test.out, HasSubstr("Nie wykonano testu połączenia: nie można odczytać hasła "
                                        "FtpHaslo."));
    }
    EXPECT_EQ(FilesIn(ftp_.Root(), ""), 0u) << "nothing reached the server";

    // The key file right again: what waited goes.
    RestoreKey();
    // One pass with the right key must empty the export folder and put exactly the waiting files
    // on the server.
    const auto sent = Run({"-n=K", "-once"});
    EXPECT_EQ(sent.exitCode, 0) << folder_.LogText();
    EXPECT_EQ(FilesIn(dir_ + "/eksport", "_tmp"), 0u);
    EXPECT_EQ(FilesIn(ftp_.Root(), ""), waiting);
}

TEST_F(KeyFileTest, EveryCommandThatNeedsAPasswordSaysItAndConnectsNowhere) {
    const std::string keyPath = dir_ + "/" + kPasswordKeyFileName;
    // The back-office password too (the SQLite driver takes any; the refusal is ours).
    ASSERT_EQ(Run({"-n=K", "-config", "HasloUzytkownika=tajne-bazy"}).exitCode, 0);
    Plant(TPlanted::Fifo);
    // The full line, up to "nie otwarto go", is expected here; the first test checks only its
    // beginning.
    const std::string line = "Nie można użyć pliku klucza haseł " + keyPath +
                             ": to potok (FIFO), a nie zwykły plik; nie otwarto go";
    // Yesterday, given as a range of one day to -export.
    const std::string day = TdtTools::ToString(ostrel_test::Today() - 1, TdtTools::FormDate);

    const auto once = Run({"-n=K", "-once"});
    // The status is 1 here: the refusal comes when connecting to the back office, before anything
    // is exported.
    EXPECT_EQ(once.exitCode, 1);
    const std::string log = folder_.LogText();
    EXPECT_THAT(log, HasSubstr("|SEVERE |Nie udało się połączyć z bazą: " + db_.Dsn()));
    EXPECT_THAT(log, HasSubstr(line + " (potrzebny do hasła HasloUzytkownika)"));
    EXPECT_THAT(log, Not(HasSubstr("Połączono z bazą")));

    const auto exported = Run({"-n=K", "-export=" + day + ".." + day});
    EXPECT_EQ(exported.exitCode, 1);
    EXPECT_THAT(exported.err, HasSubstr(line + " (potrzebny do hasła HasloUzytkownika)"));
    // -export logs to the SrvKonf log, so that log is the one searched for a connection.
    EXPECT_THAT(folder_.LogText("SrvKonf"), Not(HasSubstr("Połączono z bazą")));

    const auto status = Run({"-n=K", "-status"});
    EXPECT_EQ(status.exitCode, 1);
    EXPECT_THAT(status.out, HasSubstr("Ostatni wyeksportowany dzień (Konfig): nieznany; "));
    EXPECT_THAT(status.out,
                HasSubstr("Hasło nieczytelne: " + line + " (potrzebny do hasła FtpHaslo)\n"));
    EXPECT_THAT(status.out, HasSubstr("Hasło nieczytelne: " + line +
                                      " (potrzebny do hasła HasloUzytkownika)\n"));

    const auto listed = Run({"-n=K", "-config"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_THAT(listed.out,
                HasSubstr("FtpHaslo=*****  # " + line + " (potrzebny do hasła FtpHaslo)\n"));

    // No new password is stored without the key file; the stored one is kept.
    const std::string configBefore = ReadBytes(folder_.Path() / "BrovikSrvK.conf");
    const auto stored = Run({"-n=K", "-config", "FtpHaslo=nowe"});
    EXPECT_EQ(stored.exitCode, 2);
    EXPECT_THAT(stored.out, HasSubstr("Nie zapisano hasła FtpHaslo: " + line));
    EXPECT_EQ(ReadBytes(folder_.Path() / "BrovikSrvK.conf"), configBefore);
    // A password emptied needs no key file.
    EXPECT_EQ(Run({"-n=K", "-config", "HasloUzytkownika="}).exitCode, 0);
    // None of these commands put anything on the FTP server.
    EXPECT_EQ(FilesIn(ftp_.Root(), ""), 0u);
}

}  // namespace
