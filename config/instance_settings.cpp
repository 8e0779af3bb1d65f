/*
 * Builds a TInstanceSettings from a configuration store. The connection, user and log level come
 * from the store's own fields, and everything else is read by key name. Numbers keep both their
 * text and their GetInt value, and flags go through IsFlagOn. ExportDirectoryOf derives the export
 * path from this same read.
 */
#include "config/instance_settings.h"

#include "config/config_schema.h"
#include "config/srv_config.h"

namespace {

std::string Text(const TSrvConfig& config, std::string_view key) {
    return config.GetStr(std::string(key));
}

// Text and value are read separately, so a stored text that is not a whole number stays visible
// beside its value.
TStoredNumber Number(const TSrvConfig& config, std::string_view key) {
    return {Text(config, key), config.GetInt(std::string(key))};
}

// Gathers the server keys into a TStoredServer; nothing is checked or converted beyond what Text,
// Number and IsFlagOn do.
TStoredServer ReadServer(const TSrvConfig& config) {
    using namespace ConfigKey;
    TStoredServer server;
    server.TransferKind = Number(config, CzySFtp);
    server.Host = Text(config, FtpHost);
    server.User = Text(config, FtpUser);
    server.EncipheredPassword = Text(config, FtpHaslo);
    server.EncipheredKeyPassword = Text(config, sFtpHaslo);
    server.Port = Number(config, FtpPort);
    server.Passive = IsFlagOn(config, FtpTrybPasywny);
    server.TlsRequired = IsFlagOn(config, FtpSzyfrowanieTls);
    server.Folder = Text(config, FtpFolder);
    server.Timeout = Number(config, FtpTimeout);
    return server;
}

}  // namespace

TInstanceSettings ReadInstanceSettings(const TSrvConfig& config) {
    using namespace ConfigKey;
    TInstanceSettings s;
    s.Connection = config.NazwaPolaczenia;
    s.User = config.Uzytkownik;
    s.EncipheredUserPassword = Text(config, HasloUzytkownika);
    s.LogLevel = config.LogLevel;
    s.StartDelayMinutes = Number(config, IleMinutOczekiwaniaPrzedStartem);
    s.PassIntervalSeconds = Number(config, CoIleSekundWymianaDanych);
    s.Server = ReadServer(config);
    s.ExportFolder = Text(config, KatalogEksp);
    s.Pack = IsFlagOn(config, Archiwizacja);
    s.SevenZipFolder = Text(config, Katalog7Zip);
    s.DeleteAfterSend = IsFlagOn(config, UsunPlikiPoEksporcie);
    s.Frequency = Number(config, CzestoscWysylki);
    s.Weekday = Number(config, DzienTygodnia);
    s.MonthDay = Number(config, DzienMiesiaca);
    s.FirstDay = Text(config, WysylajDaneOdDnia);
    s.FirstDayCompact = Text(config, WysylajDaneOdNowegoDnia);
    s.LimitLogFiles = IsFlagOn(config, OgraniczPlikiLogow);
    s.LogFileCount = Number(config, IlePlikowLogu);
    s.LogFileMegabytes = Number(config, RozmiarPlikowLogu);
    return s;
}

std::string ExportDirectoryOf(const TSrvConfig& config) {
    std::string directory = ReadInstanceSettings(config).ExportFolder;
    // Adds '/' only to a non-empty folder that does not already end in one: "exp" gives "exp/",
    // "exp/" stays as it is, and empty stays empty.
    if (!directory.empty() && directory.back() != '/') {
        directory += '/';
    }
    return directory;
}
