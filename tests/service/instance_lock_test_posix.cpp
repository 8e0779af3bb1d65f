// One process per instance, with real processes: whoever comes second refuses with
// one line naming the holder and status 4; the lock goes with the holder's process.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>

#include "config/instance_claim.h"
#include "platform/instance_lock.h"
#include "service/service_process.h"
#include "service/worker_fixture.h"
#include "support/backoffice_db.h"

namespace {

using namespace std::chrono_literals;
using ostrel_test::Occurrences;
using ostrel_test::RunService;
using ostrel_test::TServiceFolder;
using ostrel_test::TServiceProcess;
using ostrel_test::WaitUntil;
using ::testing::HasSubstr;

TEST(InstanceLock, OneHolderPerFileUntilItLetsGo) {
    ostrel_test::TInstanceFolder folder;
    const std::string path = (folder.Path() / "x.lock").string();
    {
        TInstanceLock first;
        ASSERT_TRUE(first.TryAcquire(path));
        EXPECT_TRUE(first.Held());
        // Another open file of the same lock is refused, even in this process.
        TInstanceLock second;
        EXPECT_FALSE(second.TryAcquire(path));
        EXPECT_FALSE(second.Held());
        EXPECT_EQ(second.HolderPid(), static_cast<long>(getpid()));

        const TInstanceClaim claim = ClaimInstance("W");
        ASSERT_TRUE(claim.Lock);
        const TInstanceClaim busy = ClaimInstance("W");
        EXPECT_TRUE(busy.Busy);
        EXPECT_EQ(busy.Problem, "Instancja W (OstrelSrvW) jest zajęta: pracuje już proces " +
                                    std::to_string(getpid()) + " (blokada " +
                                    folder.Path().string() +
                                    "/BrovikSrvW.lock). Ten proces nie rozpoczyna pracy.");
        EXPECT_TRUE(ClaimInstance("Inna").Lock) << "another instance has its own lock";
    }
    TInstanceLock again;
    EXPECT_TRUE(again.TryAcquire(path));

    // A lock file that cannot be made is a clear failure, not a silent run without the lock.
    const TInstanceClaim unwritable = ClaimInstance("../brak/x");
    EXPECT_FALSE(unwritable.Lock);
    EXPECT_FALSE(unwritable.Busy);
    EXPECT_THAT(unwritable.Problem, HasSubstr("nie można założyć blokady instancji"));
}

// The probe of -status tells a held lock, its holder and since when, writes nothing, makes no
// file, and leaves the lock free for the next holder.
TEST(InstanceLock, ProbeTellsTheHolderAndTakesNothing) {
    ostrel_test::TInstanceFolder folder;
    const std::string path = (folder.Path() / "p.lock").string();
    EXPECT_FALSE(ProbeInstanceLock(path).Held);
    EXPECT_FALSE(std::filesystem::exists(path)) << "a probe creates no lock file";
    {
        TInstanceLock holder;
        ASSERT_TRUE(holder.TryAcquire(path));
        const TLockHolder probed = ProbeInstanceLock(path);
        EXPECT_TRUE(probed.Held);
        EXPECT_EQ(probed.Pid, static_cast<long>(getpid()));
        EXPECT_LE(std::abs(probed.Since - std::time(nullptr)), 5);
        EXPECT_TRUE(holder.Held());
    }
    EXPECT_FALSE(ProbeInstanceLock(path).Held);
    TInstanceLock next;
    EXPECT_TRUE(next.TryAcquire(path)) << "the probe left nothing behind";
}

// A running service holds its instance: -once, -export and a second service of the
// instance (also one whose -n= name the rule cuts to the same name) refuse; after the
// holder is killed the next process gets the instance.
TEST(InstanceLock, SecondProcessOfAnInstanceRefusesAndNamesTheHolder) {
    TBackOfficeDb::RegisterOdbcIni();
    TServiceFolder folder;
    // The database cannot be reached: the service keeps retrying, holding the instance.
    folder.WriteConfig("sklep", {{"NazwaPolaczenia", "OstrelNoSuchSource"},
                                 {"Uzytkownik", "test"},
                                 {"IleMinutOczekiwaniaPrzedStartem", "0"}});
    const std::map<std::string, std::string> env{{"ODBCINI", TBackOfficeDb::RegisterOdbcIni()}};
    TServiceProcess holder(folder, {"-n=sklep-a"}, env);
    ASSERT_TRUE(WaitUntil(
        [&] { return folder.LogText().find("Nie udała się inicjacja") != std::string::npos; }, 20s))
        << folder.LogText();

    const std::string refusal =
        "Instancja sklep (OstrelSrvsklep) jest zajęta: pracuje już proces " +
        std::to_string(holder.Pid()) + " (blokada " + folder.Path().string() +
        "/BrovikSrvsklep.lock). Ten proces nie rozpoczyna pracy.";
    const std::vector<std::vector<std::string>> seconds = {
        {"-n=sklep-b"}, {"-n=sklep", "-once"}, {"-n=sklep", "-export=2024-03-01..2024-03-01"}};
    for (const auto& arguments : seconds) {
        const auto result = RunService(folder, arguments, 20s, env);
        const std::string label = ::testing::PrintToString(arguments);
        EXPECT_EQ(result.exitCode, 4) << label << result.err;
        EXPECT_EQ(result.err, refusal + "\n") << label;
    }
    const std::string serviceLog = folder.LogText("Service");
    EXPECT_EQ(Occurrences(serviceLog, "|SEVERE |" + refusal), 2u) << serviceLog;
    EXPECT_EQ(Occurrences(serviceLog, "Rozpoczęto pracę usługi"), 1u) << "the second did not start";
    EXPECT_THAT(folder.LogText("SrvKonf"), HasSubstr("|SEVERE |" + refusal));
    // Every line of the shared log is whole: appends never overwrite each other.
    const std::regex line(R"(\d\d-\d\d-\d\d\|\d\d:\d\d:\d\d\|[A-Z ]{7}\|.*)");
    size_t start = 0;
    while (start < serviceLog.size()) {
        const size_t end = serviceLog.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(std::regex_match(serviceLog.substr(start, end - start), line))
            << serviceLog.substr(start, end - start);
        start = end + 2;
    }

    holder.Signal(SIGKILL);
    ASSERT_TRUE(holder.WaitFor(10s).has_value());
    const auto after = RunService(folder, {"-n=sklep", "-once"}, 30s, env);
    EXPECT_EQ(after.exitCode, 1) << "past the lock, the pass fails on the missing database"
                                 << after.err;
    EXPECT_THAT(after.err, ::testing::Not(HasSubstr("zajęta")));
}

// With stderr as the journal, warnings and errors of the log also go there with the
// journal's priority prefixes; other levels do not. Without it a -once run has its
// errors (the SEVERE lines) on stderr without prefixes.
TEST(JournalOutput, WarningsAndErrorsCarryPriorityPrefixes) {
    TBackOfficeDb::RegisterOdbcIni();
    TServiceFolder folder;
    folder.WriteConfig("J", {{"NazwaPolaczenia", "OstrelNoSuchSource"},
                             {"Uzytkownik", "test"},
                             {"CoIleSekundWymianaDanych", "x"}});
    const auto journal = RunService(folder, {"-n=J", "-once"}, 30s,
                                    {{"ODBCINI", TBackOfficeDb::RegisterOdbcIni()},
                                     {"JOURNAL_STREAM", ostrel_test::kJournalStreamOfStderr}});
    EXPECT_EQ(journal.exitCode, 1);
    EXPECT_THAT(journal.err,
                HasSubstr("<4>Nieprawidłowa wartość parametru CoIleSekundWymianaDanych: \"x\"; "
                          "przyjmuję 300 sekund.\n"));
    EXPECT_THAT(journal.err, HasSubstr("<3>Nie udało się połączyć z bazą: OstrelNoSuchSource"));
    EXPECT_THAT(journal.err, ::testing::Not(HasSubstr("Odczytano parametr")));
    for (size_t start = 0; start < journal.err.size();) {
        EXPECT_EQ(journal.err[start], '<') << journal.err;
        start = journal.err.find('\n', start) + 1;
    }

    // An inherited variable whose stream is not stderr does not count.
    const auto plain =
        RunService(folder, {"-n=J", "-once"}, 30s,
                   {{"ODBCINI", TBackOfficeDb::RegisterOdbcIni()}, {"JOURNAL_STREAM", "1:2"}});
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_EQ(plain.err.rfind("Nie udało się połączyć z bazą: OstrelNoSuchSource, użytkownik: "
                              "test : [1001] ",
                              0),
              0u)
        << plain.err;
    EXPECT_EQ(Occurrences(plain.err, "\n"), 1u) << plain.err;  // no warning, no prefix

    // An unconfigured service: the reason is on stderr once, as the log's SEVERE lines.
    TServiceFolder empty;
    const auto unconfigured =
        RunService(empty, {"-n=J"}, 20s, {{"JOURNAL_STREAM", ostrel_test::kJournalStreamOfStderr}});
    EXPECT_EQ(unconfigured.exitCode, 6);
    EXPECT_THAT(unconfigured.err, HasSubstr("<3>Brak pliku konfiguracyjnego: "));
    EXPECT_EQ(Occurrences(unconfigured.err, "Nie skonfigurowano usługi"), 1u) << unconfigured.err;
    EXPECT_THAT(unconfigured.err,
                HasSubstr("<3>Nie skonfigurowano usługi, proszę uruchomić \"OstrelService "
                          "-setup -n=J\".\n"));
}

}  // namespace
