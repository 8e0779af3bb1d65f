/*
 * Tests TSrvConfig, the key=value store behind an instance's configuration file: how Read parses
 * lines, how GetStr, GetInt and IsFlagOn read values, and how Write orders, encodes, checks and
 * replaces the file. Each test sets the instance home to a fresh temporary directory, which a new
 * TSrvConfig takes as its Directory. Store builds a config for instance Sklep1 with the service
 * defaults already set, so a key that Read ignores shows as its default. TRecordingLog stands in
 * for the log, letting tests check the exact level and text of each line that Read writes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/instance_home.h"
#include "support/temp_directory.h"

namespace {

// Records what the store writes to a log.
class TRecordingLog : public TLogSink {
public:
    void Write(int level, const std::string& text) override { Lines.push_back({level, text}); }
    void SetLevel(int level) override { Level = level; }

    struct Line {
        int Level;
        std::string Text;
    };
    std::vector<Line> Lines;
    // This stays -1 until something calls SetLevel, so a test can tell whether Read passed the
    // file's log level on.
    int Level = -1;
};

class SrvConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = MakeTempDirectory("srvconfig");
        SetInstanceHome(dir_.string());
    }
    void TearDown() override {
        SetInstanceHome("");
        std::filesystem::remove_all(dir_);
    }

    // generic_string gives forward slashes; the log and warning texts are compared against this
    // same form of the path.
    std::string PathOf(const std::string& name) const { return (dir_ / name).generic_string(); }

    void WriteRaw(const std::string& name, const std::string& content) const {
        // Binary mode lets exact CR LF line ends and single Windows-1250 bytes reach the file
        // unchanged.
        std::ofstream(PathOf(name), std::ios::binary) << content;
    }

    std::string ReadRaw(const std::string& name) const {
        std::ifstream in(PathOf(name), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    // The file name is the one ConfigFileName("Sklep1") gives, so tests can write that file by
    // name and then read it through the store.
    static TSrvConfig Store() {
        TSrvConfig config;
        config.SetFileName("BrovikSrvSklep1.conf");
        config.SetServiceDefaults();
        return config;
    }

    std::filesystem::path dir_;
};

TEST_F(SrvConfigTest, StartsWithTheExecutablesDirectoryAndDefaults) {
    TSrvConfig config;
    EXPECT_EQ(config.Directory, dir_.string() + "/");
    EXPECT_EQ(config.FileName, "Srv.conf");
    EXPECT_EQ(config.LogLevel, 4);
    EXPECT_TRUE(config.Parameters.empty());

    config.SetServiceDefaults();
    // SetServiceDefaults adds 25 keys, and some of them, such as OgraniczPlikiLogow, are present
    // with an empty value rather than missing.
    EXPECT_EQ(config.Parameters.size(), 25u);
    EXPECT_EQ(config.GetStr("CoIleSekundWymianaDanych"), "300");
    EXPECT_EQ(config.GetStr("FtpSzyfrowanieTls"), "0");
    EXPECT_EQ(config.GetStr("FtpFolder"), "./");
    EXPECT_EQ(config.GetStr("FtpTimeout"), "30000");
    EXPECT_EQ(config.GetStr("OgraniczPlikiLogow"), "");
    EXPECT_EQ(config.GetStr("RozmiarPlikowLogu"), "50");
    EXPECT_EQ(ConfigFileName("Sklep1"), "BrovikSrvSklep1.conf");
}

TEST_F(SrvConfigTest, ReadingRules) {
    struct Case {
        const char* name;
        std::string lines;  // between the connection lines and the end of the file
        std::string key;    // "LogLevel" checks the field
        std::string expected;
    };
    // Each case writes the two required connection lines first, so Read succeeds, then the lines
    // under test. An ignored line shows up as the default (FtpPort 21, FtpFolder "./"). The
    // LogLevel cases show that only the last LogLevel line decides: a number out of range there
    // leaves the starting 4 even after a valid earlier line, and a non-number gives 3.
    const Case cases[] = {
        {"comment cut", "KatalogEksp=C:\\Dane#1\r\n", "KatalogEksp", "C:\\Dane"},
        {"comment after blanks", "FtpHost=serwer   # główny\r\n", "FtpHost", "serwer"},
        {"whole line comment", "#FtpPort=2121\r\n", "FtpPort", "21"},
        {"blanks around =", "FtpHost = serwer\r\n", "FtpHost", "= serwer"},
        {"blanks around the line", "  \tFtpPort=2121 \t\r\n", "FtpPort", "2121"},
        {"further = kept", "FtpFolder=/a=b/\r\n", "FtpFolder", "/a=b/"},
        {"empty value keeps the default", "FtpFolder=\r\n", "FtpFolder", "./"},
        {"blank value keeps the default", "FtpFolder=   \r\n", "FtpFolder", "./"},
        {"no =", "FtpPort 2121\r\n", "FtpPort", "21"},
        {"empty key", "=2121\r\n", "FtpPort", "21"},
        {"bare LF line ends", "FtpPort=2121\nFtpHost=h\n", "FtpHost", "h"},
        {"later line wins", "FtpPort=1\r\nFtpPort=2\r\n", "FtpPort", "2"},
        {"case-sensitive key", "ftpport=2121\r\n", "FtpPort", "21"},
        {"unknown key kept", "Nowy=1\r\n", "Nowy", "1"},
        {"LogLevel 0", "LogLevel=0\r\n", "LogLevel", "0"},
        {"LogLevel 7 ignored", "LogLevel=7\r\n", "LogLevel", "4"},
        {"LogLevel x is FINE", "LogLevel=x\r\n", "LogLevel", "3"},
        {"last LogLevel decides", "LogLevel=1\r\nLogLevel=2\r\n", "LogLevel", "2"},
        {"last LogLevel out of range", "LogLevel=1\r\nLogLevel=7\r\n", "LogLevel", "4"},
    };
    // The file is rewritten and a new store is built for every case, so no case sees values left
    // by another.
    for (const auto& c : cases) {
        WriteRaw("BrovikSrvSklep1.conf", "NazwaPolaczenia=sklep\r\nUzytkownik=jan\r\n" + c.lines);
        TSrvConfig config = Store();
        EXPECT_TRUE(config.Read(nullptr)) << c.name;
        const std::string value =
            c.key == "LogLevel" ? std::to_string(config.LogLevel) : config.GetStr(c.key);
        EXPECT_EQ(value, c.expected) << c.name;
        EXPECT_EQ(config.NazwaPolaczenia, "sklep") << c.name;
        EXPECT_EQ(config.Uzytkownik, "jan") << c.name;
        // LogLevel goes into the field and is never kept as a parameter, whatever value it has.
        EXPECT_EQ(config.Parameters.count("LogLevel"), 0u) << c.name;
    }
}

TEST_F(SrvConfigTest, ReadResultNeedsConnectionAndUser) {
    TRecordingLog log;
    // With no file on disk, Read returns false and logs one SEVERE line naming the full path.
    // Fields set beforehand are left as they were.
    TSrvConfig missing = Store();
    missing.NazwaPolaczenia = "poprzednia";
    EXPECT_FALSE(missing.Read(&log));
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_EQ(log.Lines[0].Level, SEVERE);
    EXPECT_EQ(log.Lines[0].Text, "Brak pliku konfiguracyjnego: " + PathOf("BrovikSrvSklep1.conf"));
    EXPECT_EQ(missing.NazwaPolaczenia, "poprzednia");

    WriteRaw("BrovikSrvSklep1.conf", "NazwaPolaczenia=sklep\r\nFtpPort=2121\r\n");
    TSrvConfig withoutUser = Store();
    // A file without Uzytkownik still loads its other keys, such as FtpPort; only the result of
    // Read is false.
    EXPECT_FALSE(withoutUser.Read(nullptr));
    EXPECT_EQ(withoutUser.GetStr("FtpPort"), "2121");

    WriteRaw("BrovikSrvSklep1.conf", "NazwaPolaczenia=sklep\r\nUzytkownik=jan\r\n");
    TSrvConfig complete = Store();
    EXPECT_TRUE(complete.Read(nullptr));
    EXPECT_EQ(complete.LogLevel, 4);
    EXPECT_EQ(complete.GetStr("IlePlikowLogu"), "10");

    // An empty file name makes Read fail even though the Sklep1 file exists in the directory.
    TSrvConfig noName = Store();
    noName.SetFileName("");
    EXPECT_FALSE(noName.Read(nullptr));
}

TEST_F(SrvConfigTest, GetIntAndGetStr) {
    TSrvConfig config;
    // GetInt accepts only an optional sign followed by digits within int range, with nothing
    // before or after. Anything else, and any missing key, gives -1. The lowest value is written
    // as -2147483647 - 1 because 2147483648 alone does not fit in an int.
    const std::pair<const char*, int> cases[] = {
        {"abc", -1},
        {"", -1},
        {"0300", 300},
        {"-5", -5},
        {"+7", 7},
        {"12x", -1},
        {" 12", -1},
        {"99999999999", -1},
        {"2147483647", 2147483647},
        {"-", -1},
        {"-2147483648", -2147483647 - 1},
    };
    for (const auto& [text, expected] : cases) {
        config.Set("Klucz", text);
        EXPECT_EQ(config.GetInt("Klucz"), expected) << "'" << text << "'";
    }
    EXPECT_EQ(config.GetStr("Brak"), "");
    // Reading leaves the store as it was.
    EXPECT_EQ(config.Parameters.count("Brak"), 0u);
    EXPECT_EQ(config.GetInt("Inny"), -1);
}

// Every on/off key is read one way: a whole number other than 0 is on, 0 and any
// other text off, and a key missing or empty has its default (passive FTP on).
TEST_F(SrvConfigTest, FlagsReadOneWay) {
    struct Case {
        std::optional<std::string> value;  // none: the key is missing
        bool on;
        bool onWhereTheDefaultIsOn;
    };
    const Case cases[] = {
        {std::nullopt, false, true}, {"", false, true},    {"0", false, false},
        {"1", true, true},           {"2", true, true},    {"-1", true, true},
        {"tak", false, false},       {" 1", false, false}, {"00", false, false},
        {"1x", false, false},
    };
    // There are five flag keys, and FtpTrybPasywny alone defaults to on.
    ASSERT_EQ(kFlagKeys.size(), 5u);
    for (const std::string_view key : kFlagKeys) {
        const bool defaultOn = key == "FtpTrybPasywny";
        for (const Case& c : cases) {
            // Each case runs over an empty store and over the service defaults. A missing key is
            // erased, so its default text cannot hide the missing-key rule.
            for (const bool withDefaults : {false, true}) {
                TSrvConfig config;
                if (withDefaults) {
                    config.SetServiceDefaults();
                }
                if (c.value) {
                    config.Set(std::string(key), *c.value);
                } else {
                    config.Parameters.erase(std::string(key));
                }
                EXPECT_EQ(IsFlagOn(config, key), defaultOn ? c.onWhereTheDefaultIsOn : c.on)
                    << key << "='" << c.value.value_or("<missing>") << "'"
                    << (withDefaults ? " over the defaults" : "");
            }
        }
    }
    // Reading a flag adds no key to the store.
    TSrvConfig empty;
    EXPECT_FALSE(IsFlagOn(empty, "Archiwizacja"));
    EXPECT_TRUE(empty.Parameters.empty());
}

TEST_F(SrvConfigTest, WriteOrdersKeysByBytesAndKeepsUnknownOnes) {
    WriteRaw("BrovikSrvSklep1.conf",
             "NazwaPolaczenia=sklep\r\nUzytkownik=jan\r\nLogLevel=2\r\nNowy=1\r\n"
             "KatalogEksp=/eksport/\r\nFtpFolder=/a=b/\r\n");
    TSrvConfig config = Store();
    ASSERT_TRUE(config.Read(nullptr));
    // Write puts the three fields first, then every parameter in byte order of its key. Uppercase
    // keys therefore come before the lowercase sFtpHaslo, and the unknown key Nowy keeps its
    // sorted place.
    config.Write();
    EXPECT_EQ(ReadRaw("BrovikSrvSklep1.conf"),
              "NazwaPolaczenia=sklep\r\n"
              "Uzytkownik=jan\r\n"
              "LogLevel=2\r\n"
              "Archiwizacja=\r\n"
              "CoIleSekundWymianaDanych=300\r\n"
              "CzestoscWysylki=0\r\n"
              "CzySFtp=\r\n"
              "DzienMiesiaca=0\r\n"
              "DzienTygodnia=0\r\n"
              "FtpFolder=/a=b/\r\n"
              "FtpHaslo=\r\n"
              "FtpHost=\r\n"
              "FtpPort=21\r\n"
              "FtpSzyfrowanieTls=0\r\n"
              "FtpTimeout=30000\r\n"
              "FtpTrybPasywny=1\r\n"
              "FtpUser=\r\n"
              "HasloUzytkownika=\r\n"
              "IleMinutOczekiwaniaPrzedStartem=1\r\n"
              "IlePlikowLogu=10\r\n"
              "Katalog7Zip=\r\n"
              "KatalogEksp=/eksport/\r\n"
              "Nowy=1\r\n"
              "OgraniczPlikiLogow=\r\n"
              "RozmiarPlikowLogu=50\r\n"
              "UsunPlikiPoEksporcie=\r\n"
              "WysylajDaneOdDnia=\r\n"
              "WysylajDaneOdNowegoDnia=\r\n"
              "sFtpHaslo=\r\n");

    // Reading the written file back gives the same parameters and log level, so Write and Read
    // round-trip.
    TSrvConfig again = Store();
    ASSERT_TRUE(again.Read(nullptr));
    EXPECT_EQ(again.Parameters, config.Parameters);
    EXPECT_EQ(again.LogLevel, 2);
}

TEST_F(SrvConfigTest, PolishLettersAreWindows1250OnDisk) {
    TSrvConfig config = Store();
    config.NazwaPolaczenia = "Sklep Łódź";
    config.Uzytkownik = "jan";
    config.Set("KatalogEksp", "/dane/ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ");
    // In Windows-1250 'ł' (B3) sorts before 'ą' (B9); in UTF-8 it is the other way round.
    config.Set("Zą", "2");
    config.Set("Zł", "1");
    config.Write();

    const std::string raw = ReadRaw("BrovikSrvSklep1.conf");
    // The first line is 28 bytes: 16 for the key and "=", 6 for "Sklep ", 4 for the name (one byte
    // per Polish letter), and 2 for CR LF.
    EXPECT_EQ(raw.substr(0, 28), "NazwaPolaczenia=Sklep \xA3\xF3\x64\x9F\r\n");
    EXPECT_NE(raw.find("\r\nKatalogEksp=/dane/\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF "
                       "\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF\r\n"),
              std::string::npos);
    // The file's tail shows the byte order: Zł is written before Zą, and sFtpHaslo comes last.
    EXPECT_TRUE(raw.ends_with("\r\nZ\xB3=1\r\nZ\xB9=2\r\nsFtpHaslo=\r\n"));
    EXPECT_EQ(raw.find("\xC5"), std::string::npos) << "no UTF-8 lead bytes of Polish letters";

    TSrvConfig read = Store();
    ASSERT_TRUE(read.Read(nullptr));
    EXPECT_EQ(read.NazwaPolaczenia, "Sklep Łódź");
    EXPECT_EQ(read.GetStr("KatalogEksp"), "/dane/ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ");
}

TEST_F(SrvConfigTest, CharacterOutsideWindows1250LeavesTheFileAsItWas) {
    TSrvConfig config = Store();
    config.NazwaPolaczenia = "sklep";
    config.Write();
    const std::string before = ReadRaw("BrovikSrvSklep1.conf");

    // The arrow has no Windows-1250 byte, so Write must throw before changing anything: the old
    // contents stay, no _old backup appears and no temporary file is left.
    config.Set("FtpHost", "serwer→zapas");
    try {
        config.Write();
        FAIL() << "the arrow has no Windows-1250 byte";
    } catch (const EMException& error) {
        EXPECT_NE(ExceptionText(&error).find("'→'"), std::string::npos) << ExceptionText(&error);
    }
    EXPECT_EQ(ReadRaw("BrovikSrvSklep1.conf"), before);
    EXPECT_FALSE(std::filesystem::exists(PathOf("BrovikSrvSklep1.conf_old")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left behind";
}

// Bytes that Windows-1250 leaves undefined (0x81, 0x83, 0x88, 0x90, 0x98) never fail
// the file: each spoils only its line, read as U+FFFD with one WARNING naming the line.
TEST_F(SrvConfigTest, UndefinedWindows1250BytesSpoilOnlyTheirLine) {
    WriteRaw("BrovikSrvSklep1.conf",
             "# Konfiguracja \x81\x83 sklepu\r\n"
             "NazwaPolaczenia=Sklep \xA3\xF3\x64\x9F\r\n"
             "Uzytkownik=jan\r\n"
             "FtpHost=serwer\x88\x90\r\n"
             "FtpUser=ftp # uwaga \x98\r\n"
             "KatalogEksp=/dane\r\n");
    TSrvConfig config = Store();
    TRecordingLog log;
    ASSERT_TRUE(config.Read(&log));
    EXPECT_EQ(config.NazwaPolaczenia, "Sklep Łódź");
    EXPECT_EQ(config.GetStr("FtpHost"), "serwer\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(config.GetStr("FtpUser"), "ftp");
    EXPECT_EQ(config.GetStr("KatalogEksp"), "/dane");
    std::vector<std::string> warnings;
    for (const auto& line : log.Lines) {
        if (line.Level == WARNING) {
            warnings.push_back(line.Text);
        }
    }
    // Lines are counted from 1, and every warning ends with this text naming the file.
    const std::string tail =
        " pliku konfiguracyjnego " + PathOf("BrovikSrvSklep1.conf") +
        " zawiera bajty spoza strony kodowej Windows-1250; odczytano je jako znak \xEF\xBF\xBD.";
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"Wiersz 1" + tail, "Wiersz 4" + tail, "Wiersz 5" + tail}));
}

// A value with "#", CR or LF would be cut or add keys when read back: the writer
// refuses it with a message naming the key and writes nothing.
TEST_F(SrvConfigTest, WriterRefusesValuesThatCannotBeReadBack) {
    TSrvConfig config = Store();
    config.NazwaPolaczenia = "sklep";
    config.Uzytkownik = "jan";
    config.Write();
    const std::string before = ReadRaw("BrovikSrvSklep1.conf");

    struct Case {
        std::string key;
        std::string value;
        std::string reason;
    };
    const Case cases[] = {
        {"KatalogEksp", "C:/Dane#1", "Wartość parametru KatalogEksp zawiera znak \"#\""},
        {"FtpHost", "serwer\r\nUzytkownik=ktos", "Wartość parametru FtpHost zawiera znak CR"},
        {"FtpUser", "a\nb", "Wartość parametru FtpUser zawiera znak LF"},
        {"NazwaPolaczenia", "x#y", "Wartość parametru NazwaPolaczenia zawiera znak \"#\""},
        {"Klucz=zly", "1", "Nazwa parametru \"Klucz=zly\""},
    };
    for (const Case& c : cases) {
        // Each case changes its own copy of the written config, so a bad value never carries into
        // the next case and config itself stays valid.
        TSrvConfig changed = config;
        if (c.key == "NazwaPolaczenia") {
            changed.NazwaPolaczenia = c.value;
        } else {
            changed.Set(c.key, c.value);
        }
        // FirstValueProblem and Write's exception both carry the same reason, so a caller can
        // check a config before writing it. A key containing "=" is refused as well.
        ASSERT_TRUE(changed.FirstValueProblem().has_value()) << c.key;
        EXPECT_NE(changed.FirstValueProblem()->find(c.reason), std::string::npos)
            << *changed.FirstValueProblem();
        try {
            changed.Write();
            ADD_FAILURE() << c.key << " was written";
        } catch (const EMException& error) {
            EXPECT_NE(ExceptionText(&error).find(c.reason), std::string::npos) << c.key;
        }
        EXPECT_EQ(ReadRaw("BrovikSrvSklep1.conf"), before) << c.key;
        EXPECT_FALSE(std::filesystem::exists(PathOf("BrovikSrvSklep1.conf_old"))) << c.key;
    }
    EXPECT_FALSE(config.FirstValueProblem().has_value());
}

TEST_F(SrvConfigTest, WriteKeepsThePreviousFileAsOld) {
    TSrvConfig config = Store();
    config.NazwaPolaczenia = "pierwsza";
    config.Write();
    // The first Write finds no earlier file to keep, so no _old file is made.
    EXPECT_FALSE(std::filesystem::exists(PathOf("BrovikSrvSklep1.conf_old")));
    const std::string first = ReadRaw("BrovikSrvSklep1.conf");

    config.NazwaPolaczenia = "druga";
    config.Write();
    const std::string second = ReadRaw("BrovikSrvSklep1.conf");
    // The second Write keeps the previous contents as _old before writing the new ones.
    EXPECT_EQ(ReadRaw("BrovikSrvSklep1.conf_old"), first);
    // 23 and 25 are the lengths of the first line with its CR LF, which holds the connection name
    // because Write puts it first.
    EXPECT_EQ(second.substr(0, 23), "NazwaPolaczenia=druga\r\n");

    // An existing backup is replaced by the current file.
    config.NazwaPolaczenia = "trzecia";
    config.Write();
    EXPECT_EQ(ReadRaw("BrovikSrvSklep1.conf_old"), second);
    EXPECT_EQ(ReadRaw("BrovikSrvSklep1.conf").substr(0, 25), "NazwaPolaczenia=trzecia\r\n");

    // The written file must be private, and only the file and its _old remain in the directory.
    EXPECT_TRUE(IsPrivateFile(PathOf("BrovikSrvSklep1.conf")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              2);

    TSrvConfig nowhere = Store();
    // A directory that does not exist makes Write throw EMException.
    nowhere.Directory = PathOf("brak") + "/";
    EXPECT_THROW(nowhere.Write(), EMException);
}

TEST_F(SrvConfigTest, ReadLogsParametersWithoutPasswords) {
    const std::string enciphered = EncryptPassword("tajne", kPasswordKeyText1, kPasswordKeyText2);
    // Both password keys are hidden in the log whatever they hold: FtpHaslo is a real ciphertext,
    // while sFtpHaslo is plain text.
    WriteRaw("BrovikSrvSklep1.conf",
             "NazwaPolaczenia=sklep\r\nUzytkownik=jan\r\nFtpHaslo=" + enciphered +
                 "\r\nsFtpHaslo=kluczowe\r\n"
                 "FtpHost=a|b\r\nLogLevel=1\r\n");
    TRecordingLog log;
    TSrvConfig config = Store();
    ASSERT_TRUE(config.Read(&log));

    std::vector<std::string> texts;
    for (const auto& line : log.Lines) {
        EXPECT_EQ(line.Level, INFO);
        texts.push_back(line.Text);
    }
    // The log lines come in file order at INFO. A "|" in a value is logged as a blank, while the
    // stored value keeps it.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Odczytano parametr: NazwaPolaczenia - sklep",
                         "Odczytano parametr: Uzytkownik - jan",
                         "Odczytano parametr: FtpHaslo - *****",
                         "Odczytano parametr: sFtpHaslo - *****",
                         "Odczytano parametr: FtpHost - a b",
                         "Odczytano parametr: LogLevel - 1",
                     }));
    EXPECT_EQ(config.GetStr("FtpHost"), "a|b");
    EXPECT_EQ(config.GetStr("FtpHaslo"), enciphered);
    // The file's LogLevel is passed to the log through SetLevel and is also stored in the field.
    EXPECT_EQ(log.Level, 1);
    EXPECT_EQ(config.LogLevel, 1);
}

}  // namespace
