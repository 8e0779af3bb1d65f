// The pass state file: the facts of a pass read back as written, a file of the older
// form (three lines) still read with the newer facts unknown, times in ISO 8601 with the
// local offset, and which SEVERE lines tell of a failure that lasts.

#include "service/pass_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "support/servers/child_process.h"

namespace {

// Writes a state with every fact set, reads it back, then overwrites the same path with an older
// file to check that the reader still accepts it.
TEST(PassState, FactsReadBackAndAnOlderFileReadsWithThemUnknown) {
    TTempFolder folder{"ostrel-pass-state"};
    const std::string path = folder.Path() + "/BrovikSrvP.state";
    TPassState written;
    written.Time = TdtTools::EncodeDate(2026, 3, 1) + TdtTools::EncodeTime(6, 0, 3);
    written.Succeeded = false;
    // The text holds a line break, and the read at the check below expects it back as one space
    // ("udany,\nplików" becomes "udany, plików"), so a fact never spills onto a second line of the
    // file.
    written.Text = "eksport udany,\nplików do wysłania: 2";
    written.Started = "2026-03-01T06:00:01+01:00";
    written.Ended = "2026-03-01T06:00:03+01:00";
    written.ExitStatus = 3;
    written.FirstSevere = "UWAGA! Błąd podczas łączenia do FTP: 530 Login incorrect.";
    written.FilesSent = 4;
    written.SkippedRegisterOver99 = 2;
    written.SkippedZeroQuantity = 1;
    written.LastingFailure = "login_refused";
    // Each period is keyed by a pass stamp and maps to a pair of dates, here from 28 February to 1
    // March; the map is compared whole after the read.
    written.Periods["2026-03-01-060002123"] = {TdtTools::EncodeDate(2026, 2, 28),
                                               TdtTools::EncodeDate(2026, 3, 1)};
    WritePassState(path, written);
    const auto read = ReadPassState(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->Text, "eksport udany, plików do wysłania: 2");
    EXPECT_EQ(read->Started, written.Started);
    EXPECT_EQ(read->Ended, written.Ended);
    EXPECT_EQ(read->ExitStatus, 3);
    EXPECT_EQ(read->FirstSevere, written.FirstSevere);
    EXPECT_EQ(read->FilesSent, 4);
    EXPECT_EQ(read->SkippedRegisterOver99, 2);
    EXPECT_EQ(read->SkippedZeroQuantity, 1);
    EXPECT_EQ(read->LastingFailure, "login_refused");
    EXPECT_EQ(read->Periods, written.Periods);

    // The older form has only time, result and description; Wynik=1 must read as a success.
    std::ofstream(path, std::ios::trunc) << "Czas=2024-03-08 06:30:05\nWynik=1\nOpis=stary zapis\n";
    const auto old = ReadPassState(path);
    ASSERT_TRUE(old.has_value());
    EXPECT_TRUE(old->Succeeded);
    EXPECT_EQ(old->Text, "stary zapis");
    // The facts the older form lacks read as an empty string, as -1 for the counts and exit
    // status, and as no periods, so -1 means unknown rather than zero.
    EXPECT_EQ(old->Started, "");
    EXPECT_EQ(old->ExitStatus, -1);
    EXPECT_EQ(old->FilesSent, -1);
    EXPECT_EQ(old->SkippedRegisterOver99, -1);
    EXPECT_TRUE(old->Periods.empty());
}

// 1767268800 is 2026-01-01 12:00 UTC, as the UTC case shows: Warsaw adds one hour in winter, St.
// John's subtracts three and a half, and 1782907200 (181 days later, 1 July) gets Warsaw's summer
// +02:00.
TEST(PassState, IsoTimeCarriesTheLocalOffset) {
    // TZ is copied into a string before any setenv, because setenv may overwrite the memory getenv
    // returned; a null pointer is kept apart so that an unset TZ is unset again rather than set
    // empty.
    const char* previous = std::getenv("TZ");
    const std::string kept = previous != nullptr ? previous : "";
    struct TCase {
        const char* Zone;
        std::time_t Seconds;
        const char* Expected;
    } const cases[] = {
        {"Europe/Warsaw", 1782907200, "2026-07-01T14:00:00+02:00"},  // summer time
        {"Europe/Warsaw", 1767268800, "2026-01-01T13:00:00+01:00"},
        {"America/St_Johns", 1767268800, "2026-01-01T08:30:00-03:30"},
        {"UTC", 1767268800, "2026-01-01T12:00:00+00:00"},
    };
    for (const TCase& c : cases) {
        setenv("TZ", c.Zone, 1);
        // tzset makes the local time functions read the TZ just set; without it they may keep
        // using the zone they read before.
        tzset();
        EXPECT_EQ(IsoLocalTime(c.Seconds), c.Expected) << c.Zone;
    }
    // Restores the caller's zone so that later tests do not run in the last case's zone.
    if (previous != nullptr) {
        setenv("TZ", kept.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

// A refused login over FTP or SSH gives login_refused, and a changed SSH host key gives
// host_key_changed; any other SEVERE line gives an empty string.
TEST(PassState, OnlyRefusedLoginsAndChangedKeysLast) {
    EXPECT_EQ(LastingFailureOf("UWAGA! Błąd podczas łączenia do FTP: 530 Login incorrect."),
              "login_refused");
    EXPECT_EQ(LastingFailureOf("Nie wysłano pliku: Serwer SSH 127.0.0.1:22 odrzucił logowanie: "
                               "Access denied"),
              "login_refused");
    EXPECT_EQ(LastingFailureOf("Nie wysłano pliku: Klucz serwera SSH 127.0.0.1:22 jest inny niż "
                               "zapisany: ..."),
              "host_key_changed");
    // Same FTP connection prefix as the first case; only the server's reply decides, so a failed
    // connect does not count as lasting.
    EXPECT_EQ(LastingFailureOf("UWAGA! Błąd podczas łączenia do FTP: Failed to connect to "
                               "127.0.0.1 port 2121 after 0 ms: Couldn't connect to server"),
              "");
    // A 550 on a single file does not count as lasting either.
    EXPECT_EQ(LastingFailureOf("Plik 20240530.csv_tmp: 550 Permission denied."), "");
}

}  // namespace
