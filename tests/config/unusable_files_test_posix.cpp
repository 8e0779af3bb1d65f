// The configuration file and the password key file in a real home, as what a user may
// leave there: a link, a FIFO, a second name, a file the program may not read, a damaged
// or missing key. Each is named with why; a password that cannot be read is never
// handed out as an empty one, and one never set needs no key file.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "platform/exceptions.h"
#include "platform/instance_home.h"
#include "support/temp_directory.h"
#include "support/test_user.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Records what the store writes to a log.
class TRecordingLog : public TLogSink {
public:
    // Each line is the level number, a space and the text, so a test can compare one whole string
    // such as SEVERE followed by the message.
    void Write(int level, const std::string& text) override {
        Lines.push_back(std::to_string(level) + " " + text);
    }
    // Level filtering is ignored here: Write keeps every line whatever level is set.
    void SetLevel(int) override {}
    // Kept in the order Write was called; the configuration test compares this whole vector to a
    // single expected line.
    std::vector<std::string> Lines;
};

// What stands at a name of the home.
enum class TPlanted {
    // A symbolic link in the home to a regular file outside it that has the right content.
    Link,
    // Points at "brak" in the outside directory, which Plant never creates for the names used
    // here.
    DanglingLink,
    Fifo,
    // A hard link, so the name in the home and the outside copy are one file with a link count of
    // two.
    SecondName,
    // A regular file in the home holding the content, with every permission bit cleared.
    Unreadable,
    Folder,
    // Only the first 10 bytes of the content; with the 32-byte key this is the "10 B" in the
    // expected reason.
    Short,
    // The content written twice; with the 32-byte key this is the "64 B" in the expected reason.
    Long,
    // Nothing at the name once Plant has removed what stood there.
    Missing
};

// One row of a table test: a label for SCOPED_TRACE, what Plant puts at the name, and the tail
// expected after the file's path in the message.
struct TCase {
    const char* name;
    TPlanted planted;
    std::string why;  // part of the reason the line gives
};

// The test account when the tests run as root (root reads any file); nothing otherwise.
std::optional<ostrel_test::TTestUser> UnreadableNeedsUser() {
    // Permission bits do not stop root from reading, so only a root run needs another account. An
    // empty result turns into the text "no test account", and the tests then skip.
    return geteuid() == 0 ? ostrel_test::EnsureTestUser() : std::nullopt;
}

