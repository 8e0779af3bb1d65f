// Loading the instance configuration into the form and saving it back.

#include <filesystem>
#include <functional>

#include "config/file_checks.h"
#include "config/password_cipher.h"
#include "platform/seven_zip_folder.h"
#include "model_fixture.h"
#include "setup/form/connection_list.h"

namespace {

using TValues = TSetupFormValues;

// Shorthand for building the expected dates.
TDateTime Day(int year, int month, int day) {
    return TdtTools::EncodeDate(year, month, day);
}

class LoadSaveTest : public FormModelTest {
protected:
    // A folder holding the archiver's program file.
    std::string SevenZipFolder() const {
        // Calling it twice rewrites the same empty program file and returns the same path, so a
        // test can use it both to set a field and to build the expected value.
        MakeFolder(PathOf("7zip"));
        WriteFile(PathOf(std::string("7zip/") + kSevenZipProgramName), "");
        return PathOf("7zip");
    }
};

TEST_F(LoadSaveTest, LoadsStoredValuesWithTheirConversions) {
    // Each row is a whole configuration file (an empty list removes the file) plus a check run on
    // the values of a freshly shown form. Worked rows: a log level of 9 loads as FINEST, and
    // unreadable text as FINE. A timeout below zero or unreadable loads as "0", and "0450" loads
    // as "450". An unknown transfer kind or frequency loads as 0.
    const std::vector<std::pair<std::vector<std::string>, std::function<void(const TValues&)>>>
        cases = {
            {{},
             [](const TValues& v) {
                 EXPECT_EQ(v.CbPoziomLogowania, FINEST);
                 EXPECT_EQ(v.MEdStart, "1");
                 EXPECT_EQ(v.MEdIlePlikowLogu, "10");
                 EXPECT_EQ(v.MEdRozmiarPlikowLogu, "50");
                 EXPECT_EQ(v.MEdPrzerwy, "300");
                 EXPECT_EQ(v.EdTimeout, "30000");
                 EXPECT_EQ(v.EdPortFTP, "21");
                 EXPECT_EQ(v.EdFolderFTP, "./");
                 EXPECT_TRUE(v.CbTrybPasywny);
                 EXPECT_FALSE(v.CbSzyfrowanieTls);
                 EXPECT_EQ(v.CzySFtp, 0);
                 EXPECT_EQ(v.CzestoscWysylki, 0);
                 // Stored days count from 1 and the combos from 0: weekday 7 loads as 6 and month
                 // day 31 as 30. Values 8 and 32 load as -1, while a stored weekday 0 loads as 0.
                 EXPECT_EQ(v.CbTydzien, 0);
                 EXPECT_EQ(v.CbMiesiac, 0);
                 // No connection is stored, so no item is chosen.
                 EXPECT_EQ(v.CbBaza, -1);
                 // No first day stored: ten days before today (2024-03-15).
                 EXPECT_EQ(v.DtOdDnia, Day(2024, 3, 5));
                 // The manual-export pickers start two days and one day before the fixture's
                 // today.
                 EXPECT_EQ(v.DtOd, Day(2024, 3, 13));
                 EXPECT_EQ(v.DtDo, Day(2024, 3, 14));
             }},
            {{"LogLevel=9"}, [](const TValues& v) { EXPECT_EQ(v.CbPoziomLogowania, FINEST); }},
            {{"LogLevel=x"}, [](const TValues& v) { EXPECT_EQ(v.CbPoziomLogowania, FINE); }},
            {{"LogLevel=1"}, [](const TValues& v) { EXPECT_EQ(v.CbPoziomLogowania, WARNING); }},
            {{"FtpTimeout=-1"}, [](const TValues& v) { EXPECT_EQ(v.EdTimeout, "0"); }},
            {{"FtpTimeout=abc"}, [](const TValues& v) { EXPECT_EQ(v.EdTimeout, "0"); }},
            {{"FtpTimeout=0450"}, [](const TValues& v) { EXPECT_EQ(v.EdTimeout, "450"); }},
            {{"CzySFtp=1"}, [](const TValues& v) { EXPECT_EQ(v.CzySFtp, 1); }},
            {{"CzySFtp=2"}, [](const TValues& v) { EXPECT_EQ(v.CzySFtp, 2); }},
            {{"CzySFtp=7"}, [](const TValues& v) { EXPECT_EQ(v.CzySFtp, 0); }},
            {{"DzienTygodnia=0"}, [](const TValues& v) { EXPECT_EQ(v.CbTydzien, 0); }},
            {{"DzienTygodnia=7"}, [](const TValues& v) { EXPECT_EQ(v.CbTydzien, 6); }},
            {{"DzienTygodnia=8"}, [](const TValues& v) { EXPECT_EQ(v.CbTydzien, -1); }},
            {{"DzienMiesiaca=31"}, [](const TValues& v) { EXPECT_EQ(v.CbMiesiac, 30); }},
            {{"DzienMiesiaca=32"}, [](const TValues& v) { EXPECT_EQ(v.CbMiesiac, -1); }},
            {{"CzestoscWysylki=2"}, [](const TValues& v) { EXPECT_EQ(v.CzestoscWysylki, 2); }},
            {{"CzestoscWysylki=5"}, [](const TValues& v) { EXPECT_EQ(v.CzestoscWysylki, 0); }},
            {{"OgraniczPlikiLogow=1", "IlePlikowLogu=1234", "CoIleSekundWymianaDanych=3600"},
             [](const TValues& v) {
                 EXPECT_TRUE(v.CbOgraniczPlikiLog);
                 // Values stored are never cut to the typing limit.
                 EXPECT_EQ(v.MEdIlePlikowLogu, "1234");
                 EXPECT_EQ(v.MEdPrzerwy, "3600");
             }},
            {{"WysylajDaneOdNowegoDnia=20240102", "WysylajDaneOdDnia=2023-05-06"},
             [](const TValues& v) { EXPECT_EQ(v.DtOdDnia, Day(2024, 1, 2)); }},
            {{"WysylajDaneOdNowegoDnia=2024", "WysylajDaneOdDnia=2023-05-06"},
             [](const TValues& v) { EXPECT_EQ(v.DtOdDnia, Day(2023, 5, 6)); }},
            {{"WysylajDaneOdDnia=6 maja"},
             [](const TValues& v) {
                 // Unreadable: logged, the picker keeps its date.
                 EXPECT_EQ(v.DtOdDnia, TValues::kPickerStart);
                 // Of the two stored days, the 8-digit key is read first, and the dashed key only
                 // when the first is unreadable. When both fail, the picker keeps kPickerStart,
                 // and this second check pins that constant to a fixed day.
                 EXPECT_EQ(v.DtOdDnia, Day(2000, 1, 1));
             }},
        };
    // The rows run in order over one fixture; each writes or removes the file, so only the log
    // carries over, and it is read after the loop.
    for (const auto& [lines, check] : cases) {
        // The trace names the first stored line, which is enough to tell the rows apart.
        SCOPED_TRACE(lines.empty() ? std::string("no file") : lines.front());
        if (lines.empty()) {
            std::filesystem::remove(ConfigPath());
        } else {
            WriteConfig(lines);
        }
        check(Show()->Values());
    }
    // Every load writes a 59-dash separator and a start line to the same log, and the unreadable
    // date adds a SEVERE line quoting its text; each line ends in CRLF.
    const std::string log = ReadFile(LogPath());
    EXPECT_NE(log.find("|INFO   |" + std::string(59, '-') + "\r\n"), std::string::npos);
    EXPECT_NE(log.find("|INFO   |Uruchomiono konfigurację usługi w wersji:1.0.0.0\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("|SEVERE |Nie udało się sparsować daty od której wysyłać dokumenty: "
                       "6 maja\r\n"),
              std::string::npos);
}

// Matching ignores case, Polish letters included, and blanks around an item, and the first match
// wins ("magazyn" gives 1, not 2). A name matching no item ("Magazy", "Biuro") gives 0, the first
// item, while an empty name or an empty list gives -1.
TEST_F(LoadSaveTest, SelectsTheConnectionIgnoringCaseAndBlanks) {
    const std::vector<std::string> items = {" Sklep ", "Magazyn", "MAGAZYN", "Żółta Łąka"};
    EXPECT_EQ(TSetupFormModel::ConnectionItemOf(items, "magazyn"), 1);
    EXPECT_EQ(TSetupFormModel::ConnectionItemOf(items, "sklep"), 0);
    EXPECT_EQ(TSetupFormModel::ConnectionItemOf(items, "żółta łąka"), 3);
    EXPECT_EQ(TSetupFormModel::ConnectionItemOf(items, "ŻÓŁTA ŁĄKA"), 3);
    EXPECT_EQ(TSetupFormModel::ConnectionItemOf(items, "Magazy"), 0);
    EXPECT_EQ(TSetupFormModel::ConnectionItemOf(items, "Biuro"), 0);
    EXPECT_EQ(TSetupFormModel::ConnectionItemOf(items, ""), -1);
    EXPECT_EQ(TSetupFormModel::ConnectionItemOf({}, "Biuro"), -1);

    // The list holds the data sources the driver manager knows.
    const auto names = BackOfficeConnectionNames();
    EXPECT_NE(std::find(names.begin(), names.end(), db_.Dsn()), names.end());
    // Only ASCII letters are raised, so the stored name differs from the item in case alone.
    std::string upper = db_.Dsn();
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    WriteConfig({"NazwaPolaczenia=" + upper});
    auto form = Show();
    EXPECT_EQ(form->Values().CbBazaItems, names);
    // The ASSERT stops the test here, so the index below is never used out of range.
    ASSERT_GE(form->Values().CbBaza, 0);
    EXPECT_EQ(form->Values().CbBazaItems[form->Values().CbBaza], db_.Dsn());
}

TEST_F(LoadSaveTest, SavesWhatTheServiceThenReads) {
    // ValidForm gives a form the save checks accept; each test then changes only what it checks.
    auto form = ValidForm();
    TValues& v = form->Values();
    v.EdUzytkownik = "kierownik";
    // The passwords hold ';', '=' and '#', and the FTP user name holds Polish letters. The save
    // still shows no box, and neither password appears in the file in clear.
    v.EdHasloUzytkownika = "baza;haslo";
    v.CbPoziomLogowania = 2;
    v.EdHostFTP = "ftp.example";
    v.EdUserFTP = "użytkownik";
    v.EdHasloFTP = "tajne=#hasło";
    v.EdHasloPriv = "klucz";
    v.EdFolderFTP = "upload";
    v.EdTimeout = "0";
    v.EdPortFTP = "2121";
    v.CbTrybPasywny = false;
    v.CbSzyfrowanieTls = true;
    v.CzySFtp = 2;
    v.CbZip = true;
    v.Ed7Zip = SevenZipFolder();
    v.CbUsunPlik = true;
    v.CzestoscWysylki = 1;
    v.CbTydzien = 6;
    v.CbMiesiac = -1;
    v.DtOdDnia = Day(2024, 2, 29);

    form->ZapiszClick();
    EXPECT_TRUE(boxes.empty());
    // Saving adds the trailing "/" to the FTP folder in the form itself.
    EXPECT_EQ(v.EdFolderFTP, "upload/");
    const std::string file = ReadFile(ConfigPath());
    // rfind from position 0 can match only at the start, so this checks the first three keys,
    // their order and their CRLF endings.
    EXPECT_EQ(file.rfind(
                  "NazwaPolaczenia=" + db_.Dsn() + "\r\nUzytkownik=kierownik\r\nLogLevel=2\r\n", 0),
              0u);
    EXPECT_EQ(file.find("tajne"), std::string::npos) << "a password in clear";
    EXPECT_EQ(file.find("baza;haslo"), std::string::npos) << "a password in clear";

    // Reading the file the way the service does shows that the saved keys are the ones it reads.
    TSrvConfig service = ReadAsService();
    EXPECT_EQ(service.NazwaPolaczenia, db_.Dsn());
    EXPECT_EQ(service.Uzytkownik, "kierownik");
    EXPECT_EQ(service.LogLevel, 2);
    // Weekday index 6 is stored as "7" and month day -1 as "0". Keys not set above keep what the
    // valid form loaded, so the start wait, log limits and interval carry their loaded defaults.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"FtpHost", "ftp.example"},
        {"FtpUser", "użytkownik"},
        {"FtpFolder", "upload/"},
        {"FtpTimeout", "0"},
        {"FtpPort", "2121"},
        {"FtpTrybPasywny", "0"},
        {"FtpSzyfrowanieTls", "1"},
        {"KatalogEksp", PathOf("eksport")},
        {"CzySFtp", "2"},
        {"Archiwizacja", "1"},
        {"Katalog7Zip", SevenZipFolder()},
        {"UsunPlikiPoEksporcie", "1"},
        {"CzestoscWysylki", "1"},
        {"DzienTygodnia", "7"},
        {"DzienMiesiaca", "0"},
        {"WysylajDaneOdDnia", "2024-02-29"},
        {"WysylajDaneOdNowegoDnia", "20240229"},
        {"IleMinutOczekiwaniaPrzedStartem", "1"},
        {"IlePlikowLogu", "10"},
        {"RozmiarPlikowLogu", "50"},
        {"OgraniczPlikiLogow", "0"},
        {"CoIleSekundWymianaDanych", "300"}};
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(service.GetStr(key), value) << key;
    }
    // Both FTP passwords come back only through decryption with the two key texts.
    EXPECT_EQ(DecryptPassword(service.GetStr("FtpHaslo"), kPasswordKeyText1, kPasswordKeyText2),
              "tajne=#hasło");
    EXPECT_EQ(DecryptPassword(service.GetStr("sFtpHaslo"), kPasswordKeyText1, kPasswordKeyText2),
              "klucz");
    EXPECT_EQ(BackOfficePassword(service), "baza;haslo");
    // The log records the save but never the database password.
    EXPECT_FALSE(LogHas("baza;haslo"));
    EXPECT_TRUE(LogHas("|INFO   |Zapisano konfigurację usługi\r\n"));

    // Loaded again, the form holds what was saved; FTP is stored as 0, an empty folder as "/".
    auto again = Show();
    EXPECT_EQ(again->Values().EdHasloFTP, "tajne=#hasło");
    EXPECT_EQ(again->Values().EdHasloUzytkownika, "baza;haslo");
    EXPECT_EQ(again->Values().DtOdDnia, Day(2024, 2, 29));
    EXPECT_EQ(again->Values().CbTydzien, 6);
    // Kind 0 and an empty folder are saved to check their stored forms; SaveConfiguration returns
    // true when the file was written.
    again->Values().CzySFtp = 0;
    again->Values().EdFolderFTP.clear();
    ASSERT_TRUE(again->SaveConfiguration());
    EXPECT_EQ(ReadAsService().GetStr("CzySFtp"), "0");
    EXPECT_EQ(ReadAsService().GetStr("FtpFolder"), "/");
    // The second save keeps the file it replaced as "_old".
    EXPECT_TRUE(std::filesystem::exists(ConfigPath() + "_old"));
}

