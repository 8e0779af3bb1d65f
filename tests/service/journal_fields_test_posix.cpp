// The service's lines in a real journal: a journald of the test's own, in a private mount
// namespace (fresh /run and /var/log/journal), takes what a -once run sends, and journalctl
// reads the fields back and filters on them. Needs root and unshare; skipped elsewhere.

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "service/service_process.h"
#include "support/backoffice_db.h"

namespace {

namespace fs = std::filesystem;
using ostrel_test::ReadFile;
using ostrel_test::TServiceFolder;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kJournald = "/usr/lib/systemd/systemd-journald";
constexpr int kNoSandbox = 96;

// sandbox.sh WORK MATCH COMMAND...: runs COMMAND with stderr as the journal's stream
// (WORK/stream.txt) beside a journald of its own, then writes the journal's entries to
// WORK/all.txt and those journalctl finds by MATCH to WORK/matched.txt (export format).
constexpr const char* kSandbox = R"(set -u
work=$1; match=$2; shift 2
mount -t tmpfs tmpfs /run || exit 96
if [ -d /var/log/journal ]; then mount -t tmpfs tmpfs /var/log/journal || exit 96; fi
mkdir -p /run/systemd/journal /run/log/journal
/usr/lib/systemd/systemd-journald </dev/null >"$work/journald.txt" 2>&1 &
journald=$!
tries=0
while [ ! -S /run/systemd/journal/socket ]; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ]; then kill $journald; exit 96; fi
    sleep 0.05
done
: >"$work/stream.txt"
JOURNAL_STREAM=$(stat -c %d:%i "$work/stream.txt") OSTREL_TEST_JOURNAL=socket \
    "$@" >/dev/null 2>>"$work/stream.txt"
echo $? >"$work/status.txt"
kill -TERM $journald
wait $journald
journalctl -D /run/log/journal -o export >"$work/all.txt"
journalctl -D /run/log/journal -o export "$match" >"$work/matched.txt"
)";

using TEntry = std::map<std::string, std::string>;

// The entries of journalctl's export format that carry OSTREL_INSTANCE.
std::vector<TEntry> ServiceEntries(const std::string& exported) {
    std::vector<TEntry> entries;
    TEntry entry;
    std::istringstream in(exported);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            if (entry.count("OSTREL_INSTANCE") != 0) {
                entries.push_back(entry);
            }
            entry.clear();
        } else if (const auto equals = line.find('='); equals != std::string::npos) {
            entry[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    if (entry.count("OSTREL_INSTANCE") != 0) {
        entries.push_back(entry);
    }
    return entries;
}

// The entries whose MESSAGE starts with `start`.
std::vector<TEntry> WithMessage(const std::vector<TEntry>& entries, const std::string& start) {
    std::vector<TEntry> found;
    for (const TEntry& entry : entries) {
        if (entry.count("MESSAGE") != 0 && entry.at("MESSAGE").starts_with(start)) {
            found.push_back(entry);
        }
    }
    return found;
}

std::string Field(const TEntry& entry, const std::string& name) {
    const auto it = entry.find(name);
    return it == entry.end() ? "<none>" : it->second;
}

struct TSandboxRun {
    int status = -1;
    std::vector<TEntry> all;
    std::vector<TEntry> matched;
    std::string stream;
};

class JournalFields : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0 || !fs::exists(kJournald) ||
            std::system("command -v unshare journalctl >/dev/null") != 0) {
            GTEST_SKIP() << "needs root, unshare, journalctl and " << kJournald;
        }
        work_ = folder_.Path() / "journal";
        fs::create_directories(work_);
        std::ofstream(work_ / "sandbox.sh") << kSandbox;
    }

    // Runs the service with `arguments` in the sandbox; skips the test when no namespace
    // or journald of its own can be had here.
    TSandboxRun Run(const std::string& environment, const std::string& arguments,
                    const std::string& match) {
        const std::string command = "env " + environment + " unshare -m --propagation private sh " +
                                    (work_ / "sandbox.sh").string() + " " + work_.string() + " " +
                                    match + " " + folder_.Executable().string() + " " + arguments +
                                    " 2>" + (work_ / "sandbox.txt").string();
        const int result = std::system(command.c_str());
        TSandboxRun run;
        if (WIFEXITED(result) && WEXITSTATUS(result) == kNoSandbox) {
            return run;
        }
        EXPECT_TRUE(WIFEXITED(result) && WEXITSTATUS(result) == 0)
            << ReadFile(work_ / "sandbox.txt") << ReadFile(work_ / "journald.txt");
        run.status = std::atoi(ReadFile(work_ / "status.txt").c_str());
        run.all = ServiceEntries(ReadFile(work_ / "all.txt"));
        run.matched = ServiceEntries(ReadFile(work_ / "matched.txt"));
        run.stream = ReadFile(work_ / "stream.txt");
        return run;
    }

    TServiceFolder folder_;
    fs::path work_;
};

