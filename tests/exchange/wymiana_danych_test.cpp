/*
 * Tests of the export module against a test back-office SQLite database reached through an ODBC
 * data source name. They cover connecting and its log lines, failures while connecting or reading
 * settings, restoring a connection before a pass, the send-from date keys, a stop request, ids
 * beyond 32 bits, whole passes over a generated database and the spelling of names in every
 * statement. Each test uses the fixture's database, a configuration pointing at its DSN with user
 * "test", and a log that records every line so texts and counts can be checked exactly. A test
 * that fakes the clock has it reset in TearDown.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "backoffice/business.h"
#include "config/compact_date.h"
#include "config/srv_config.h"
#include "database/database_odbc.h"
#include "database/database_schema.h"
#include "exchange/wymiana_danych.h"
#include "platform/clock.h"
#include "support/backoffice_db.h"
#include "support/backoffice_db_platform.h"
#include "support/servers/child_process.h"
#include "tools/backoffice_generator.h"

namespace {

class TRecordingLog : public TLogSink {
public:
    // Keeps every line with its level, in order and unfiltered, so a test can check the exact text
    // and how often it appears.
    void Write(int level, const std::string& text) override { lines.emplace_back(level, text); }
    void SetLevel(int) override {}
    bool Has(int level, const std::string& text) const {
        // Matches both the level and the whole text; a line that only starts with the text does
        // not count.
        return std::find(lines.begin(), lines.end(), std::make_pair(level, text)) != lines.end();
    }
    int CountStartingWith(int level, const std::string& start) const {
        int count = 0;
        for (const auto& [l, t] : lines) {
            // rfind(start, 0) only looks for start at position 0, so this is a prefix test; an
            // empty start counts every line at that level, which the tests use to mean "no SEVERE
            // line at all".
            count += l == level && t.rfind(start, 0) == 0 ? 1 : 0;
        }
        return count;
    }
    std::vector<std::pair<int, std::string>> lines;
};

// Reads the database with the sqlite3 command-line program, outside the module's connection, to
// see what the module stored. Trailing newlines are stripped so a single value compares equal to
// plain text.
std::string Sqlite(const std::string& database, const std::string& sql) {
    std::string output = RunProgramForOutput({"/usr/bin/sqlite3", HostPath(database), sql});
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        config_.NazwaPolaczenia = db_.Dsn();
        config_.Uzytkownik = "test";
    }
    // Clears any fake clock so one test's date does not leak into the next.
    void TearDown() override { SetClockForTesting({}); }

    TBackOfficeDb db_;
    TSrvConfig config_;
    TRecordingLog log_;
};

TEST_F(ExchangeTest, ConnectsByDataSourceName) {
    TDmTarvaWymianaDanych module;
    ASSERT_TRUE(module.Connect(&log_, &config_, {}));
    EXPECT_TRUE(log_.Has(INFO, "Wersja programu: " + TMExeVersion().FileVersion()));
    EXPECT_TRUE(log_.Has(FINEST, "Utworzono obiekt bazodanowy Tarva"));
    EXPECT_EQ(log_.CountStartingWith(INFO, "Połączono z bazą: DSN=" + db_.Dsn()), 1);
    EXPECT_TRUE(log_.Has(FINEST, "Utworzono obiekt wykazów"));
    EXPECT_TRUE(log_.Has(FINEST, "Wczytano konfigurację Tarva"));
    EXPECT_TRUE(log_.Has(FINEST, "Wczytuję dane towarów do bufora..."));
    EXPECT_TRUE(log_.Has(FINEST, "Dane towarów wczytane do bufora."));
    EXPECT_TRUE(module.EnsureConnection());
    // With neither send-from key set, the date is 0, the same as the first case of
    // SendFromDateFromTheFirstDayKeys.
    EXPECT_EQ(module.GetSendFromDate(), 0);
}

TEST_F(ExchangeTest, WrongDataSourceNameIsOneSevereLine) {
    config_.NazwaPolaczenia = "BrakTakiegoZrodla";
    TDmTarvaWymianaDanych module;
    EXPECT_FALSE(module.Connect(&log_, &config_, {}));
    EXPECT_EQ(log_.CountStartingWith(SEVERE,
                                     "Nie udało się połączyć z bazą: BrakTakiegoZrodla, "
                                     "użytkownik: test : "),
              1);
    // A failed connect keeps no database object, and a later RunExport logs that it aborts instead
    // of raising.
    EXPECT_EQ(module.GetBazaDanych(), nullptr);
    module.RunExport(false);
    EXPECT_TRUE(log_.Has(SEVERE,
                         "Przerywam wykonanie eksport - Nie udało się połączyć z bazą: "
                         "BrakTakiegoZrodla, użytkownik: test"));
}

// Whatever fails while connecting and reading the back office's settings is a failed
// attempt: one SEVERE line, no connection kept, nothing raised; the next attempt succeeds
// once the cause is gone. A database another program holds fails where the connection
// reads the shop identifier, so no session goes on without it.
TEST_F(ExchangeTest, BusyOrUnreadableSettingsAreAFailedConnection) {
    // The shop identifier the second, successful Connect of each case must read back.
    db_.Exec(
        "insert into Konfig (ParGrupa, ParNazwa, ParWartosc) values ('Sklep', 'Identyfikator', "
        "'SKLEP-7')");
    struct Case {
        const char* name;
        // Returns a hold that lives only in the inner block below, or nullptr when the cause is a
        // schema change that undo reverses.
        std::function<std::unique_ptr<TBackOfficeHold>()> arrange;
        // Empty for the held case: destroying the hold is its undo.
        const char* undo;
        const char* detail;
    };
    const Case cases[] = {
        {"held", [this] { return std::make_unique<TBackOfficeHold>(db_, "begin exclusive"); }, "",
         "database is locked"},
        {"no settings table",
         [this] {
             db_.Exec("alter table Parametr rename to ParametrStary");
             return nullptr;
         },
         "alter table ParametrStary rename to Parametr", "Parametr"},
    };
    for (const Case& c : cases) {
        log_.lines.clear();
        TDmTarvaWymianaDanych module;
        {
            // held is destroyed at the end of this block, releasing the exclusive transaction
            // before the retry.
            auto held = c.arrange();
            EXPECT_FALSE(module.Connect(&log_, &config_, {})) << c.name;
        }
        EXPECT_EQ(module.GetBazaDanych(), nullptr) << c.name;
        EXPECT_EQ(module.GetWykazy(), nullptr) << c.name;
        ASSERT_EQ(log_.CountStartingWith(SEVERE, "Nie udało się połączyć z bazą: " + db_.Dsn() +
                                                     ", użytkownik: test : "),
                  1)
            << c.name;
        for (const auto& [level, line] : log_.lines) {
            if (level == SEVERE) {
                // Every SEVERE line must carry the driver's detail, e.g. "database is locked" for
                // the held case.
                EXPECT_NE(line.find(c.detail), std::string::npos) << c.name << ": " << line;
            }
        }
        // Tests for an empty undo text.
        if (*c.undo != 0) {
            db_.Exec(c.undo);
        }
        // The same module object connects again, so a failed attempt must leave it reusable.
        ASSERT_TRUE(module.Connect(&log_, &config_, {})) << c.name;
        EXPECT_EQ(module.GetBazaDanych()->GetIdentyfikatorSklepu(), "SKLEP-7") << c.name;
        EXPECT_NE(module.GetWykazy(), nullptr) << c.name;
    }
}

// The restore before a pass: a connection that comes back but whose settings cannot be read
// skips the pass with its lines and raises nothing; the next pass reads them again.
TEST_F(ExchangeTest, RestoredConnectionWithUnreadableSettingsSkipsThePass) {
    const std::string directory = db_.Directory() + "/eksport";
    std::filesystem::create_directories(directory);
    config_.Set("KatalogEksp", directory);
    TDmTarvaWymianaDanych module;
    ASSERT_TRUE(module.Connect(&log_, &config_, [] { return false; }));
    // Disconnecting first makes the pass restore the connection; the rename comes after, so the
    // restore reaches the database but then fails to read the settings.
    module.GetBazaDanych()->Odlacz();
    db_.Exec("alter table Parametr rename to ParametrStary");
    log_.lines.clear();
    TPassOutcome pass;
    // The outcome is assigned inside EXPECT_NO_THROW, so a throw would leave pass default-built.
    EXPECT_NO_THROW(pass = module.RunExportPass(false));
    EXPECT_FALSE(pass.Exported);
    EXPECT_TRUE(
        log_.Has(WARNING, "Brak połącznia z bazą danych - próbuję przywrócić połączenie...."));
    EXPECT_TRUE(log_.Has(FINE, "Połącznienie przywrócone"));
    EXPECT_EQ(log_.CountStartingWith(
                  SEVERE, "Nie udało się połączyć z bazą: " + db_.Dsn() + ", użytkownik: test : "),
              1);
    EXPECT_TRUE(log_.Has(SEVERE, "Przerywam wykonanie eksport - Nie udało się połączyć z bazą: " +
                                     db_.Dsn() + ", użytkownik: test"));

    db_.Exec("alter table ParametrStary rename to Parametr");
    log_.lines.clear();
    // With the table back and the clock at 5 March, the pass has a previous day to export.
    SetClockForTesting([] { return TdtTools::EncodeDate(2024, 3, 5) + 0.4; });
    EXPECT_TRUE(module.RunExportPass(false).Exported);
    // Still connected: only the catalogue is read again.
    EXPECT_FALSE(
        log_.Has(WARNING, "Brak połącznia z bazą danych - próbuję przywrócić połączenie...."));
    EXPECT_TRUE(log_.Has(FINEST, "Wczytano konfigurację Tarva"));
    EXPECT_EQ(log_.CountStartingWith(SEVERE, ""), 0);
}

TEST_F(ExchangeTest, SendFromDateFromTheFirstDayKeys) {
    struct Case {
        const char* fromNewDay;
        const char* fromDay;
        TDateTime expected;
        bool severe;
    };
    // The new-day key wins when it starts with an eight-digit date: "20240305235959" gives 5
    // March. Otherwise the day key is used: the seven digits of "2024030" fall back to 1 March. An
    // unreadable day key such as "2 marca" gives 0 and one SEVERE line.
    const Case cases[] = {
        {"", "", 0, false},
        {"20240305", "2024-03-01", TdtTools::EncodeDate(2024, 3, 5), false},
        {"20240305235959", "", TdtTools::EncodeDate(2024, 3, 5), false},
        {"2024030", "2024-03-01", TdtTools::EncodeDate(2024, 3, 1), false},
        {"abcdefgh", "2024-03-02", TdtTools::EncodeDate(2024, 3, 2), false},
        {"", "2 marca", 0, true},
    };
    for (const Case& c : cases) {
        // Both keys are set in every case, so an empty value replaces the previous case's value.
        config_.Set("WysylajDaneOdNowegoDnia", c.fromNewDay);
        config_.Set("WysylajDaneOdDnia", c.fromDay);
        log_.lines.clear();
        TDmTarvaWymianaDanych module;
        ASSERT_TRUE(module.Connect(&log_, &config_, {}));
        EXPECT_EQ(module.GetSendFromDate(), c.expected) << c.fromNewDay << "|" << c.fromDay;
        EXPECT_EQ(log_.Has(SEVERE, std::string("Nie udało się sparsować daty od której wysyłać "
                                               "dokumenty: ") +
                                       c.fromDay),
                  c.severe)
            << c.fromDay;
    }
}

TEST_F(ExchangeTest, StopRequestedBeforeThePassDoesNothing) {
    TDmTarvaWymianaDanych module;
    ASSERT_TRUE(module.Connect(&log_, &config_, [] { return true; }));
    log_.lines.clear();
    // The stop callback already answers true, so the pass ends before writing even a log line.
    module.RunExport(true);
    EXPECT_TRUE(log_.lines.empty());
}

// SQL Server bigint ids: goods and registers beyond 32 bits neither stop the connection
// (the goods buffer) nor the export (the register list of the info file).
TEST_F(ExchangeTest, IdsBeyond32BitsAreExported) {
    // Every id leaves the 32-bit signed range: 2147483648 is 2^31, 4294967297 is 2^32 + 1,
    // 8589934592 is 2^33, and 6000000000 is above 2^32.
    db_.Exec(R"(
insert into Magazyn (MagId, Nazwa) values (6000000000, 'Główny');
insert into Kasa (KasaId, Numer, Nazwa, MagId) values (4294967297, 3, 'Kasa 3', 6000000000);
insert into Towar (TowId, Nazwa, Kod) values (2147483648, 'Mleko', '590001');
insert into Paragon (ParId, KasaId, DataCzas, Zmiana, Brutto, Gotowka)
  values (8589934592, 4294967297, '2024-03-04 10:00:00', '2024-03-04', 2.5, 2.5);
insert into PozPar (ParId, Kolejnosc, TowId, Stawka, Ilosc, WartoscBrutto)
  values (8589934592, 1, 2147483648, 2300, 1, 2.5);
)");
    const std::string directory = db_.Directory() + "/eksport";
    std::filesystem::create_directories(directory);
    config_.Set("KatalogEksp", directory);
    config_.Set("Archiwizacja", "0");
    config_.Set("CzestoscWysylki", "0");
    // With today at 5 March, the pass covers 4 March, the day of the one receipt.
    config_.Set("WysylajDaneOdNowegoDnia", "20240304");
    SetClockForTesting([] { return TdtTools::EncodeDate(2024, 3, 5) + 0.4; });

    TDmTarvaWymianaDanych module;
    ASSERT_TRUE(module.Connect(&log_, &config_, [] { return false; }));
    ASSERT_NE(module.GetWykazy()->Towar(2147483648), nullptr);
    module.RunExport(false);
    std::string data;
    std::string info;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        (entry.path().string().ends_with(".csv_tmp") ? data : info) = text.str();
    }
    // The data line starts after a CRLF with the register number 3, the sale time and the 33-bit
    // receipt id.
    EXPECT_NE(data.find("\r\n3\t2024-03-04 10:00:00\t8589934592\t\tGotówka\t"), std::string::npos)
        << data;
    EXPECT_NE(info.find("\t3\tKasa 3\tGłówny\r\n"), std::string::npos) << info;
    // After the pass the stored export date is today, 5 March, in compact text.
    EXPECT_EQ(Sqlite(db_.Path(),
                     "select ParWartosc from Konfig where ParGrupa = 'BrovikKonfig' and "
                     "ParNazwa = 'Eksport'"),
              DateToCompactText(TdtTools::EncodeDate(2024, 3, 5), false));
}

TEST_F(ExchangeTest, PassesOverAGeneratedDatabase) {
    const std::string directory = db_.Directory() + "/generated";
    std::filesystem::create_directories(directory + "/eksport");
    TGeneratorOptions options;
    options.output = directory + "/backoffice.db";
    options.startDate = "2024-03-01";
    options.days = 3;
    options.receiptsPerDay = 40;
    options.itemsPerReceipt = 3;
    options.documentsPerDay = 6;
    GenerateBackOffice(options);
    // Registers the generated file under its own DSN so the module reaches it like any other data
    // source.
    WriteOdbcDataSource(TBackOfficeDb::RegisterOdbcIni(), "OstrelGenerated",
                        DriverManagerPath(options.output));

    config_.NazwaPolaczenia = "OstrelGenerated";
    config_.Set("KatalogEksp", directory + "/eksport");
    config_.Set("Archiwizacja", "0");
    config_.Set("CzestoscWysylki", "0");
    const TDateTime today = TdtTools::EncodeDate(2024, 3, 5);
    SetClockForTesting([today] { return today + 0.4; });

    TDmTarvaWymianaDanych module;
    ASSERT_TRUE(module.Connect(&log_, &config_, [] { return false; }));
    // No send-from key is set, so the pass starts from the first day with sales in the generated
    // data.
    module.RunExport(false);
    // Up to the end of the last day with sales: the empty 4 March stays for a later pass.
    EXPECT_EQ(Sqlite(options.output,
                     "select ParWartosc from Konfig where ParGrupa = 'BrovikKonfig' and "
                     "ParNazwa = 'Eksport'"),
              DateToCompactText(today - 1, false));

    std::vector<std::string> files;
    long long lines = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory + "/eksport")) {
        files.push_back(entry.path().filename().string());
        if (entry.path().string().ends_with(".csv_tmp")) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::string line;
            while (std::getline(in, line)) {
                ++lines;
            }
            // Each data file starts with one header line, which is not an item.
            --lines;  // the header
        }
    }
    // 1 to 3 March have sales; 4 March has none.
    EXPECT_EQ(files.size(), 6u);
    // Counts receipt items under the same filters as the export (active, types 0 and 1, registers
    // up to 99, quantity not near zero) plus document items of type 21 with Opcja1 equal to 0;
    // each item must become one line.
    const long long expected = std::stoll(Sqlite(
        options.output,
        "select (select count(*) from Paragon P, PozPar PP, Kasa K where P.ParId = PP.ParId "
        "and K.KasaId = P.KasaId and P.Aktywny <> 0 and P.TypPar in (0, 1) and K.Numer <= 99 "
        "and abs(PP.Ilosc) >= 0.0001) + (select count(*) from PozDok PD, Dok D where "
        "PD.DokId = D.DokId and D.Aktywny <> 0 and D.TypDok = 21 and D.Opcja1 = 0)"));
    EXPECT_GT(expected, 300);
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(log_.Has(SEVERE, "Błąd podczas wykonywania eksportu"));

    log_.lines.clear();
    // The stored date already reaches the last day with sales, so a second pass adds no file and
    // starts no period.
    module.RunExport(false);
    std::size_t after = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(directory + "/eksport")) {
        ++after;
    }
    EXPECT_EQ(after, 6u);
    EXPECT_EQ(log_.CountStartingWith(INFO, "Rozpoczynam eksport za okres: "), 0);
    EXPECT_EQ(log_.CountStartingWith(SEVERE, ""), 0);
}

std::string Lower(std::string text) {
    for (char& c : text) {
        // The cast to unsigned char keeps bytes of UTF-8 text, negative as char, in the range
        // tolower accepts.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Every table and column name of the schema, by its lower-case form.
std::map<std::string, std::set<std::string>> SchemaNames() {
    std::map<std::string, std::set<std::string>> names;
    std::istringstream schema(BackOfficeSchemaSql());
    // Relies on the schema text's layout: a table line starts "CREATE TABLE IF NOT EXISTS", and a
    // column line is indented four spaces and followed by an upper-case type; "PRIMARY KEY" lines
    // are skipped.
    static const std::regex table(R"(^CREATE TABLE IF NOT EXISTS (\w+) \()");
    static const std::regex column(R"(^    (\w+) +[A-Z]+)");
    std::string line;
    std::smatch match;
    while (std::getline(schema, line)) {
        if (std::regex_search(line, match, table) ||
            (std::regex_search(line, match, column) && match[1] != "PRIMARY")) {
            // Keyed by lower case so SQL text in any case finds its entry; a set with two
            // spellings means the schema itself is inconsistent.
            names[Lower(match[1])].insert(match[1]);
        }
    }
    return names;
}

// A database whose collation makes names case-sensitive (SQL Server's *_CS_* collations)
// takes a statement only when every table and column is written as the schema writes it.
// SQLite ignores the case of names, so the statements of a whole pass are recorded and
// their names compared with the schema's spelling; a name after "as" is an alias of the
// statement's own.
TEST_F(ExchangeTest, EveryStatementSpellsNamesAsTheSchemaDoes) {
    const auto schema = SchemaNames();
    for (const auto& [lower, spellings] : schema) {
        EXPECT_EQ(spellings.size(), 1u) << "the schema spells " << lower << " more than one way";
    }
    // Guards against a parse that found only tables: both names are columns.
    ASSERT_TRUE(schema.contains("dataczas"));
    ASSERT_TRUE(schema.contains("wartoscbrutto"));

    const std::string directory = db_.Directory() + "/generated";
    std::filesystem::create_directories(directory + "/eksport");
    TGeneratorOptions options;
    options.output = directory + "/backoffice.db";
    options.startDate = "2024-03-01";
    options.days = 2;
    options.receiptsPerDay = 5;
    options.documentsPerDay = 6;
    GenerateBackOffice(options);
    WriteOdbcDataSource(TBackOfficeDb::RegisterOdbcIni(), "OstrelNames",
                        DriverManagerPath(options.output));
    config_.NazwaPolaczenia = "OstrelNames";
    config_.Set("KatalogEksp", directory + "/eksport");
    config_.Set("Archiwizacja", "0");
    config_.Set("CzestoscWysylki", "0");
    SetClockForTesting([] { return TdtTools::EncodeDate(2024, 3, 3) + 0.4; });

    std::vector<std::string> statements;
    // Records the text of every statement the ODBC layer runs; cleared below so later tests record
    // nothing.
    odbc::SetStatementObserverForTesting(
        [&statements](const std::string& text) { statements.push_back(text); });
    {
        // The module lives only in this block, so every statement it runs, including on
        // destruction, is recorded before the observer is cleared.
        TDmTarvaWymianaDanych module;
        ASSERT_TRUE(module.Connect(&log_, &config_, [] { return false; }));
        module.RunExport(false);  // no export date stored yet: the first sales day is looked up
        module.RunExport(false);  // the stored date is read
    }
    odbc::SetStatementObserverForTesting({});
    for (const auto& [level, line] : log_.lines) {
        // A SEVERE line mentioning SQL would mean a statement failed and its names were not all
        // exercised.
        EXPECT_TRUE(level != SEVERE || line.find("SQL") == std::string::npos) << line;
    }

    // String literals, including doubled quotes inside them, become '' so words in values such as
    // 'Sklep' are not taken for names.
    static const std::regex literal("'([^']|'')*'");
    static const std::regex word(R"([A-Za-z_]\w*)");
    std::string all;
    for (const std::string& statement : statements) {
        const std::string text = std::regex_replace(statement, literal, "''");
        all += text + "\n";
        std::string previous;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), word);
             it != std::sregex_iterator(); ++it) {
            const std::string name = it->str();
            const auto known = schema.find(Lower(name));
            // A word after "as" is the statement's own alias, e.g. "as FormyPlatnosci", and may
            // spell a schema name in its own way.
            if (known != schema.end() && Lower(previous) != "as") {
                // The set holds exactly one spelling, as checked at the top of the test.
                EXPECT_EQ(name, *known->second.begin()) << statement;
            }
            previous = name;
        }
    }
    // The statements of every part of a pass were seen.
    for (const char* part :
         {"from Konfig", "from Parametr", "from Towar where", "min(DataCzas)", "min(Data)",
          "from Paragon P, PozPar PP", "as FormyPlatnosci\r\n from Paragon P",
          "AsId, JMId from Towar", "from Asort", "from JM", "select KasaId, Numer from Kasa",
          "from PozDok PD, Dok D, Towar T", "select KasaId from Kasa",
          "from Kasa K where K.KasaId = ", "Insert into Konfig", "select Kod from PozPar"}) {
        // Each part of a pass, from reading settings to storing the export date, must have been
        // recorded, or the spelling check above proves nothing for it.
        EXPECT_NE(all.find(part), std::string::npos) << part;
    }
}

}  // namespace