// Each row edits a valid form and then either saves, or shows every check's message in one box
// with the file left as it was.
TEST_F(LoadSaveTest, RefusesToSaveWhatTheChecksFind) {
    struct TCheckCase {
        const char* name;
        std::function<void(TValues&)> edit;
        std::string errors;  // empty: saved
    };
    const std::string zipError =
        "Zaznaczono używanie kompresowania danych a nie podano poprawnego katalogu programu 7Zip\n";
    // Worked rows: a timeout of "0" passes, while "-5" and "abc" fail. The archiver folder passes
    // with or without a trailing separator, and a folder without the program fails only while
    // packing is on. The multi-error rows show the messages joined in a fixed order, each ending
    // in a newline, with the export folder's message first.
    const std::vector<TCheckCase> cases = {
        {"timeout abc", [](TValues& v) { v.EdTimeout = "abc"; },
         "Błędna wartość parametru Timeout\n"},
        {"timeout -5", [](TValues& v) { v.EdTimeout = "-5"; },
         "Błędna wartość parametru Timeout\n"},
        {"timeout 0", [](TValues& v) { v.EdTimeout = "0"; }, ""},
        {"7z without separator",
         [this](TValues& v) {
             v.CbZip = true;
             v.Ed7Zip = SevenZipFolder();
         },
         ""},
        {"7z with separator",
         [this](TValues& v) {
             v.CbZip = true;
             v.Ed7Zip = SevenZipFolder() + "/";
         },
         ""},
        {"7z missing",
         [this](TValues& v) {
             v.CbZip = true;
             v.Ed7Zip = Folder();
         },
         zipError},
        {"7z missing, packing off", [this](TValues& v) { v.Ed7Zip = Folder(); }, ""},
        {"three at once",
         [](TValues& v) {
             v.EdEksport.clear();
             v.CbBaza = -1;
             v.EdTimeout = "x";
         },
         "Nie istnieje kataog eksportu: \nNie wybrano bazy danych\n"
         "Błędna wartość parametru Timeout\n"},
        {"missing folder and user",
         [this](TValues& v) {
             v.EdEksport = PathOf("brak");
             v.EdUzytkownik.clear();
             v.CbZip = true;
         },
         "Nie istnieje kataog eksportu: " + PathOf("brak") + "\nNie podano użytkownika\n" +
             zipError},
    };
    for (const TCheckCase& check : cases) {
        SCOPED_TRACE(check.name);
        // Each row starts without a backup left over from an earlier row that saved.
        std::filesystem::remove(ConfigPath() + "_old");
        auto form = ValidForm();
        // The file as the valid form left it, used to show that a refused save writes nothing.
        const std::string before = ReadFile(ConfigPath());
        // A folder without a trailing "/" shows whether the save went through, since only a
        // completed save adds it.
        form->Values().EdFolderFTP = "dane";
        check.edit(form->Values());
        // Only this save's boxes are compared.
        boxes.clear();
        const bool saved = form->SaveConfiguration();
        EXPECT_EQ(saved, check.errors.empty());
        if (saved) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(form->Values().EdFolderFTP, "dane/");
        } else {
            EXPECT_EQ(boxes, (std::vector<TShownBox>{{check.errors, "Błędna konfuguracja", 64}}));
            EXPECT_EQ(ReadFile(ConfigPath()), before);
            EXPECT_EQ(form->Values().EdFolderFTP, "dane");
            // The log's warning holds the same messages, without the last newline.
            EXPECT_TRUE(LogHas("|WARNING|" + check.errors.substr(0, check.errors.size() - 1)));
        }
    }
}

