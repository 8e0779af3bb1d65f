// Files of the home are opened only as regular files with one name: a link, a FIFO,
// a device or a second name is refused at once, and nothing it leads to is touched.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/text_file.h"
#include "support/temp_directory.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes, to check that nothing was written through a link.
std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = MakeTempDirectory("regularfile");
        outside_ = dir_ / "outside.txt";
        // outside.txt is the target of the links and of the hard link; its content must stay
        // "outside".
        std::ofstream(outside_) << "outside";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Puts the kind of thing named at `name`; the path of the name.
    std::string Plant(const std::string& kind, const std::string& name) {
        const fs::path path = dir_ / name;
        if (kind == "regular") {
            std::ofstream(path) << "own";
        } else if (kind == "symlink") {
            // Each of the three link kinds points away from its own name: to outside.txt, to a
            // name with nothing at it, and to /dev/null, so "device" is a link too.
            fs::create_symlink(outside_, path);
        } else if (kind == "dangling") {
            fs::create_symlink(dir_ / "missing.txt", path);
        } else if (kind == "device") {
            fs::create_symlink("/dev/null", path);
        } else if (kind == "fifo") {
            // A FIFO is a case where an ordinary blocking open waits for the other end to open.
            EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else if (kind == "hardlink") {
            // Adds a second name for outside.txt, raising its link count to two.
            fs::create_hard_link(outside_, path);
        } else if (kind == "folder") {
            fs::create_directory(path);
        }
        // An unknown kind plants nothing and still returns the path.
        return path.string();
    }

    fs::path dir_;
    fs::path outside_;
};

// One expected outcome per kind: the errno on refusal and the words that the problem text must
// hold.
struct TCase {
    const char* kind;
    int error;          // 0: opened
    const char* words;  // in the problem text
};

constexpr TCase kCases[] = {
    {"regular", 0, ""},
    {"symlink", ELOOP, "dowiązanie symboliczne"},
    {"dangling", ELOOP, "dowiązanie symboliczne"},
    {"device", ELOOP, "dowiązanie symboliczne"},
    {"fifo", EINVAL, "potok (FIFO)"},
    {"hardlink", EMLINK, "więcej niż jedną nazwę"},
    {"folder", EINVAL, "katalog"},
};

TEST_F(RegularFileTest, OnlyARegularFileWithOneNameOpensForEveryAccess) {
    for (const TFileAccess access : {TFileAccess::Read, TFileAccess::Write, TFileAccess::Append}) {
        for (const TCase& c : kCases) {
            // The access number in the name keeps each round's files apart, since nothing is
            // removed between rounds.
            const std::string name = std::string(c.kind) + std::to_string(static_cast<int>(access));
            SCOPED_TRACE(name);
            const std::string path = Plant(c.kind, name);
            std::string problem;
            // A blocking open of a FIFO with no other end would wait; the two-second limit shows
            // that the call does not.
            const auto start = std::chrono::steady_clock::now();
            const int fd = OpenRegularFile(path, access, problem);
            // errno is read at once, before later calls can change it.
            const int error = errno;
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
            if (c.error == 0) {
                ASSERT_GE(fd, 0) << problem;
                // The descriptor that comes back must be in blocking mode and marked
                // close-on-exec.
                EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "blocking again once opened";
                EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
                close(fd);
                continue;
            }
            // A refusal is -1, with errno set and the reason in problem.
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(error, c.error);
            EXPECT_NE(problem.find(c.words), std::string::npos) << problem;
        }
    }
    // Nothing was written or created through a link.
    EXPECT_EQ(Content(outside_), "outside");
    EXPECT_FALSE(fs::exists(dir_ / "missing.txt"));
}

