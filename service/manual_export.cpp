#include "service/manual_export.h"

#include <ostream>
#include <regex>

#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "export/eksporter.h"
#include "log/srv_log.h"
#include "platform/business.h"
#include "platform/database.h"
#include "platform/exceptions.h"
#include "platform/exe_version.h"
#include "service/command_line.h"

namespace {

constexpr int kApplicationNumber = 29;

std::optional<TDateTime> ParseDay(const std::string& text) {
    try {
        const TDateTime day = TdtTools::FromString(text, TdtTools::FormDate);
        if (TdtTools::ToString(day, TdtTools::FormDate) != text) {
            return std::nullopt;
        }
        return day;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::pair<TDateTime, TDateTime>> ParseDayRange(const std::string& text) {
    static const std::regex form(R"((\d{4}-\d{2}-\d{2})\.\.(\d{4}-\d{2}-\d{2}))");
    std::smatch match;
    if (!std::regex_match(text, match, form)) {
        return std::nullopt;
    }
    const auto from = ParseDay(match[1].str());
    const auto to = ParseDay(match[2].str());
    if (!from || !to || *to < *from) {
        return std::nullopt;
    }
    return std::make_pair(*from, *to);
}

int RunManualExportCommand(const std::string& commandLine, const std::string& range,
                           std::ostream& out) {
    const std::string instance = ExtractInstanceName(commandLine);
    if (const auto problem = InstanceNameProblem(instance)) {
        out << *problem << '\n';
        return 2;
    }
    const auto days = ParseDayRange(range);
    if (!days) {
        out << "Błędny zakres dni: \"" << range
            << "\"; oczekiwano -export=RRRR-MM-DD..RRRR-MM-DD (od..do, oba dni włącznie).\n";
        return 2;
    }

    TSrvLog log;
    log.SetConfigMode(true);
    OpenServiceLog(log, instance, true);
    const std::string logPath = log.CurrentPath();

    TSrvConfig config;
    config.SetFileName(ConfigFileName(instance));
    config.SetServiceDefaults();
    if (!config.Read(&log)) {
        out << "Nie skonfigurowano usługi (" << config.FilePath()
            << "), proszę uruchomić \"OstrelService -setup\".\n";
        return 1;
    }

    const std::string connectionText = "Nie udało się połączyć z bazą: " + config.NazwaPolaczenia +
                                       ", użytkownik: " + config.Uzytkownik;
    TTarvaBazaDanych database(kApplicationNumber, TMExeVersion().FileVersion(), 0);
    TTarvaBiblioteki library(kApplicationNumber);
    log.Write(FINEST, "Utworzono obiekt bazodanowy Tarva");
    try {
        database.PolaczBezOkna(config.NazwaPolaczenia, config.Uzytkownik, true,
                               BackOfficePassword(config));
    } catch (...) {
        log.Write(SEVERE, connectionText);
        out << connectionText << ": " << CurrentExceptionText() << '\n';
        return 1;
    }
    if (!database.GetPolaczenieAktywne()) {
        log.Write(SEVERE, connectionText);
        out << connectionText << '\n';
        return 1;
    }
    log.Write(INFO, "Połączono z bazą: " + database.GetOpisPolaczenia());

    bool succeeded = false;
    try {
        TDmTarvaWDWykazy wykazy(nullptr, &library, &database, nullptr);
        log.Write(FINEST, "Utworzono obiekt wykazów");
        wykazy.WczytajKonfiguracje();
        log.Write(FINEST, "Wczytano konfigurację Tarva");
        TEksporter eksporter(
            &wykazy, &config, &log, 0, [] { return false; }, false);
        eksporter.SetPeriod(days->first, days->second);
        succeeded = eksporter.Run();
    } catch (...) {
        log.Write(SEVERE, "Błąd podczas wykonywania eksportu");
        out << "Błąd podczas wykonywania eksportu: " << CurrentExceptionText() << '\n';
        return 1;
    }
    out << "Eksport zakończony";
    if (!succeeded) {
        out << " z błędami";
    }
    out << " (" << TdtTools::ToString(days->first, TdtTools::FormDate) << " - "
        << TdtTools::ToString(days->second, TdtTools::FormDate) << "); dziennik: " << logPath
        << '\n';
    return succeeded ? 0 : 1;
}
