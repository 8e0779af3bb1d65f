/*
 * Runs one export of an explicit day range outside the service loop. It checks the instance name,
 * claims the instance, reads its configuration, connects a back-office session and runs one
 * exporter over the period. Each step that fails writes its reason to err and returns its own exit
 * status. Once the connection stands, failure reasons reach the user as the log's SEVERE lines
 * mirrored to stderr. ParseDayRange parses the range text, and ParseDay checks each of its two
 * days.
 */
#include "service/manual_export.h"

#include <ostream>
#include <regex>

#include "backoffice/business.h"
#include "config/instance_claim.h"
#include "config/srv_config.h"
#include "database/database.h"
#include "exchange/back_office_session.h"
#include "export/eksporter.h"
#include "log/srv_log.h"
#include "platform/exceptions.h"
#include "service/command_line.h"
#include "service/exit_status.h"

namespace {

// A day is accepted only when formatting the parsed value gives back exactly the same text. Any
// spelling that FromString accepts but would print differently is therefore refused. A parse that
// throws also yields nothing.
std::optional<TDateTime> ParseDay(const std::string& text) {
    try {
        const TDateTime day = TdtTools::FromString(text, TdtTools::FormDate);
        if (TdtTools::ToString(day, TdtTools::FormDate) != text) {
            return std::nullopt;
        }
        return day;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::pair<TDateTime, TDateTime>> ParseDayRange(const std::string& text) {
    // The whole text must be two YYYY-MM-DD groups joined by two dots, such as
    // 2024-01-01..2024-01-31. Because regex_match is used, leading or trailing text makes it fail.
    static const std::regex form(R"((\d{4}-\d{2}-\d{2})\.\.(\d{4}-\d{2}-\d{2}))");
    std::smatch match;
    if (!std::regex_match(text, match, form)) {
        return std::nullopt;
    }
    const auto from = ParseDay(match[1].str());
    const auto to = ParseDay(match[2].str());
    // A reversed range is refused. A range whose two days are equal is accepted and covers one
    // day.
    if (!from || !to || *to < *from) {
        return std::nullopt;
    }
    return std::make_pair(*from, *to);
}

int RunManualExportCommand(const TCommandLineOptions& options, std::ostream& out,
                           std::ostream& err) {
    const std::string& instance = options.InstanceName;
    // The name is checked before any log or lock is opened, so a bad name returns the usage status
    // with nothing to undo.
    if (const auto problem = InstanceNameProblem(instance)) {
        err << *problem << '\n';
        return kExitUsage;
    }
    const auto days = std::make_pair(options.ExportFrom, options.ExportTo);

    TSrvLog log;
    log.SetConfigMode(true);
    OpenServiceLog(log, instance);
    // The path is taken now so that every outcome message below can point the user to the log.
    const std::string logPath = log.CurrentPath();

    // The claim object stays in scope until the function returns. Busy separates an instance held
    // by another process, which gives its own exit status, from other claim failures.
    const TInstanceClaim claim = ClaimInstance(instance);
    if (!claim.Lock) {
        log.Write(SEVERE, claim.Problem);
        err << claim.Problem << '\n';
        return claim.Busy ? kExitInstanceBusy : kExitExportFailed;
    }

    TSrvConfig config;
    config.SetFileName(ConfigFileName(instance));
    config.SetServiceDefaults();
    // When Read fails, the hint to run -setup is added only when the configuration gives no
    // refusal text.
    if (!config.Read(&log)) {
        err << "Nie skonfigurowano usługi: " << config.NotReadReason();
        if (config.Refusal().empty()) {
            err << ", proszę uruchomić \"OstrelService -setup -n=" << instance << "\"";
        }
        err << ".\n";
        return kExitNotConfigured;
    }

    const std::string connectionText =
        "Nie udało się połączyć z bazą: " + BackOfficeSessionText(config);
    const std::unique_ptr<TTarvaBazaDanych> session = NewBackOfficeDatabase();
    TTarvaBazaDanych& database = *session;
    TTarvaBiblioteki library(kBackOfficeApplication);
    log.Write(FINEST, "Utworzono obiekt bazodanowy Tarva");
    try {
        // A connection can fail in two ways: ConnectBackOffice throws, or it returns with the
        // connection still inactive. Both cases end with the export-failed status.
        ConnectBackOffice(database, config);
    } catch (...) {
        log.Write(SEVERE, connectionText + ": " + CurrentExceptionLine());
        err << connectionText << ": " << CurrentExceptionText() << '\n';
        return kExitExportFailed;
    }
    if (!database.GetPolaczenieAktywne()) {
        log.Write(SEVERE, connectionText);
        err << connectionText << '\n';
        return kExitExportFailed;
    }
    log.Write(INFO, "Połączono z bazą: " + database.GetOpisPolaczenia());

    // From here on the reasons of failures are the log's SEVERE lines.
    log.SetStderrErrors(true);
    TPassOutcome outcome;
    try {
        TDmTarvaWDWykazy wykazy(nullptr, &library, &database, nullptr);
        log.Write(FINEST, "Utworzono obiekt wykazów");
        wykazy.WczytajKonfiguracje();
        log.Write(FINEST, "Wczytano konfigurację Tarva");
        // The stop callback always returns false, so nothing can cut the manual run short. The
        // exporter covers only the explicit period set on the next line.
        TEksporter eksporter(
            &wykazy, &config, &log, 0, [] { return false; }, false);
        eksporter.SetPeriod(days.first, days.second);
        eksporter.Run();
        outcome = eksporter.Outcome();
    } catch (...) {
        // Only the log is written here, because the stderr mirroring switched on above already
        // carries this SEVERE line to the user.
        log.Write(SEVERE, "Błąd podczas wykonywania eksportu: " + CurrentExceptionLine());
        return kExitExportFailed;
    }
    const std::string range = TdtTools::ToString(days.first, TdtTools::FormDate) + " - " +
                              TdtTools::ToString(days.second, TdtTools::FormDate);
    if (!outcome.Exported) {
        err << "Eksport zakończony z błędami (" << range << "); dziennik: " << logPath << '\n';
        return kExitExportFailed;
    }
    // A negative FilesWaiting means the count is unknown and is reported in words. A positive
    // value is printed as the number of files still waiting.
    if (outcome.FilesWaiting != 0) {
        err << "Eksport zakończony (" << range << "), ale nie wszystkie pliki wysłano: "
            << (outcome.FilesWaiting > 0 ? std::to_string(outcome.FilesWaiting)
                                         : std::string("nieznana liczba"))
            << " czeka na wysyłkę; dziennik: " << logPath << '\n';
        return kExitFilesNotSent;
    }
    out << "Eksport zakończony (" << range << "); dziennik: " << logPath << '\n';
    return kExitAllSent;
}
