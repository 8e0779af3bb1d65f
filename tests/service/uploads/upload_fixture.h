#pragma once
// Service runs against a generated back office and the FTP or SFTP server: the sales
// and the instance configuration that sends them.

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/compact_date.h"
#include "config/password_cipher.h"
#include "platform/date_time.h"
#include "platform/instance_home.h"
#include "support/backoffice_db.h"
#include "support/ftp_server.h"
#include "support/ssh_server.h"
#include "tools/backoffice_generator.h"

namespace ostrel_test {

namespace fs = std::filesystem;

inline TDateTime Today() {
    return TdtTools::Date(TdtTools::Now());
}

// A back office with `days` days of sales ending yesterday.
inline TGeneratorOptions SalesUpToYesterday(int days, int receiptsPerDay) {
    TGeneratorOptions options;
    options.startDate = TdtTools::ToString(Today() - days, TdtTools::FormDate);
    options.days = days;
    options.receiptsPerDay = receiptsPerDay;
    options.itemsPerReceipt = 3;
    options.documentsPerDay = 1;
    options.goods = 50;
    return options;
}

inline void SetLastExport(TBackOfficeDb& db, TDateTime value) {
    db.Exec(
        "delete from Konfig where ParGrupa = 'BrovikKonfig' and ParNazwa = 'Eksport';"
        "insert into Konfig (ParGrupa, ParNazwa, ParWartosc) values ('BrovikKonfig', "
        "'Eksport', '" +
        DateToCompactText(value, false) + "')");
}

inline std::string LastExport(TBackOfficeDb& db) {
    return db.Value(
        "select coalesce((select ParWartosc from Konfig where ParGrupa = 'BrovikKonfig' and "
        "ParNazwa = 'Eksport'), '')");
}

// The keys of an instance in `folder` exporting daily from the data source, without the
// server's.
inline std::vector<std::pair<std::string, std::string>> ExportConfig(const std::string& folder,
                                                                     const std::string& dsn,
                                                                     const std::string& interval) {
    fs::create_directories(folder + "/eksport");
    return {{"NazwaPolaczenia", dsn},
            {"Uzytkownik", "test"},
            {"IleMinutOczekiwaniaPrzedStartem", "0"},
            {"CoIleSekundWymianaDanych", interval},
            {"KatalogEksp", folder + "/eksport/"},
            {"Archiwizacja", "0"},
            {"CzestoscWysylki", "0"},
            {"FtpFolder", "./"},
            {"FtpTimeout", "10000"}};
}

// The configuration of an instance exporting daily to the FTP server; the password is
// enciphered with the key beside the executable in `folder`.
inline std::vector<std::pair<std::string, std::string>> FtpConfig(const std::string& folder,
                                                                  const std::string& dsn,
                                                                  const TTestFtpServer& ftp,
                                                                  const std::string& interval) {
    const std::string previous = InstanceHome();
    SetInstanceHome(folder);
    const std::string password =
        EncryptPassword(ftp.Password(), kPasswordKeyText1, kPasswordKeyText2);
    SetInstanceHome(previous);
    auto config = ExportConfig(folder, dsn, interval);
    config.insert(config.end(), {{"CzySFtp", "0"},
                                 {"FtpHost", ftp.Host()},
                                 {"FtpPort", std::to_string(ftp.Port())},
                                 {"FtpUser", ftp.User()},
                                 {"FtpHaslo", password},
                                 {"FtpTrybPasywny", "1"}});
    return config;
}

// The same to the SFTP server with the key login: a new key without a passphrase in
// Keys/Private.ssl of `folder`, authorised on the server.
inline std::vector<std::pair<std::string, std::string>> SftpConfig(const std::string& folder,
                                                                   const std::string& dsn,
                                                                   TTestSshServer& sftp,
                                                                   const std::string& interval) {
    fs::create_directories(folder + "/Keys");
    MakeSshKeyPair(folder + "/Keys/Private.ssl", "", TSshKeyFormat::OpenSsh);
    sftp.AuthorizeKey(folder + "/Keys/Private.ssl.pub");
    auto config = ExportConfig(folder, dsn, interval);
    config.insert(config.end(), {{"CzySFtp", "1"},
                                 {"FtpHost", sftp.Host()},
                                 {"FtpPort", std::to_string(sftp.Port())},
                                 {"FtpUser", sftp.User()}});
    return config;
}

// The data lines of an export file (its header left out); empty when it is not a
// complete file: header first, every line with 20 columns and ended by CR LF.
inline std::optional<std::vector<std::string>> CompleteDataLines(const std::string& text) {
    if (text.empty() || !text.ends_with("\r\n")) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    if (lines.empty() || lines.front().rfind("CashRegisterID\t", 0) != 0) {
        return std::nullopt;
    }
    lines.erase(lines.begin());
    for (const std::string& line : lines) {
        if (std::count(line.begin(), line.end(), '\t') != 19) {
            return std::nullopt;
        }
    }
    return lines;
}

// The day of a data line: the date of its OperationDate column.
inline std::string DayOf(const std::string& line) {
    const size_t tab = line.find('\t');
    return line.substr(tab + 1, 10);
}

// The data lines of the `days` days up to yesterday exported by hand in one period, by an
// instance of its own with its own FTP server: what any run over that range must deliver.
std::multiset<std::string> ReferenceExportLines(const TBackOfficeDb& db, int days,
                                                const std::map<std::string, std::string>& env);

}  // namespace ostrel_test
