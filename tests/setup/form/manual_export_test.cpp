// The manual export over a generated back-office database.

#include <algorithm>
#include <filesystem>

#include <unistd.h>

#include <odbcinst.h>

#include "config/password_cipher.h"
#include "database/database.h"
#include "model_fixture.h"
#include "platform/instance_lock.h"
#include "support/ftp_server.h"
#include "tools/backoffice_generator.h"

namespace {

namespace fs = std::filesystem;

// The value the fixture stores in the export row of the configuration table; a manual export must
// leave it as it is.
const char kStoredExportDate[] = "20240301000000000";

class ManualExportTest : public FormModelTest {
protected:
    // Builds a small six-day database, registers it as a data source, stores the export row, and
    // writes a configuration that points at it with packing off.
    void SetUp() override {
        FormModelTest::SetUp();
        TGeneratorOptions options;
        options.output = PathOf("sklep.db");
        options.startDate = "2024-03-10";
        options.days = 6;
        options.receiptsPerDay = 6;
        options.itemsPerReceipt = 2;
        options.documentsPerDay = 2;
        options.registers = 1;
        options.warehouses = 1;
        options.goods = 20;
        GenerateBackOffice(options);
        // A data source name holds 32 characters at most.
        dsn_ = "ostrel_" + fs::path(Folder()).filename().string();
        std::replace(dsn_.begin(), dsn_.end(), '.', '_');
        WriteOdbcDataSource(TBackOfficeDb::RegisterOdbcIni(), dsn_, options.output);
        Sql("insert into Konfig (ParGrupa, ParNazwa, ParWartosc) values "
            "('BrovikKonfig', 'Eksport', '" +
            std::string(kStoredExportDate) + "')");
        MakeFolder(PathOf("eksport"));
        WriteConfig({"NazwaPolaczenia=" + dsn_, "Uzytkownik=test",
                     "KatalogEksp=" + PathOf("eksport"), "Archiwizacja=0"});
    }

    // Each call opens a new connection, owned by the returned pointer and closed with it.
    std::unique_ptr<TTarvaBazaDanych> Connect() {
        auto baza = std::make_unique<TTarvaBazaDanych>(29, "test", 0);
        baza->PolaczBezOkna(dsn_, "test");
        return baza;
    }
    void Sql(const std::string& statement) { Connect()->ExecSQL(statement); }
    std::string KonfigExport() {
        auto baza = Connect();
        TKMQuery query;
        baza->PowiazQuery(query);
        query.GetSQL() =
            "select ParWartosc from Konfig where ParGrupa = 'BrovikKonfig' and ParNazwa = "
            "'Eksport'";
        query.Open();
        return query.Eof() ? "<none>" : query.FieldByName("ParWartosc")->GetAsString();
    }
    std::vector<std::string> ExportFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(PathOf("eksport"))) {
            names.push_back(entry.path().filename().string());
        }
        // The names are sorted so that the ".csv" file comes before the ".inf" file in the checks.
        std::sort(names.begin(), names.end());
        return names;
    }
    void Export(TSetupFormModel& form) { form.BEksportClick(); }

    std::string dsn_;
    // The question every export asks before it saves the configuration.
    const TShownBox question_{"Wykonanie eksportu wymaga zapisania konfiguracji.\n\nKontynuować?",
                              "Uwaga", 36};
};

TEST_F(ManualExportTest, ExportsThePickedDaysWithoutTouchingTheStoredExportDate) {
    TTestFtpServer server;
    // Replaces the SetUp configuration with the test server's address and an encrypted password,
    // and keeps the local files after sending.
    WriteConfig(
        {"NazwaPolaczenia=" + dsn_, "Uzytkownik=test", "KatalogEksp=" + PathOf("eksport"),
         "Archiwizacja=0", "CzySFtp=0", "FtpHost=" + server.Host(),
         "FtpPort=" + std::to_string(server.Port()), "FtpUser=" + server.User(),
         "FtpHaslo=" + EncryptPassword(server.Password(), kPasswordKeyText1, kPasswordKeyText2),
         "FtpFolder=./", "FtpTimeout=5000", "UsunPlikiPoEksporcie=0"});
    auto form = Show();
    ASSERT_EQ(form->Values().CbBazaItems.at(form->Values().CbBaza), dsn_);
    // The pickers start at the day before yesterday and yesterday.
    EXPECT_EQ(form->Values().DtOd, TdtTools::EncodeDate(2024, 3, 13));
    EXPECT_EQ(form->Values().DtDo, TdtTools::EncodeDate(2024, 3, 14));
    // The answer is set before the export asks; without it, as the third test shows, nothing is
    // saved.
    Answer(6);
    Export(*form);

    EXPECT_EQ(boxes, (std::vector<TShownBox>{question_, {"Eksport zakończony", "Informacja", 64}}));
    EXPECT_EQ(busyTexts, std::vector<std::string>{"Trwa eksport danych, proszę czekać..."});
    // The stored row is unchanged after the export.
    EXPECT_EQ(KonfigExport(), kStoredExportDate);
    EXPECT_TRUE(fs::exists(ConfigPath())) << "the configuration is saved first";
    // Sent, then given their final local names.
    const auto files = ExportFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(files[0].ends_with(".csv")) << files[0];
    EXPECT_TRUE(files[1].ends_with(".inf")) << files[1];
    for (const auto& name : files) {
        // Each file on the server matches its local copy byte for byte.
        EXPECT_EQ(ReadFile(server.PathOf(name)), ReadFile(PathOf("eksport/" + name))) << name;
    }
    const std::string data = ReadFile(PathOf("eksport/" + files[0]));
    // The data file holds more than two lines.
    EXPECT_GT(std::count(data.begin(), data.end(), '\n'), 2);
    EXPECT_TRUE(LogHas("|FINEST |Utworzono obiekt bazodanowy Tarva\r\n"));
    EXPECT_TRUE(LogHas("|INFO   |Połączono z bazą: DSN=" + dsn_));
    EXPECT_TRUE(LogHas("|FINEST |Utworzono obiekt wykazów\r\n"));
    EXPECT_TRUE(LogHas("|FINEST |Wczytano konfigurację Tarva\r\n"));
    EXPECT_TRUE(LogHas("|INFO   |Rozpoczynam eksport za okres: 2024-03-13 - 2024-03-14\r\n"));
    // The sent name carries "_tmp"; the local files are renamed afterwards.
    EXPECT_TRUE(LogHas("|INFO   |Wysłano: " + PathOf("eksport/" + files[0]) + "_tmp\r\n"));
}

