#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "export/files_fixture.h"

namespace {

mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

TEST_F(FilesTest, FilesAreCreatedNewAndNeverThroughALink) {
    const std::string victim = db_->Directory() + "/victim";
    std::ofstream(victim) << "not to be touched";
    const std::string stamp = kStamp;
    ASSERT_EQ(symlink(victim.c_str(), Path(stamp + ".inf-tmp").c_str()), 0);
    ASSERT_EQ(symlink((db_->Directory() + "/nowhere").c_str(),
                      Path("2024-03-06-140709043.csv-tmp").c_str()),
              0);
    // Both links are left in place by the leftover cleaning (they are no export files).
    ASSERT_TRUE(ExportFifthOfMarch());
    EXPECT_EQ(ReadFile(victim), "not to be touched");
    EXPECT_FALSE(std::filesystem::exists(db_->Directory() + "/nowhere"));
    const std::string next = "2024-03-06-140709044";
    EXPECT_EQ(ReadFile(Path(next + ".csv_tmp")), ExpectedData("."));
    struct stat info {};
    ASSERT_EQ(stat(Path(next + ".csv_tmp").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u & ~CurrentUmask());

    // A name taken between the look at the folder and the creation is a collision too.
    TMFile taken;
    taken.SetReadOnly(false);
    taken.SetPath(Path(stamp + ".inf-tmp"));
    EXPECT_FALSE(taken.CreateNew(0640));
    EXPECT_EQ(ReadFile(victim), "not to be touched");
}

TEST_F(FilesTest, AFailedWriteLeavesNoFileOfThePeriod) {
    // A disk that is full after a few hundred bytes.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 300;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool exported = ExportFifthOfMarch();
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(exported);
    EXPECT_TRUE(ExportFiles().empty());
    EXPECT_EQ(log_.CountStartingWith("Problem podczas zapisu danych do pliku.: "), 1);
    EXPECT_TRUE(log_.Has(SEVERE, "Z powodu błędów przerywam eksport"));
}

}  // namespace