TEST_F(RegularFileTest, WriteCreatesAMissingFileAndReadDoesNot) {
    std::string problem;
    EXPECT_EQ(OpenRegularFile((dir_ / "none").string(), TFileAccess::Read, problem), -1);
    EXPECT_EQ(errno, ENOENT);
    // Write creates the missing file with the given mode 0600, so no group or other bits are set.
    const int fd = OpenRegularFile((dir_ / "new").string(), TFileAccess::Write, problem, 0600);
    ASSERT_GE(fd, 0) << problem;
    close(fd);
    struct stat info {};
    ASSERT_EQ(stat((dir_ / "new").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);
}

TEST_F(RegularFileTest, ReadAndCheckFollowTheSameRule) {
    std::string content;
    std::string problem;
    EXPECT_TRUE(ReadRegularFile(Plant("regular", "a"), content, problem));
    EXPECT_EQ(content, "own");
    EXPECT_FALSE(ReadRegularFile(Plant("fifo", "b"), content, problem));
    EXPECT_NE(problem.find("potok (FIFO)"), std::string::npos) << problem;
    // For ReadRegularFile a missing file is a failure, with errno ENOENT.
    EXPECT_FALSE(ReadRegularFile((dir_ / "none").string(), content, problem));
    EXPECT_EQ(errno, ENOENT);

    // For CheckRegularFile a path with nothing at it passes; only something wrong standing there
    // fails.
    EXPECT_TRUE(CheckRegularFile((dir_ / "none").string(), problem)) << "nothing there is fine";
    EXPECT_TRUE(CheckRegularFile((dir_ / "a").string(), problem));
    EXPECT_FALSE(CheckRegularFile(Plant("dangling", "c"), problem));
    EXPECT_FALSE(CheckRegularFile(Plant("device", "d"), problem));
    // "e" is a second name for outside.txt and is refused for having more than one name.
    EXPECT_FALSE(CheckRegularFile(Plant("hardlink", "e"), problem));
    EXPECT_NE(problem.find("więcej niż jedną nazwę"), std::string::npos) << problem;
}

TEST_F(RegularFileTest, ADeviceItselfIsRefusedWithoutBeingUsed) {
    std::string problem;
    // /dev/null named directly, not through a link, is refused as a device with EINVAL.
    EXPECT_EQ(OpenRegularFile("/dev/null", TFileAccess::Append, problem), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(problem.find("urządzenie"), std::string::npos) << problem;
}

TEST_F(RegularFileTest, TextFileOpenNamesWhatStandsAtThePath) {
    TMFile file;
    file.SetPath(Plant("fifo", "log.txt"));
    // The file is opened for appending rather than read-only, so the open asks for write access.
    file.SetReadOnly(false);
    file.SetAppend(true);
    try {
        // Open must throw, naming the path and what stands at it.
        file.Open();
        FAIL() << "a FIFO must not open";
    } catch (const EMException& error) {
        const std::string text = ExceptionText(&error);
        EXPECT_NE(text.find((dir_ / "log.txt").string()), std::string::npos) << text;
        EXPECT_NE(text.find("potok (FIFO)"), std::string::npos) << text;
    }
    // After the failed Open the file is still closed.
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(RegularFileTest, APlainFolderIsNotALinkToOne) {
    fs::create_directory(dir_ / "Keys");
    fs::create_directory_symlink(dir_ / "Keys", dir_ / "Link");
    EXPECT_TRUE(IsPlainFolder((dir_ / "Keys").string()));
    // A real folder still counts when given with a trailing slash.
    EXPECT_TRUE(IsPlainFolder((dir_ / "Keys").string() + "/"));
    EXPECT_FALSE(IsPlainFolder((dir_ / "Link").string()));
    // A trailing slash normally makes a path follow a final link; IsPlainFolder refuses the link
    // anyway.
    EXPECT_FALSE(IsPlainFolder((dir_ / "Link").string() + "/")) << "a trailing / follows no link";
    // A regular file is not a folder.
    EXPECT_FALSE(IsPlainFolder(outside_.string()));
}

}  // namespace
