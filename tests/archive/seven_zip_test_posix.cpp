/*
 * Tests Pack7Zip and its helpers on POSIX, against the installed /usr/bin/7z and against shell
 * scripts written as a program named 7z into a fake folder of a fresh temporary directory. The
 * fixture makes that directory's exe folder the instance home, which is where 7z is expected to
 * run. It resets the home and deletes the directory afterwards. Pack7Zip takes the folder holding
 * 7z, a source pattern, an output archive path, a message, an archive type, and optionally a time
 * limit and a process runner. The tests check the archive path, the message and the child process
 * through these.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive/process_runner.h"
#include "archive/seven_zip.h"
#include "platform/instance_home.h"

namespace fs = std::filesystem;

namespace {

class SevenZipTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place with a unique name and creates the folder, so each
        // test gets its own directory; the pattern must be a writable array, not a literal.
        char pattern[] = "/tmp/ostrel-7z-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "exe");
        fs::create_directory(dir_ / "fake");
        // Pack7Zip runs 7z with this folder as its working directory, as
        // RunsInTheInstanceHomeWithPlainArguments checks.
        SetInstanceHome((dir_ / "exe").string());
    }
    void TearDown() override {
        SetInstanceHome("");
        fs::remove_all(dir_);
    }

    void WriteFile(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // A stand-in 7z: a real program made from a shell script.
    std::string FakeSevenZip(const std::string& body) {
        const fs::path program = dir_ / "fake" / "7z";
        WriteFile(program, "#!/bin/sh\n" + body + "\n");
        // 0755 makes the script executable; ProgramThatCannotStartFailsWithoutMessage sets 0644
        // afterwards on purpose to make the start fail.
        chmod(program.c_str(), 0755);
        // Returns the folder, not the script, since Pack7Zip appends 7z to the folder it is given,
        // as SevenZipArguments shows.
        return (dir_ / "fake").string();
    }
    std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string Run(const std::string& command) {
        std::string output;
        // Collects the command's whole standard output in 256-byte pieces; a failed popen gives an
        // empty string.
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[256];
        while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        if (pipe != nullptr) {
            pclose(pipe);
        }
        return output;
    }

    fs::path dir_;
};

TEST(SevenZipNames, ArchivePathsAndTypes) {
    // The cases show that the file name's own extension is replaced, whether it is ".*" or ".tar",
    // while a dot in a folder name (/e.d) is left alone and the new extension is simply appended.
    EXPECT_EQ(ArchivePathFor("/e/2024-03-05-140709042.*", ".tar"), "/e/2024-03-05-140709042.tar");
    EXPECT_EQ(ArchivePathFor("/e/STAMP.tar", ".tar.gz"), "/e/STAMP.tar.gz");
    EXPECT_EQ(ArchivePathFor("/e.d/STAMP", ".zip"), "/e.d/STAMP.zip");
    EXPECT_EQ(ArchiveTypeOf(4).Switch, "-ttar");
    EXPECT_EQ(ArchiveTypeOf(7).Switch, "-tgzip");
    EXPECT_EQ(ArchiveTypeOf(2).Extension, ".gz");
    EXPECT_EQ(ArchiveTypeOf(8).Switch, "");
    EXPECT_EQ(ArchiveTypeOf(-1).Extension, "");
    // A trailing slash on the folder makes no difference; the vector is folder/7z, "a", the type
    // switch, the archive and the source pattern, with no shell quoting.
    EXPECT_EQ(SevenZipArguments("/usr/bin/", "-ttar", "/e/S.tar", "/e/S.*"),
              SevenZipArguments("/usr/bin", "-ttar", "/e/S.tar", "/e/S.*"));
    EXPECT_EQ(SevenZipArguments("/usr/bin", "-ttar", "/e/S.tar", "/e/S.*"),
              (std::vector<std::string>{"/usr/bin/7z", "a", "-ttar", "/e/S.tar", "/e/S.*"}));
}

TEST_F(SevenZipTest, RealSevenZipPacksTarThenTarGz) {
    WriteFile(dir_ / "S.csv", "a\tb\r\n");
    WriteFile(dir_ / "S.inf", "c\r\n");
    std::string tar, gz, message;
    // Needs a real 7z in /usr/bin. The second call packs the .tar itself, so its archive is the
    // tar's path with .gz added.
    ASSERT_TRUE(Pack7Zip("/usr/bin/", (dir_ / "S.*").string(), tar, message, kArchiveTar))
        << message;
    EXPECT_EQ(tar, (dir_ / "S.tar").string());
    ASSERT_TRUE(Pack7Zip("/usr/bin", tar, gz, message, kArchiveTarGz)) << message;
    EXPECT_EQ(gz, (dir_ / "S.tar.gz").string());
    EXPECT_EQ(message, "");
    // Listing through tar and sort checks that the gzip wraps a tar holding both files, whatever
    // order 7z stored them in.
    const std::string listing = Run("tar tzf '" + gz + "' | sort");
    EXPECT_EQ(listing, "S.csv\nS.inf\n");
    // Like the export files: what the umask leaves of 0640.
    const mode_t mask = umask(0);
    umask(mask);
    for (const std::string& archive : {tar, gz}) {
        struct stat info {};
        ASSERT_EQ(stat(archive.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640 & ~mask) << archive;
    }
}

TEST(SevenZipNames, LastErrorLine) {
    // The expectations show the rule: the last non-blank line, trimmed, is taken, joined after the
    // line before it by one space when that line ends in a colon; empty or blank output gives an
    // empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"\n\nSystem ERROR:\nerrno=28 : No space left on device\n",
         "System ERROR: errno=28 : No space left on device"},
        {"ERROR: /e/S.tar\r\n/e/S.tar\r\nOpen ERROR: Cannot open the file as [tar] archive\r\n"
         "\r\n\r\nERRORS:\r\nIs not archive\r\n",
         "ERRORS: Is not archive"},
        {"WARNING: No more files\n  S.x  \n", "S.x"},
        {"", ""},
        {"\n \r\n", ""},
    };
    for (const auto& [output, expected] : cases) {
        EXPECT_EQ(SevenZipErrorLine(output), expected) << output;
    }
}

// The reason of a failure (a full disk, a folder in the archive's place) is 7-Zip's own.
TEST_F(SevenZipTest, FailureCarriesSevenZipsLastErrorLine) {
    WriteFile(dir_ / "S.csv", "x");
    // A folder named S.tar sits where the archive must be created, so the real 7z fails and its
    // own system error follows the failure text after ": ".
    fs::create_directory(dir_ / "S.tar");
    std::string archive, message;
    EXPECT_FALSE(Pack7Zip("/usr/bin", (dir_ / "S.*").string(), archive, message, kArchiveTar));
    EXPECT_EQ(message.rfind(std::string(kPack7ZipFailed) + ": System ERROR: errno=21 : ", 0), 0u)
        << message;

    // Much more than a pipe holds, then the reason: the child never waits on the pipe.
    const std::string talkative = FakeSevenZip(
        "i=0; while [ $i -lt 4000 ]; do echo 'Compressing  S.csv ......................' >&2; "
        "i=$((i+1)); done\necho 'ERROR: brak miejsca na dysku' >&2\nexit 2");
    message.clear();
    EXPECT_FALSE(Pack7Zip(talkative, (dir_ / "S.*").string(), archive, message, kArchiveTar, 100));
    // Only the final line is reported, because the progress line before it does not end in a
    // colon.
    EXPECT_EQ(message, std::string(kPack7ZipFailed) + ": ERROR: brak miejsca na dysku");
}

TEST_F(SevenZipTest, FailuresGiveTheirMessages) {
    fs::create_directory(dir_ / "D.dir");
    // "unchanged" shows that a pattern matching only a folder fails before the archive path is
    // written.
    std::string archive = "unchanged", message;
    EXPECT_FALSE(Pack7Zip("/usr/bin", (dir_ / "D.*").string(), archive, message, kArchiveTar));
    EXPECT_EQ(message, kPack7ZipNoSource + (dir_ / "D.*").string());
    EXPECT_EQ(archive, "unchanged");

    WriteFile(dir_ / "S.csv", "x");
    // The exe folder has no 7z. The message is replaced rather than appended to, and the archive
    // path is already filled, so it is set before the program is looked for.
    EXPECT_FALSE(
        Pack7Zip((dir_ / "exe").string(), (dir_ / "S.*").string(), archive, message, kArchiveTar));
    EXPECT_EQ(message, kPack7ZipMissing);
    EXPECT_EQ(archive, (dir_ / "S.tar").string());

    const std::string failing = FakeSevenZip("exit 2");
    message.clear();
    // The script prints nothing, so the message is kPack7ZipFailed alone, with no ": " part.
    EXPECT_FALSE(Pack7Zip(failing, (dir_ / "S.*").string(), archive, message, kArchiveTar));
    EXPECT_EQ(message, kPack7ZipFailed);
}

TEST_F(SevenZipTest, RunsInTheInstanceHomeWithPlainArguments) {
    // The script writes its working folder, then each argument on a line of its own; argv[0] is
    // not part of "$@".
    const std::string fake = FakeSevenZip("pwd > '" + (dir_ / "seen").string() +
                                          "'\nfor a in \"$@\"; do echo \"$a\" >> '" +
                                          (dir_ / "seen").string() + "'; done");
    // A space, $ and ; in the name would be split or expanded by a shell, so an exact match shows
    // the arguments reach the program unchanged.
    WriteFile(dir_ / "S $x;.csv", "x");
    std::string archive, message;
    ASSERT_TRUE(Pack7Zip(fake + "/", (dir_ / "S $x;.*").string(), archive, message, kArchiveTar));
    EXPECT_EQ(Read(dir_ / "seen"), (dir_ / "exe").string() + "\na\n-ttar\n" +
                                       (dir_ / "S $x;.tar").string() + "\n" +
                                       (dir_ / "S $x;.*").string() + "\n");
}

TEST_F(SevenZipTest, SevenZipOutlivingTheLimitIsKilledAndReaped) {
    // exec makes sleep take over the shell's pid, so the recorded pid is the very process that
    // must be killed.
    const std::string hanging =
        FakeSevenZip("echo $$ > '" + (dir_ / "pid").string() + "'\nexec sleep 60");
    WriteFile(dir_ / "S.csv", "x");
    std::string archive, message;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Pack7Zip(hanging, (dir_ / "S.*").string(), archive, message, kArchiveTar, 3));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(message, kPack7ZipTimedOut);
    const pid_t pid = std::stoi(Read(dir_ / "pid"));
    // Reaped: the pid no longer names a process (not even a zombie child of ours).
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// A runner that records what it is asked to start, then starts it for real.
class RecordingRunner : public TProcessRunner {
public:
    std::unique_ptr<TChildProcess> Start(const std::vector<std::string>& argv,
                                         const std::string& workingDirectory) override {
        // Records before delegating, so a start that fails is still counted.
        calls.push_back(argv);
        directories.push_back(workingDirectory);
        return SystemProcessRunner().Start(argv, workingDirectory);
    }
    std::vector<std::vector<std::string>> calls;
    std::vector<std::string> directories;
};

TEST_F(SevenZipTest, ProgramThatCannotStartFailsWithoutMessage) {
    const std::string fake = FakeSevenZip("exit 0");
    // The file exists but cannot be executed, so the check for the program passes and only the
    // start fails; the message keeps "before".
    chmod((dir_ / "fake" / "7z").c_str(), 0644);  // present but not executable
    WriteFile(dir_ / "S.csv", "x");
    RecordingRunner runner;
    std::string archive, message = "before";
    EXPECT_FALSE(
        Pack7Zip(fake, (dir_ / "S.*").string(), archive, message, kArchiveTar, 1500, &runner));
    EXPECT_EQ(message, "before");
    ASSERT_EQ(runner.calls.size(), 1u);
    // The working directory passed is the instance home with a trailing slash.
    EXPECT_EQ(runner.directories[0], (dir_ / "exe").string() + "/");
}

}  // namespace