TEST_F(ManualExportTest, ExportsASingleDayWhenBothPickersShowIt) {
    auto form = Show();
    form->Values().DtOd = TdtTools::EncodeDate(2024, 3, 11);
    form->Values().DtDo = TdtTools::EncodeDate(2024, 3, 11);
    Answer(6);
    Export(*form);
    // Only the last box is checked, and the picked day appears as both ends of the period.
    EXPECT_EQ(boxes.back(), (TShownBox{"Eksport zakończony", "Informacja", 64}));
    EXPECT_TRUE(LogHas("|INFO   |Rozpoczynam eksport za okres: 2024-03-11 - 2024-03-11\r\n"));
    EXPECT_EQ(ExportFiles().size(), 2u);
}

TEST_F(ManualExportTest, DoesNothingWithoutYesOrWithAnInvalidConfiguration) {
    auto form = Show();
    // No answer is given, so the question is the only box and nothing is saved.
    Export(*form);
    EXPECT_EQ(boxes, std::vector<TShownBox>{question_});
    EXPECT_FALSE(LogHas("Zapisano")) << "nothing saved without yes";

    boxes.clear();
    // With the user cleared, the save check refuses after the question and the export never
    // starts: no files, no busy text and no database object.
    form->Values().EdUzytkownik.clear();
    Answer(6);
    Export(*form);
    EXPECT_EQ(boxes, (std::vector<TShownBox>{
                         question_, {"Nie podano użytkownika\n", "Błędna konfuguracja", 64}}));
    EXPECT_TRUE(ExportFiles().empty());
    EXPECT_TRUE(busyTexts.empty());
    EXPECT_FALSE(LogHas("Utworzono obiekt bazodanowy Tarva"));
}

TEST_F(ManualExportTest, AConnectionThatFailsIsLoggedAndShownOnce) {
    // The data source now points at a folder that does not exist. The installer call
    // also clears the driver manager's cache of the file, which still holds the old entry.
    const std::string missing = PathOf("brak/sklep.db");
    // The installer call returns nonzero on success.
    ASSERT_TRUE(SQLWritePrivateProfileString(dsn_.c_str(), "Database", missing.c_str(),
                                             TBackOfficeDb::RegisterOdbcIni().c_str()));
    auto form = Show();
    Answer(6);
    // The window shows the error in its own box (its view tests check that).
    EXPECT_ANY_THROW(Export(*form));
    ASSERT_EQ(boxes.size(), 1u);
    // The log line says why, as the box does.
    const std::string line =
        "|SEVERE |Nie udało się połączyć z bazą: " + dsn_ + ", użytkownik: test: [1001] ";
    const std::string log = ReadFile(LogPath());
    ASSERT_NE(log.find(line), std::string::npos);
    // The first and the last find agree, so the line is logged exactly once.
    EXPECT_EQ(log.find(line), log.rfind(line));
    EXPECT_FALSE(LogHas("Utworzono obiekt wykazów"));
}

// While another process of the instance works (the lock is held, here through another
// open file of this process), the export refuses with the same line a second process
// writes, in a box, and touches nothing.
TEST_F(ManualExportTest, RefusesWhileTheInstanceIsBusy) {
    // Holding the lock from this process makes the refusal name this process's id.
    TInstanceLock holder;
    ASSERT_TRUE(holder.TryAcquire(PathOf("BrovikSrvTest.lock")));
    auto form = Show();
    Answer(6);
    Export(*form);
    const std::string refusal = "Instancja Test (OstrelSrvTest) jest zajęta: pracuje już proces " +
                                std::to_string(getpid()) + " (blokada " +
                                PathOf("BrovikSrvTest.lock") +
                                "). Ten proces nie rozpoczyna pracy.";
    // The refusal comes after the question, in a box of its own.
    EXPECT_EQ(boxes, (std::vector<TShownBox>{question_, {refusal, "Uwaga", 0}}));
    EXPECT_TRUE(LogHas("|SEVERE |" + refusal + "\r\n"));
    EXPECT_FALSE(LogHas("Utworzono obiekt bazodanowy Tarva"));
    EXPECT_TRUE(ExportFiles().empty());
}

}  // namespace