// A pass that cannot reach its back office: the start and the failed pass carry their
// events, a warning carries the instance alone; journalctl finds the failed pass by
// its event; nothing goes to the stream twice; the log file keeps its format.
TEST_F(JournalFields, PassOfAnInstanceIsFoundByItsEvents) {
    folder_.WriteConfig("J", {{"NazwaPolaczenia", "OstrelNoSuchSource"},
                              {"Uzytkownik", "test"},
                              {"CoIleSekundWymianaDanych", "x"}});
    const TSandboxRun run = Run("ODBCINI=" + TBackOfficeDb::RegisterOdbcIni(), "-n=J -once",
                                "OSTREL_EVENT=pass_failed");
    if (run.status < 0) {
        GTEST_SKIP() << "no private mount namespace or journald here";
    }
    EXPECT_EQ(run.status, 1);

    const auto started = WithMessage(run.all, "Rozpoczęto pracę usługi");
    ASSERT_EQ(started.size(), 1u) << ReadFile(work_ / "all.txt");
    EXPECT_EQ(Field(started[0], "OSTREL_EVENT"), "service_started");
    EXPECT_EQ(Field(started[0], "OSTREL_INSTANCE"), "J");
    EXPECT_EQ(Field(started[0], "PRIORITY"), "6");
    EXPECT_EQ(Field(started[0], "SYSLOG_IDENTIFIER"), "OstrelSrvJ");
    EXPECT_EQ(Field(started[0], "OSTREL_PERIOD"), "<none>");

    const auto failed = WithMessage(run.all, "Nie udało się połączyć z bazą: OstrelNoSuchSource");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(Field(failed[0], "OSTREL_EVENT"), "pass_failed");
    EXPECT_EQ(Field(failed[0], "PRIORITY"), "3");

    const auto warning = WithMessage(run.all, "Nieprawidłowa wartość parametru");
    ASSERT_EQ(warning.size(), 1u);
    EXPECT_EQ(Field(warning[0], "OSTREL_EVENT"), "<none>");
    EXPECT_EQ(Field(warning[0], "OSTREL_INSTANCE"), "J");
    EXPECT_EQ(Field(warning[0], "PRIORITY"), "4");

    // `journalctl OSTREL_EVENT=pass_failed` finds that line alone.
    ASSERT_EQ(run.matched.size(), 1u);
    EXPECT_EQ(run.matched[0].at("MESSAGE"), failed[0].at("MESSAGE"));

    EXPECT_THAT(run.stream, Not(HasSubstr("Rozpoczęto pracę usługi")));
    EXPECT_THAT(run.stream, Not(HasSubstr("Nieprawidłowa wartość parametru")));
    const std::string logText = folder_.LogText();
    EXPECT_THAT(logText, HasSubstr("|INFO   |Rozpoczęto pracę usługi\r\n"));
    EXPECT_THAT(logText, Not(HasSubstr("OSTREL_")));
}

// A configuration file the program refuses (here a link) is its own event; the service
// that ends for it has stopped.
TEST_F(JournalFields, RefusedConfigurationIsItsOwnEvent) {
    { std::ofstream(folder_.Path() / "elsewhere.conf") << "NazwaPolaczenia=sklep\r\n"; }
    fs::create_symlink(folder_.Path() / "elsewhere.conf", folder_.Path() / "BrovikSrvR.conf");
    const TSandboxRun run = Run("", "-n=R -once", "OSTREL_EVENT=configuration_refused");
    if (run.status < 0) {
        GTEST_SKIP() << "no private mount namespace or journald here";
    }
    EXPECT_EQ(run.status, 6);
    ASSERT_EQ(run.matched.size(), 1u) << ReadFile(work_ / "all.txt");
    EXPECT_THAT(run.matched[0].at("MESSAGE"), HasSubstr("dowiązanie symboliczne"));
    EXPECT_EQ(Field(run.matched[0], "OSTREL_INSTANCE"), "R");
    EXPECT_EQ(Field(run.matched[0], "PRIORITY"), "3");
    const auto stopped = WithMessage(run.all, "Koniec działania usługi.");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(Field(stopped[0], "OSTREL_EVENT"), "service_stopped");
}

}  // namespace