// "#" would start a comment when the file is read back: the form names the key in
// its box and leaves the file as it was.
TEST_F(LoadSaveTest, RefusesAValueTheFileCannotHold) {
    auto form = ValidForm();
    const std::string before = ReadFile(ConfigPath());
    form->Values().EdHostFTP = "serwer#2";
    boxes.clear();
    form->ZapiszClick();
    // The refusal is a single box that names the key.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, "Błędna konfuguracja");
    EXPECT_NE(boxes[0].Text.find("Wartość parametru FtpHost zawiera znak \"#\""), std::string::npos)
        << boxes[0].Text;
    EXPECT_EQ(ReadFile(ConfigPath()), before);
    // No backup is made and nothing is logged as saved.
    EXPECT_FALSE(std::filesystem::exists(ConfigPath() + "_old"));
    EXPECT_FALSE(LogHas("Zapisano konfigurację usługi"));
}

TEST_F(LoadSaveTest, ExitSavesNothingAndSaysSoInTheLog) {
    auto form = ValidForm();
    const std::string before = ReadFile(ConfigPath());
    form->Values().EdUzytkownik = "inny";
    // Exit leaves the file as it was despite the edit, and logs the end.
    form->Exit();
    EXPECT_EQ(ReadFile(ConfigPath()), before);
    EXPECT_TRUE(LogHas("|INFO   |Zakończono konfigurację.\r\n"));
}

