// Lines that report an event: their Event Log record and their journal fields, and what
// the service log sends to the journal beside its file.

#include <gmock/gmock.h>

#include <vector>

#include "log/event_log.h"
#include "log/journal.h"
#include "log/srv_log_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The numbers and names operators filter on (README); they must never change.
TEST(LogEvents, EachKindHasItsEventIdAndJournalName) {
    struct TCase {
        TEventKind kind;
        unsigned long id;
        std::string name;
    };
    const TCase cases[] = {
        {TEventKind::None, 1, ""},
        {TEventKind::ServiceStarted, 2, "service_started"},
        {TEventKind::ServiceStopped, 3, "service_stopped"},
        {TEventKind::PassFailed, 4, "pass_failed"},
        {TEventKind::UploadFailed, 5, "upload_failed"},
        {TEventKind::ConfigurationRefused, 6, "configuration_refused"},
        {TEventKind::HostKeyChanged, 7, "host_key_changed"},
        {TEventKind::BackOfficeNotAnswering, 8, "back_office_not_answering"},
        {TEventKind::ReceiptsSkipped, 9, "receipts_skipped"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(EventLogRecordOf(SEVERE, c.kind)->Id, c.id) << c.name;
        EXPECT_EQ(EventName(c.kind), c.name);
    }
}

// Warnings and errors go to the Event Log as before, under their kind's ID; a line of
// another level only when it reports an event.
TEST(LogEvents, EventLogRecordByLevelAndKind) {
    struct TCase {
        int level;
        TEventKind kind;
        bool reported;
        unsigned short type;
    };
    const TCase cases[] = {
        {SEVERE, TEventKind::None, true, 1},
        {WARNING, TEventKind::None, true, 2},
        {INFO, TEventKind::None, false, 0},
        {FINEST, TEventKind::None, false, 0},
        {SEVERE, TEventKind::PassFailed, true, 1},
        {WARNING, TEventKind::ReceiptsSkipped, true, 2},
        {INFO, TEventKind::ServiceStarted, true, 4},
        {FINEST, TEventKind::ServiceStopped, true, 4},
    };
    for (const TCase& c : cases) {
        const auto record = EventLogRecordOf(c.level, c.kind);
        ASSERT_EQ(record.has_value(), c.reported) << c.level << " " << EventName(c.kind);
        if (record) {
            EXPECT_EQ(record->Type, c.type) << c.level << " " << EventName(c.kind);
        }
    }
}

// A period is named by its first and last day; the end it is given is exclusive.
TEST(LogEvents, PeriodNamesFirstAndLastDay) {
    const auto day = [](int y, int m, int d) { return TdtTools::EncodeDate(y, m, d); };
    EXPECT_EQ(EventPeriod(day(2026, 3, 1), day(2026, 3, 2)), "2026-03-01/2026-03-01");
    EXPECT_EQ(EventPeriod(day(2026, 3, 2), day(2026, 3, 9)), "2026-03-02/2026-03-08");
    EXPECT_EQ(EventPeriod(day(2025, 12, 15), day(2026, 1, 15)), "2025-12-15/2026-01-14");
    // A first period that starts at a time of day still names its first day.
    EXPECT_EQ(EventPeriod(day(2026, 2, 27) + 0.5, day(2026, 3, 1)), "2026-02-27/2026-02-28");
    EXPECT_EQ(EventPeriod(day(2026, 3, 1), day(2026, 3, 1)), "2026-03-01/2026-03-01");
}

TEST(LogEvents, JournalFieldsOfPlainAndEventLines) {
    EXPECT_THAT(JournalFields(WARNING, "Uwaga", {"OstrelSrvSklep1", "Sklep1"}, {}),
                ElementsAre("MESSAGE=Uwaga", "PRIORITY=4", "SYSLOG_IDENTIFIER=OstrelSrvSklep1",
                            "OSTREL_INSTANCE=Sklep1"));
    EXPECT_THAT(
        JournalFields(SEVERE, "Z powodu błędów przerywam eksport", {"OstrelSrvSklep1", "Sklep1"},
                      {TEventKind::PassFailed, "2026-03-01/2026-03-07"}),
        ElementsAre("MESSAGE=Z powodu błędów przerywam eksport", "PRIORITY=3",
                    "SYSLOG_IDENTIFIER=OstrelSrvSklep1", "OSTREL_INSTANCE=Sklep1",
                    "OSTREL_EVENT=pass_failed", "OSTREL_PERIOD=2026-03-01/2026-03-07"));
    // The default instance has an empty name; FINEST is the journal's debug.
    EXPECT_THAT(JournalFields(FINEST, "Zakończono działanie usługi", {"OstrelSrv", ""},
                              {TEventKind::ServiceStopped}),
                ElementsAre("MESSAGE=Zakończono działanie usługi", "PRIORITY=7",
                            "SYSLOG_IDENTIFIER=OstrelSrv",
                            "OSTREL_INSTANCE=", "OSTREL_EVENT=service_stopped"));
}

// The log with stderr as the journal: what it sends to journald, and that its file keeps
// its format.
class JournalLogTest : public SrvLogTest {
protected:
    void SetUp() override {
        SrvLogTest::SetUp();
        log_.SetJournalSenderForTesting([this](const std::vector<std::string>& fields) {
            sent_.push_back(fields);
            return true;
        });
        log_.SetJournalIdentity({"OstrelSrvSklep1", "Sklep1"});
        ASSERT_TRUE(log_.Open("", TSrvLog::kOneFile, "Sklep1", -1, -1));
    }
    void TearDown() override {
        log_.Close();
        SrvLogTest::TearDown();
    }

    // The MESSAGE and OSTREL_EVENT of every entry sent, as "message|event".
    std::vector<std::string> Sent() const {
        std::vector<std::string> entries;
        for (const auto& fields : sent_) {
            std::string message;
            std::string event;
            for (const std::string& field : fields) {
                if (field.starts_with("MESSAGE=")) {
                    message = field.substr(8);
                } else if (field.starts_with("OSTREL_EVENT=")) {
                    event = field.substr(13);
                }
            }
            entries.push_back(message + "|" + event);
        }
        return entries;
    }

    TSrvLog log_;
    std::vector<std::vector<std::string>> sent_;
};

TEST_F(JournalLogTest, WarningsErrorsAndEventsGoToTheJournalWithFields) {
    log_.SetStderrJournal(true);
    log_.Write(INFO, "Odczytano parametr");
    log_.WriteEvent(INFO, "Rozpoczęto pracę usługi", {TEventKind::ServiceStarted});
    log_.Write(WARNING, "Nieprawidłowa wartość parametru");
    log_.WriteEvent(SEVERE, "Numer kasy: 100 za duży",
                    {TEventKind::ReceiptsSkipped, "2024-03-04/2024-03-04"});
    log_.WriteEvent(FINE, "Linia bez zdarzenia", {});
    EXPECT_THAT(Sent(), ElementsAre("Rozpoczęto pracę usługi|service_started",
                                    "Nieprawidłowa wartość parametru|",
                                    "Numer kasy: 100 za duży|receipts_skipped"));
    ASSERT_EQ(sent_.size(), 3u);
    EXPECT_THAT(sent_[2], ElementsAre("MESSAGE=Numer kasy: 100 za duży", "PRIORITY=3",
                                      "SYSLOG_IDENTIFIER=OstrelSrvSklep1", "OSTREL_INSTANCE=Sklep1",
                                      "OSTREL_EVENT=receipts_skipped",
                                      "OSTREL_PERIOD=2024-03-04/2024-03-04"));

    // The file has every line as before, with no field in it.
    log_.Flush();
    EXPECT_EQ(Content("ServiceSklep1.log"),
              "05-03-24|14:07:09|INFO   |Odczytano parametr\r\n"
              "05-03-24|14:07:09|INFO   |Rozpoczęto pracę usługi\r\n"
              "05-03-24|14:07:09|WARNING|Nieprawidłowa wartość parametru\r\n"
              "05-03-24|14:07:09|SEVERE |Numer kasy: 100 za duży\r\n"
              "05-03-24|14:07:09|FINE   |Linia bez zdarzenia\r\n");
}

// An event reaches the journal even when the log's level keeps it out of the file: a
// stop at shutdown is logged at FINEST, and operators filter on it all the same.
TEST_F(JournalLogTest, EventBelowTheLevelStillReachesTheJournalOnly) {
    log_.SetStderrJournal(true);
    log_.Level = WARNING;
    log_.WriteEvent(FINEST, "Zakończono działanie usługi", {TEventKind::ServiceStopped});
    log_.Write(INFO, "Odczytano parametr");
    EXPECT_THAT(Sent(), ElementsAre("Zakończono działanie usługi|service_stopped"));
    log_.Flush();
    EXPECT_EQ(Content("ServiceSklep1.log"), "");
}

// Without the journal (a run from a terminal, Windows) nothing is sent.
TEST_F(JournalLogTest, NothingIsSentWhenStderrIsNotTheJournal) {
    log_.Write(SEVERE, "Błąd");
    log_.WriteEvent(INFO, "Rozpoczęto pracę usługi", {TEventKind::ServiceStarted});
    EXPECT_THAT(sent_, IsEmpty());
}

}  // namespace