// Each test gets a fresh home, set as the instance home, and a separate outside directory that
// holds link targets. TearDown removes both.
class UnusableFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = MakeTempDirectory("unusable");
        outside_ = MakeTempDirectory("unusable-outside");
        // The expected messages name paths under home_ through PathOf, so they rely on this
        // directory being the instance home.
        SetInstanceHome(home_.string());
    }
    void TearDown() override {
        // Cleared before the directory is removed, so a later test in the same process does not
        // resolve names against a home that no longer exists.
        SetInstanceHome("");
        fs::remove_all(home_);
        fs::remove_all(outside_);
    }

    // The full path text as the messages under test print it.
    std::string PathOf(const std::string& name) const { return (home_ / name).string(); }

    // Replaces the name with the planted kind; `content` is what a link or a second
    // name leads to, and what the unreadable file holds.
    void Plant(const std::string& name, TPlanted planted, const std::string& content) {
        const fs::path path = home_ / name;
        const fs::path target = outside_ / name;
        // Clears whatever the previous loop case left, including a folder or a FIFO, so each case
        // starts with nothing at the name.
        fs::remove_all(path);
        // The outside copy is rewritten for every kind, but only Link and SecondName lead to it.
        // Truncating keeps a copy that an earlier case shared through a hard link from growing.
        std::ofstream(target, std::ios::binary | std::ios::trunc) << content;
        switch (planted) {
            case TPlanted::Link:
                // The link leads to a file with the right content, so the only thing wrong is that
                // the name is a link.
                fs::create_symlink(target, path);
                break;
            case TPlanted::DanglingLink:
                fs::create_symlink(outside_ / "brak", path);
                break;
            case TPlanted::Fifo:
                // A FIFO inside a void fixture method: ASSERT_EQ ends only this call on failure,
                // and the loop goes on.
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                break;
            case TPlanted::SecondName:
                // The content is right, so the only thing reported is the second name.
                fs::create_hard_link(target, path);
                break;
            case TPlanted::Unreadable:
                std::ofstream(path, std::ios::binary) << content;
                // With perms::none not even the owner may read the file. That is why
                // AsUserBoundByPermissions runs the work as an account other than root.
                fs::permissions(path, fs::perms::none);
                break;
            case TPlanted::Folder:
                // An empty directory stands where a regular file is expected.
                fs::create_directory(path);
                break;
            case TPlanted::Short:
                std::ofstream(path, std::ios::binary) << content.substr(0, 10);
                break;
            case TPlanted::Long:
                std::ofstream(path, std::ios::binary) << content << content;
                break;
            case TPlanted::Missing:
                // Missing leaves the name absent after the remove_all above.
                break;
        }
    }

    // Runs `work` as a user the permissions apply to, and gives back its text: as the
    // test account in a child process when this is root, in this process otherwise.
    std::string AsUserBoundByPermissions(const std::function<std::string()>& work) {
        // A process that is not root is already bound by the permission bits, so the work runs
        // right here.
        if (geteuid() != 0) {
            return work();
        }
        const auto user = UnreadableNeedsUser();
        if (!user) {
            // A sentinel that both tests compare against to skip.
            return "no test account";
        }
        // The home and each entry in it are given to the test account, so the only file that
        // account cannot read is the one with no permission bits. lchown changes a link itself,
        // not what it points to. The return values are not checked.
        chown(home_.c_str(), user->Uid, user->Gid);
        for (const auto& entry : fs::directory_iterator(home_)) {
            lchown(entry.path().c_str(), user->Uid, user->Gid);
        }
        // channel[0] is the read end and channel[1] the write end; they carry the work's text from
        // the child back to the parent.
        int channel[2];
        if (pipe(channel) != 0) {
            return "no pipe";
        }
        const pid_t child = fork();
        if (child == 0) {
            close(channel[0]);
            std::string text;
            // The order matters: supplementary groups and the group are dropped while the process
            // is still root, because after setuid to an ordinary account they can no longer be
            // changed.
            if (setgroups(0, nullptr) != 0 || setgid(user->Gid) != 0 || setuid(user->Uid) != 0) {
                text = "cannot become the test account";
            } else {
                text = work();
            }
            // The result comes back only through the pipe; the child's exit code is always 0.
            const ssize_t ignored = write(channel[1], text.data(), text.size());
            (void)ignored;
            // _exit runs no atexit handlers and flushes no stdio buffers inherited from the
            // parent, so the test framework's teardown does not run a second time in the child.
            _exit(0);
        }
        // The parent closes its copy of the write end; otherwise read would never see end of file
        // after the child exits.
        close(channel[1]);
        std::string text;
        char buffer[4096];
        // Reads in chunks of up to 4096 bytes until end of file (0) or an error (-1).
        for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        close(channel[0]);
        // Reaps the child after its output is drained; its status is ignored.
        waitpid(child, nullptr, 0);
        return text;
    }

    fs::path home_;
    fs::path outside_;
};

// Every test uses the same file name that the configuration test plants. Service defaults are
// applied before any Read, which is why an unread store still shows FtpPort 21.
TSrvConfig Store() {
    TSrvConfig config;
    config.SetFileName("BrovikSrvSklep1.conf");
    config.SetServiceDefaults();
    return config;
}

