// A configuration file that the program refuses (a link, a FIFO, a second name, one it
// may not read) is named as what it is by every command, never as a missing file, and
// nothing is written in its place.

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "service/service_process.h"
#include "support/test_user.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ostrel_test::RunService;
using ostrel_test::TServiceFolder;
using ::testing::HasSubstr;
using ::testing::Not;

// The four things planted at the configuration's name.
enum class TPlanted { Link, Fifo, SecondName, Unreadable };

struct TCase {
    const char* name;
    TPlanted planted;
    // Text expected after the common prefix; for Unreadable it is the C library's own EACCES
    // message, so it follows that library's wording.
    std::string why;
};

// lchown changes a link itself and never its target; its results are not checked.
void ChownTree(const fs::path& root, uid_t uid, gid_t gid) {
    lchown(root.c_str(), uid, gid);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        lchown(entry.path().c_str(), uid, gid);
    }
}

TEST(RefusedConfiguration, EveryCommandNamesWhatStandsThereAndWritesNothing) {
    // Root reads any file: the home then belongs to an ordinary user, whom the program
    // becomes, so that a file's permissions bind it.
    std::optional<ostrel_test::TTestUser> user;
    // As root, the folder is handed to the test account before the commands run.
    if (geteuid() == 0) {
        user = ostrel_test::EnsureTestUser();
        if (!user) {
            GTEST_SKIP() << "no test account ostreltest (useradd failed)";
        }
    }
    const std::string content = "NazwaPolaczenia=sklep\r\nUzytkownik=jan\r\n";
    const TCase cases[] = {
        {"link", TPlanted::Link, "to dowiązanie symboliczne, a nie zwykły plik; nie otwarto go"},
        {"FIFO", TPlanted::Fifo, "to potok (FIFO), a nie zwykły plik; nie otwarto go"},
        {"second name", TPlanted::SecondName, "plik ma więcej niż jedną nazwę"},
        {"unreadable", TPlanted::Unreadable, std::strerror(EACCES)},
    };
    // Six commands, each run against each of the four cases: 24 runs in all.
    const std::vector<std::vector<std::string>> commands{
        {"-n=C", "-once"},   {"-n=C", "-export=2024-03-01..2024-03-01"}, {"-n=C", "-status"},
        {"-n=C", "-config"}, {"-n=C", "-config", "FtpHost=serwer"},      {"-n=C", "-test"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TServiceFolder folder;
        const fs::path path = folder.Path() / "BrovikSrvC.conf";
        const fs::path other = folder.Path() / "inny.conf";
        // A regular file with valid content; the link and the second name lead to it, so following
        // them would read a usable configuration.
        std::ofstream(other, std::ios::binary) << content;
        switch (c.planted) {
            case TPlanted::Link:
                fs::create_symlink(other, path);
                break;
            case TPlanted::Fifo:
                // Opening a FIFO for reading waits for a writer; the 20 s limit on each run keeps
                // a wait from hanging the test.
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                break;
            case TPlanted::SecondName:
                fs::create_hard_link(other, path);
                break;
            case TPlanted::Unreadable:
                std::ofstream(path, std::ios::binary) << content;
                // No permission bits bind only a non-root reader, hence the change of owner below.
                fs::permissions(path, fs::perms::none);
                break;
        }
        if (user) {
            // The folder is made readable and searchable by others before its tree is given to the
            // test account.
            chmod(folder.Path().c_str(), 0755);
            ChownTree(folder.Path(), user->Uid, user->Gid);
        }
        // substr(1) drops the leading "n", so the same text matches the output and the log, where
        // the line shows as "|SEVERE |Nie można…".
        const std::string line = "nie można użyć pliku konfiguracyjnego " + path.string() + ": ";
        for (const auto& command : commands) {
            SCOPED_TRACE(command.back());
            const auto result = RunService(folder, command, 20s);
            // Every command ends with status 6 for every planted kind.
            EXPECT_EQ(result.exitCode, 6) << result.out << result.err;
            const std::string said = result.out + result.err;
            EXPECT_THAT(said, HasSubstr(line.substr(1) + c.why)) << said;
            // The refusal must never read as a missing file, in either capitalisation, nor as an
            // unexpected error.
            EXPECT_THAT(said, Not(HasSubstr("Brak pliku")));
            EXPECT_THAT(said, Not(HasSubstr("brak pliku")));
            EXPECT_THAT(said, Not(HasSubstr("Nieoczekiwany błąd")));
        }
        EXPECT_THAT(folder.LogText(), HasSubstr("|SEVERE |N" + line.substr(1) + c.why));
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        // Fails only when the name is now a plain file with one link, i.e. the link, FIFO or
        // second name (st_nlink 2) was replaced; Unreadable starts as such a file and is left out.
        EXPECT_FALSE(S_ISREG(info.st_mode) && info.st_nlink == 1 &&
                     c.planted != TPlanted::Unreadable)
            << "something was written in place of the refused file";
        // No backup of the configuration may have been made either.
        EXPECT_FALSE(fs::exists(folder.Path() / "BrovikSrvC.conf_old"));
    }
}

}  // namespace