TEST_F(LoadSaveTest, TakesTheInstanceNameFromTheCommandLine) {
    // The name follows "-n=" and stops at a blank or a '-' ("Sklep-2" gives "Sklep"). An
    // upper-case "-N" is not taken, "-n=" followed by a blank gives no name, and a quote inside
    // the name is kept.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-setup -n=Sklep1", "Sklep1"},
        {"-setup -n=Sklep-2", "Sklep"},
        {"-setup -n=Sklep1 -x", "Sklep1"},
        {"-setup", ""},
        {"-setup -n= x", ""},
        {"-setup -N=abc", ""},
        {"\"-n=a\"b", "a\"b"}};
    for (const auto& [line, name] : cases) {
        TSetupFormModel form(view);
        form.SetInstanceName(line);
        EXPECT_EQ(form.InstanceName(), name) << line;
    }
    // Without an instance name, the form reads the configuration and writes its log under the
    // plain file names rather than the instance's.
    WriteConfig({"Uzytkownik=sklep1"});
    std::filesystem::rename(ConfigPath(), PathOf("BrovikSrv.conf"));
    auto form = Show("-setup");
    EXPECT_EQ(form->Values().EdUzytkownik, "sklep1");
    EXPECT_TRUE(std::filesystem::exists(PathOf("SrvKonf.log")));
}

}  // namespace
