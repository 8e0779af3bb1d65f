#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <gmock/gmock.h>

#include "log/srv_log_fixture.h"
#include "support/file_size_limit.h"

namespace {

namespace fs = std::filesystem;

class TCapturedStderr {
public:
    explicit TCapturedStderr(const std::string& path) : path_(path) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~TCapturedStderr() {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    std::string Text() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string path_;
    int saved_ = -1;
};

// A log file that cannot be written (here: one at the size limit of the process's files,
// as on a full disk) never raises: the lines go to stderr, the file is tried again, and
// once it can be written the first line there says since when lines went elsewhere.
TEST_F(SrvLogTest, FileThatCannotBeWrittenFallsBackToStderrAndIsTriedAgain) {
    const std::string stderrPath = (fs::temp_directory_path() / "srvlog-stderr.txt").string();
    constexpr std::uintmax_t kLimit = 1 << 20;
    CreateFile("Service_2024-03-05.log", "");
    fs::resize_file(dir_ / "Service_2024-03-05.log", kLimit);
    const ostrel_test::TFileSizeLimit full(kLimit);
    TSrvLog log;
    log.SetRetryIntervalForTesting(std::chrono::milliseconds(0));
    ASSERT_TRUE(log.Open("", TSrvLog::kFilePerDay, "", -1, -1));
    std::string captured;
    {
        TCapturedStderr capture(stderrPath);
        EXPECT_NO_THROW(log.Write(INFO, "pierwszy"));
        log.Flush();
        EXPECT_TRUE(log.FileFailing());
        SetNow({2024, 3, 5, 14, 8, 0, 0});
        EXPECT_NO_THROW(log.Write(SEVERE, "drugi"));
        fs::remove(dir_ / "Service_2024-03-05.log");
        SetNow({2024, 3, 5, 14, 9, 0, 0});
        log.Write(INFO, "trzeci");
        log.Flush();
        EXPECT_FALSE(log.FileFailing());
        captured = capture.Text();
    }
    fs::remove(stderrPath);
    EXPECT_EQ(captured, "Nie można zapisać dziennika " + PathOf("Service_2024-03-05.log") +
                            ": [20] Błąd pliku " + PathOf("Service_2024-03-05.log") +
                            ": Zapis do pliku: File too large; do czasu udanego zapisu wiersze "
                            "dziennika idą na standardowe wyjście błędów.\n"
                            "05-03-24|14:07:09|INFO   |pierwszy\n"
                            "05-03-24|14:08:00|SEVERE |drugi\n");
    const std::string file = Content("Service_2024-03-05.log");
    EXPECT_EQ(file,
              "05-03-24|14:09:00|WARNING|Dziennik nie był zapisywany od 05-03-24 14:07:09 ([20] "
              "Błąd pliku " +
                  PathOf("Service_2024-03-05.log") +
                  ": Zapis do pliku: File too large); wiersze z tego czasu trafiły na "
                  "standardowe wyjście błędów.\r\n05-03-24|14:09:00|INFO   |trzeci\r\n");
}

// With stderr as the journal, what journald does not take (none runs, its socket cannot be
// reached) goes to stderr with the journal's priority prefixes, once.
TEST_F(SrvLogTest, LinesJournaldDoesNotTakeGoToStderrWithPriorityPrefixes) {
    const std::string stderrPath = (fs::temp_directory_path() / "srvlog-journal.txt").string();
    TSrvLog log;
    log.SetJournalSenderForTesting([](const std::vector<std::string>&) { return false; });
    log.SetStderrJournal(true);
    ASSERT_TRUE(log.Open("", TSrvLog::kFilePerDay, "", -1, -1));
    std::string captured;
    {
        TCapturedStderr capture(stderrPath);
        log.WriteEvent(INFO, "Rozpoczęto pracę usługi", {TEventKind::ServiceStarted});
        log.Write(INFO, "Odczytano parametr");
        log.Write(WARNING, "Nieprawidłowa wartość parametru");
        log.WriteEvent(SEVERE, "Z powodu błędów przerywam eksport",
                       {TEventKind::PassFailed, "2024-03-04/2024-03-04"});
        log.Flush();
        captured = capture.Text();
    }
    fs::remove(stderrPath);
    EXPECT_EQ(captured,
              "<6>Rozpoczęto pracę usługi\n<4>Nieprawidłowa wartość parametru\n"
              "<3>Z powodu błędów przerywam eksport\n");
}

// A log file that cannot be written while the journal takes the events: the lines go to
// stderr (the journal's stream) once, and those the journal has already are not repeated.
TEST_F(SrvLogTest, FileThatCannotBeWrittenRepeatsNoJournalLine) {
    const std::string stderrPath = (fs::temp_directory_path() / "srvlog-journal-full.txt").string();
    constexpr std::uintmax_t kLimit = 1 << 20;
    CreateFile("Service_2024-03-05.log", "");
    fs::resize_file(dir_ / "Service_2024-03-05.log", kLimit);
    const ostrel_test::TFileSizeLimit full(kLimit);
    TSrvLog log;
    std::vector<std::string> journal;
    log.SetJournalSenderForTesting([&journal](const std::vector<std::string>& fields) {
        journal.push_back(fields.front());
        return true;
    });
    log.SetStderrJournal(true);
    ASSERT_TRUE(log.Open("", TSrvLog::kFilePerDay, "", -1, -1));
    std::string captured;
    {
        TCapturedStderr capture(stderrPath);
        log.WriteEvent(INFO, "Rozpoczęto pracę usługi", {TEventKind::ServiceStarted});
        log.Write(INFO, "Odczytano parametr");
        log.Flush();
        log.Write(WARNING, "Nieprawidłowa wartość parametru");
        captured = capture.Text();
    }
    fs::remove(stderrPath);
    EXPECT_THAT(journal, ::testing::ElementsAre("MESSAGE=Rozpoczęto pracę usługi",
                                                "MESSAGE=Nieprawidłowa wartość parametru"));
    EXPECT_EQ(captured.substr(captured.find('\n') + 1), "<6>Odczytano parametr\n");
}

// A process killed (SIGKILL: nothing of it runs any more) right after a SEVERE line has
// that line, and every line before it, in its log.
TEST_F(SrvLogTest, SevereLineSurvivesAKillRightAfterIt) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        TSrvLog log;
        log.Open("", TSrvLog::kOneFile, "", -1, -1);
        for (int i = 0; i < 100; ++i) {
            log.Write(FINEST, "wiersz " + std::to_string(i));
        }
        log.Write(SEVERE, "błąd");
        log.Write(FINEST, "po błędzie");
        [[maybe_unused]] const ssize_t written = write(ready[1], "x", 1);
        for (;;) {
            pause();
        }
    }
    close(ready[1]);
    char signal = 0;
    EXPECT_EQ(read(ready[0], &signal, 1), 1);
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    std::string expected;
    for (int i = 0; i < 100; ++i) {
        expected += "05-03-24|14:07:09|FINEST |wiersz " + std::to_string(i) + "\r\n";
    }
    expected += "05-03-24|14:07:09|SEVERE |błąd\r\n";
    EXPECT_EQ(Content("Service.log").substr(0, expected.size()), expected);
}

}  // namespace