// Reads the key file's raw bytes. The first test calls this after EncryptPassword, which the
// second test shows writes a key file when none exists.
std::string KeyFileContent(const fs::path& home) {
    // If the file cannot be opened the insertion below fails and the result is an empty string.
    std::ifstream in(home / kPasswordKeyFileName, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST_F(UnusableFilesTest, AKeyFileThatCannotBeUsedIsNamedAndNoPasswordReadsAsEmpty) {
    // Encrypting first makes sure a good key file exists before it is read and replanted.
    const std::string enciphered =
        EncryptPassword("haslo-serwera", kPasswordKeyText1, kPasswordKeyText2);
    const std::string key = KeyFileContent(home_);
    // 32 bytes, so the Short and Long cases give the 10 B and 64 B in the expected reasons.
    ASSERT_EQ(key.size(), 32u);
    const std::string keyPath = PathOf(kPasswordKeyFileName);

    const TCase cases[] = {
        {"link to the right key", TPlanted::Link, ": to dowiązanie symboliczne, a nie zwykły plik"},
        {"FIFO", TPlanted::Fifo, ": to potok (FIFO), a nie zwykły plik"},
        {"second name", TPlanted::SecondName, ": plik ma więcej niż jedną nazwę"},
        {"unreadable", TPlanted::Unreadable, std::string(": ") + std::strerror(EACCES)},
        {"folder", TPlanted::Folder, ": to katalog, a nie zwykły plik"},
        {"cut short", TPlanted::Short, ": plik jest uszkodzony: ma długość 10 B zamiast 32 B"},
        {"too long", TPlanted::Long, ": plik jest uszkodzony: ma długość 64 B zamiast 32 B"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The right key is the content, so Link and SecondName lead to a good key and Unreadable
        // holds one. Only the kind of file is wrong.
        Plant(kPasswordKeyFileName, c.planted, key);
        const std::string expected = "Nie można użyć pliku klucza haseł " + keyPath + c.why;
        // Each line: the problem, what StoredPassword raised, what encrypting raised.
        const std::string seen = AsUserBoundByPermissions([&] {
            TSrvConfig config = Store();
            config.Set("FtpHaslo", enciphered);
            // If no problem is reported, the line reads "(none)" and the StartsWith check below
            // fails.
            std::string text = StoredPasswordProblem(config, "FtpHaslo").value_or("(none)") + "\n";
            try {
                // If a password were handed out, the line would start with "given: " and differ
                // from the problem line.
                text += "given: " + StoredPassword(config, "FtpHaslo") + "\n";
            } catch (const EMException& error) {
                text += std::string(error.what()) + "\n";
            }
            try {
                text +=
                    "enciphered: " + EncryptPassword("nowe", kPasswordKeyText1, kPasswordKeyText2);
            } catch (const EMException& error) {
                // No newline follows this part; the never-set check adds its own leading newline.
                text += error.what();
            }
            // A password never set is the empty one, whatever the key file.
            if (StoredPasswordProblem(config, "sFtpHaslo") ||
                !StoredPassword(config, "sFtpHaslo").empty()) {
                text += "\nan empty password was refused";
            }
            return text;
        });
        // Only a root run without the test account returns this text.
        if (seen == "no test account") {
            GTEST_SKIP() << "no test account ostreltest for the unreadable key file";
        }
        std::istringstream lines(seen);
        // Four lines are read. rest must be empty, so the fourth line exists only if the never-set
        // password was refused.
        std::string problem, raised, encrypting, rest;
        std::getline(lines, problem);
        std::getline(lines, raised);
        std::getline(lines, encrypting);
        std::getline(lines, rest);
        EXPECT_THAT(problem, ::testing::StartsWith(expected)) << seen;
        // The message ends by naming the password the key was needed for.
        EXPECT_THAT(problem, ::testing::EndsWith(" (potrzebny do hasła FtpHaslo)"));
        EXPECT_EQ(raised, problem) << "no empty password in place of the stored one";
        EXPECT_THAT(encrypting, ::testing::StartsWith(expected)) << "a new password is refused";
        EXPECT_EQ(rest, "");
    }
}

TEST_F(UnusableFilesTest, AMissingKeyFileAndAValueItDoesNotDecryptAreNamedToo) {
    const std::string enciphered =
        EncryptPassword("haslo-serwera", kPasswordKeyText1, kPasswordKeyText2);
    const std::string keyPath = PathOf(kPasswordKeyFileName);
    TSrvConfig config = Store();
    config.Set("HasloUzytkownika", enciphered);
    // The key file written by the EncryptPassword call above decrypts the value back to the text
    // it was made from.
    EXPECT_EQ(BackOfficePassword(config), "haslo-serwera");
    // When each stored password decrypts, no problems are listed.
    EXPECT_EQ(StoredPasswordProblems(config), std::vector<std::string>{});

    fs::remove(keyPath);
    const std::string missing =
        "Brak pliku klucza haseł " + keyPath + " (potrzebny do hasła HasloUzytkownika)";
    // A missing key file gets its own wording, different from the "cannot use" reasons of the
    // first test.
    EXPECT_EQ(StoredPasswordProblem(config, "HasloUzytkownika"), missing);
    EXPECT_THROW(BackOfficePassword(config), EMException);
    EXPECT_FALSE(fs::exists(keyPath)) << "reading never makes a key file";

    // A new key file (a new password stored) cannot read what the lost one enciphered.
    EncryptPassword("inne", kPasswordKeyText1, kPasswordKeyText2);
    const std::string otherKey =
        "Hasło HasloUzytkownika nie daje się odszyfrować kluczem z pliku " + keyPath +
        ": zapisano je przy innym pliku klucza albo jest uszkodzone; "
        "proszę zapisać hasło ponownie";
    EXPECT_EQ(StoredPasswordProblem(config, "HasloUzytkownika"), otherKey);
    // A value that is not base64 adds a second problem, so two are listed.
    config.Set("FtpHaslo", "to nie jest base64 %%%");
    EXPECT_EQ(StoredPasswordProblems(config).size(), 2u);
    try {
        // The problem of HasloUzytkownika is raised rather than an empty password being returned.
        BackOfficePassword(config);
        ADD_FAILURE() << "an empty password was given";
    } catch (const EMException& error) {
        EXPECT_EQ(error.what(), otherKey);
    }

    // A password never set is the empty one and needs no key file.
    fs::remove(keyPath);
    // A store with no passwords set: the key file removed just above is not needed.
    TSrvConfig unset = Store();
    EXPECT_EQ(StoredPasswordProblems(unset), std::vector<std::string>{});
    EXPECT_EQ(BackOfficePassword(unset), "");
    // Indices 0 and 2 map to FtpHaslo and 1 maps to sFtpHaslo.
    EXPECT_EQ(TransferPasswordKey(0), std::string("FtpHaslo"));
    EXPECT_EQ(TransferPasswordKey(1), std::string("sFtpHaslo"));
    EXPECT_EQ(TransferPasswordKey(2), std::string("FtpHaslo"));
}

TEST_F(UnusableFilesTest, ARefusedConfigurationFileIsNamedAsWhatItIsNotAsMissing) {
    // Valid CRLF lines, so in every case only the kind of file is at fault.
    const std::string content = "NazwaPolaczenia=sklep\r\nUzytkownik=jan\r\nFtpPort=2121\r\n";
    const std::string path = PathOf("BrovikSrvSklep1.conf");
    const TCase cases[] = {
        {"link to a good file", TPlanted::Link, ": to dowiązanie symboliczne, a nie zwykły plik"},
        {"dangling link", TPlanted::DanglingLink, ": to dowiązanie symboliczne, a nie zwykły plik"},
        {"FIFO", TPlanted::Fifo, ": to potok (FIFO), a nie zwykły plik"},
        {"second name", TPlanted::SecondName, ": plik ma więcej niż jedną nazwę"},
        {"no permission", TPlanted::Unreadable, std::string(": ") + std::strerror(EACCES)},
        {"folder", TPlanted::Folder, ": to katalog, a nie zwykły plik"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Plant("BrovikSrvSklep1.conf", c.planted, content);
        const std::string seen = AsUserBoundByPermissions([&] {
            TRecordingLog log;
            TSrvConfig config = Store();
            // Set before Read, so the output shows whether a refused file changed the store.
            config.NazwaPolaczenia = "poprzednia";
            std::string text = config.Read(&log) ? "read\n" : "not read\n";
            for (const std::string& line : log.Lines) {
                text += line + "\n";
            }
            // The text is: the read result, the log lines, NotReadReason, the name and FtpPort,
            // then Refusal.
            return text + config.NotReadReason() + "\n" + config.NazwaPolaczenia + " " +
                   config.GetStr("FtpPort") + "\n" + config.Refusal();
        });
        if (seen == "no test account") {
            GTEST_SKIP() << "no test account ostreltest for the unreadable file";
        }
        const std::string line = "Nie można użyć pliku konfiguracyjnego " + path + c.why;
        // The log's first line is the SEVERE message, starting with a capital letter.
        EXPECT_THAT(seen, ::testing::StartsWith("not read\n" + std::to_string(SEVERE) + " " + line))
            << seen;
        // The lower-case form of the same reason starts a later line of the text.
        EXPECT_THAT(seen, HasSubstr("\nnie można użyć pliku konfiguracyjnego " + path + c.why));
        // The name is still "poprzednia" and FtpPort is still the default 21, not 2121 from the
        // file.
        EXPECT_THAT(seen, HasSubstr("\npoprzednia 21\n")) << "the store is unchanged";
        // A refused file is never reported as missing.
        EXPECT_THAT(seen, Not(HasSubstr("Brak pliku")));
    }

    fs::remove_all(path);
    TRecordingLog log;
    TSrvConfig missing = Store();
    EXPECT_FALSE(missing.Read(&log));
    // A missing file gives exactly one SEVERE line with its own wording.
    EXPECT_EQ(log.Lines, std::vector<std::string>{std::to_string(SEVERE) +
                                                  " Brak pliku konfiguracyjnego: " + path});
    // A missing file is not a refusal, so Refusal is empty.
    EXPECT_EQ(missing.Refusal(), "");
    EXPECT_EQ(missing.NotReadReason(), "brak pliku konfiguracyjnego " + path);

    // A plain file that lacks the name keys the second check requires.
    std::ofstream(path, std::ios::binary) << "FtpPort=2121\r\n";
    TSrvConfig incomplete = Store();
    // Read also accepts no log.
    EXPECT_FALSE(incomplete.Read(nullptr));
    // With true, NotReadReason names the keys that are absent, with a capital letter at the start.
    EXPECT_EQ(incomplete.NotReadReason(true),
              "W pliku " + path + " brak NazwaPolaczenia lub Uzytkownik");
}

}  // namespace
