// Files that root writes into a home that belongs to the service user are handed to
// that user: the configuration (and its _old), the password key file, the logs and
// the instance lock.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "log/srv_log.h"
#include "platform/instance_home.h"
#include "platform/instance_lock.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kServiceUser = 65534;
constexpr gid_t kServiceGroup = 65534;

class HomeOwnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "only root hands files to another user";
        }
        std::string pattern = (fs::temp_directory_path() / "ostrel-owner-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        SetInstanceHome("");
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Writes every kind of home file as an administrator would.
    void WriteHomeFiles(const fs::path& home) {
        SetInstanceHome(home.string());
        TSrvConfig config;
        config.SetFileName(ConfigFileName("X"));
        config.NazwaPolaczenia = "dsn";
        config.Set("FtpHaslo", EncryptPassword("tajne", kPasswordKeyText1, kPasswordKeyText2));
        config.Write();
        config.Write();  // the first file becomes BrovikSrvX.conf_old
        TSrvLog serviceLog;
        OpenServiceLog(serviceLog, "X", false);
        serviceLog.Write(INFO, "wiersz");
        TSrvLog windowLog;
        windowLog.SetConfigMode(true);
        OpenServiceLog(windowLog, "X", true);
        windowLog.Write(INFO, "wiersz");
        TInstanceLock lock;
        ASSERT_TRUE(lock.TryAcquire((home / "BrovikSrvX.lock").string()));
    }

    static struct stat StatOf(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
        return info;
    }

    fs::path dir_;
};

TEST_F(HomeOwnerTest, FilesRootWritesGoToTheOwnerOfTheHome) {
    const fs::path home = dir_ / "home";
    fs::create_directory(home);
    ASSERT_EQ(chown(home.c_str(), kServiceUser, kServiceGroup), 0);
    ASSERT_EQ(chmod(home.c_str(), 0750), 0);
    WriteHomeFiles(home);

    int files = 0;
    for (const auto& entry : fs::directory_iterator(home)) {
        const struct stat info = StatOf(entry.path());
        EXPECT_EQ(info.st_uid, kServiceUser) << entry.path();
        EXPECT_EQ(info.st_gid, kServiceGroup) << entry.path();
        ++files;
    }
    // conf, conf_old, key, service log, configuration-mode log, lock
    EXPECT_EQ(files, 6);
    EXPECT_EQ(StatOf(home / "BrovikSrvX.conf").st_mode & 0777, 0600u);
    EXPECT_EQ(StatOf(home / kPasswordKeyFileName).st_mode & 0777, 0600u);
}

TEST_F(HomeOwnerTest, FilesInAHomeOfRootStayRoots) {
    WriteHomeFiles(dir_);
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(StatOf(entry.path()).st_uid, 0u) << entry.path();
    }
}

}  // namespace
