/*
 * Checks that ReadInstanceSettings copies each stored key of a TSrvConfig into a typed field of
 * TInstanceSettings. Numeric fields keep their text beside the parsed value, flags become bools,
 * and plain strings pass through. Reading must leave the store unchanged: one test compares
 * Parameters before and after, and the other checks that an empty store stays empty.
 */
#include "config/instance_settings.h"

#include <gtest/gtest.h>

#include "config/srv_config.h"

// Every key lands in its own field: each holds a value no other key holds.
TEST(InstanceSettings, ReadsEachKeyIntoItsField) {
    // The connection name, user and log level are fields of the store rather than Parameters
    // entries, so they are assigned directly instead of through Set.
    TSrvConfig config;
    config.NazwaPolaczenia = "sklep";
    config.Uzytkownik = "jan";
    config.LogLevel = 2;
    const std::pair<const char*, const char*> stored[] = {
        {"HasloUzytkownika", "h1"},
        {"IleMinutOczekiwaniaPrzedStartem", "3"},
        {"CoIleSekundWymianaDanych", "0600"},
        {"CzestoscWysylki", "1"},
        {"DzienTygodnia", "5"},
        {"DzienMiesiaca", "28"},
        {"WysylajDaneOdDnia", "2024-02-29"},
        {"WysylajDaneOdNowegoDnia", "20240301"},
        {"KatalogEksp", "/eksport"},
        {"Archiwizacja", "2"},
        {"Katalog7Zip", "/usr/bin"},
        {"UsunPlikiPoEksporcie", "0"},
        {"CzySFtp", "2"},
        {"FtpHost", "serwer"},
        {"FtpPort", "x21"},
        {"FtpUser", "ftpjan"},
        {"FtpHaslo", "h2"},
        {"sFtpHaslo", "h3"},
        {"FtpFolder", "out/"},
        {"FtpTrybPasywny", "0"},
        {"FtpSzyfrowanieTls", "1"},
        {"FtpTimeout", "45000"},
        {"OgraniczPlikiLogow", "1"},
        {"IlePlikowLogu", "7"},
        {"RozmiarPlikowLogu", "9"},
    };
    for (const auto& [key, value] : stored) {
        config.Set(key, value);
    }
    // The copy is taken after every Set, so any key that ReadInstanceSettings adds or rewrites
    // shows up in the final comparison.
    const TSrvConfig::TParameters before = config.Parameters;

    const TInstanceSettings s = ReadInstanceSettings(config);
    EXPECT_EQ(s.Connection, "sklep");
    EXPECT_EQ(s.User, "jan");
    EXPECT_EQ(s.EncipheredUserPassword, "h1");
    EXPECT_EQ(s.LogLevel, 2);
    EXPECT_EQ(s.StartDelayMinutes.Value, 3);
    EXPECT_EQ(s.PassIntervalSeconds.Text, "0600");
    EXPECT_EQ(s.PassIntervalSeconds.Value, 600);
    EXPECT_EQ(s.Frequency.Value, 1);
    EXPECT_EQ(s.Weekday.Value, 5);
    EXPECT_EQ(s.MonthDay.Value, 28);
    EXPECT_EQ(s.FirstDay, "2024-02-29");
    EXPECT_EQ(s.FirstDayCompact, "20240301");
    EXPECT_EQ(s.ExportFolder, "/eksport");
    // Archiwizacja is stored as "2", so this shows that any nonzero whole number turns a flag on,
    // not only 1.
    EXPECT_TRUE(s.Pack);
    EXPECT_EQ(s.SevenZipFolder, "/usr/bin");
    EXPECT_FALSE(s.DeleteAfterSend);
    EXPECT_EQ(s.Server.TransferKind.Value, 2);
    EXPECT_EQ(s.Server.Host, "serwer");
    EXPECT_EQ(s.Server.Port.Text, "x21");
    // A port text that is not a whole number keeps its text unchanged and its value reads as -1.
    EXPECT_EQ(s.Server.Port.Value, -1);
    EXPECT_EQ(s.Server.User, "ftpjan");
    EXPECT_EQ(s.Server.EncipheredPassword, "h2");
    EXPECT_EQ(s.Server.EncipheredKeyPassword, "h3");
    EXPECT_EQ(s.Server.Folder, "out/");
    EXPECT_FALSE(s.Server.Passive);
    EXPECT_TRUE(s.Server.TlsRequired);
    EXPECT_EQ(s.Server.Timeout.Value, 45000);
    EXPECT_TRUE(s.LimitLogFiles);
    EXPECT_EQ(s.LogFileCount.Value, 7);
    EXPECT_EQ(s.LogFileMegabytes.Value, 9);
    EXPECT_EQ(config.Parameters, before);
}

// A store without the keys reads as empty numbers and the flags' defaults, and stays empty.
TEST(InstanceSettings, MissingKeysReadAsEmptyAndAreNotAdded) {
    TSrvConfig empty;
    const TInstanceSettings s = ReadInstanceSettings(empty);
    EXPECT_TRUE(empty.Parameters.empty());
    EXPECT_EQ(s.Server.Port.Text, "");
    EXPECT_EQ(s.Server.Port.Value, -1);
    EXPECT_TRUE(s.Server.Passive);
    EXPECT_FALSE(s.Server.TlsRequired);
    EXPECT_FALSE(s.LimitLogFiles);

    // With the service defaults every number comes from its default text. CzySFtp has an empty
    // default, so TransferKind reads as -1.
    TSrvConfig defaults;
    defaults.SetServiceDefaults();
    const TInstanceSettings d = ReadInstanceSettings(defaults);
    EXPECT_EQ(d.Server.Port.Value, 21);
    EXPECT_EQ(d.Server.Timeout.Value, 30000);
    EXPECT_EQ(d.Server.Folder, "./");
    EXPECT_EQ(d.PassIntervalSeconds.Value, 300);
    EXPECT_EQ(d.LogFileCount.Value, 10);
    EXPECT_EQ(d.LogFileMegabytes.Value, 50);
    EXPECT_EQ(d.Server.TransferKind.Value, -1);
}
