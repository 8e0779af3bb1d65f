#include "service/instance_status.h"

#include <ctime>
#include <ostream>

#include "config/konfig_date.h"
#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "export/eksporter.h"
#include "backoffice/business.h"
#include "database/database.h"
#include "platform/exceptions.h"
#include "platform/exe_version.h"
#include "platform/file_system.h"
#include "service/command_line.h"
#include "service/exit_status.h"
#include "service/pass_state.h"

namespace {

constexpr int kApplicationNumber = 29;

TDateTime LocalTimeOf(std::time_t seconds) {
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return TdtTools::EncodeDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday) +
           TdtTools::EncodeTime(parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// The Konfig date is the end (exclusive) of the last exported period.
bool PrintLastExportedDay(TSrvConfig& config, std::ostream& out) {
    out << "Ostatni wyeksportowany dzień (Konfig): ";
    try {
        TTarvaBazaDanych database(kApplicationNumber, TMExeVersion().FileVersion(), 0);
        TTarvaBiblioteki library(kApplicationNumber);
        database.PolaczBezOkna(config.NazwaPolaczenia, config.Uzytkownik, true,
                               BackOfficePassword(config));
        TDmTarvaWDWykazy wykazy(nullptr, &library, &database, nullptr);
        const TDateTime end = ReadKonfigDate(wykazy, kKonfigGroup, kKonfigName, -1);
        const TDateTime today = TdtTools::Date(database.PobierzCzasSerwera());
        if (TdtTools::WholeDay(end) == 0) {
            out << "brak (nic jeszcze nie wyeksportowano)\n";
        } else {
            out << TdtTools::ToString(TdtTools::Date(end) - 1, TdtTools::FormDate) << '\n';
            if (TdtTools::Date(end) > today) {
                out << "UWAGA! Data ostatniego eksportu jest późniejsza niż dzisiejsza data "
                       "serwera ("
                    << TdtTools::ToString(today, TdtTools::FormDate)
                    << "): zegar był przestawiony do przodu albo jest cofnięty (zob. log "
                       "usługi)\n";
            }
        }
        return true;
    } catch (...) {
        out << "nieznany; nie udało się odczytać z bazy " << config.NazwaPolaczenia
            << ", użytkownik: " << config.Uzytkownik << ": " << CurrentExceptionText() << '\n';
        return false;
    }
}

bool PrintWaitingFiles(TSrvConfig& config, std::ostream& out) {
    std::string directory = config.GetStr("KatalogEksp");
    if (!directory.empty() && directory.back() != '/') {
        directory += '/';
    }
    out << "Pliki czekające na wysłanie (" << directory << "): ";
    try {
        const std::vector<std::string> files = ExportFilesIn(directory, kUploadPattern);
        out << files.size();
        const std::string* oldest = nullptr;
        std::time_t oldestTime = 0;
        for (const std::string& file : files) {
            std::time_t modified = 0;
            if (FileModifiedAt(file, modified) && (oldest == nullptr || modified < oldestTime)) {
                oldest = &file;
                oldestTime = modified;
            }
        }
        if (oldest != nullptr) {
            out << ", najstarszy: " << oldest->substr(directory.size()) << " z "
                << TdtTools::ToRegionalText(LocalTimeOf(oldestTime));
        }
        out << '\n';
        return true;
    } catch (...) {
        out << "nieznane; " << CurrentExceptionText() << '\n';
        return false;
    }
}

// A password that is set and cannot be read stops every login that needs it.
bool PrintPasswordProblems(TSrvConfig& config, std::ostream& out) {
    const std::vector<std::string> problems = StoredPasswordProblems(config);
    for (const std::string& problem : problems) {
        out << "Hasło nieczytelne: " << problem << '\n';
    }
    return problems.empty();
}

void PrintLastPass(const TSrvConfig& config, const std::string& instance, std::ostream& out) {
    out << "Ostatni przebieg usługi: ";
    const std::string path = config.Directory + PassStateFileName(instance);
    if (std::string problem; !CheckRegularFile(path, problem)) {
        out << "nieznany; " << path << ": " << problem << '\n';
        return;
    }
    const auto state = ReadPassState(path);
    if (!state) {
        out << "brak zapisu (usługa nie zakończyła jeszcze żadnego przebiegu)\n";
        return;
    }
    out << TdtTools::ToRegionalText(state->Time) << ", "
        << (state->Succeeded ? "udany" : "nieudany") << ": " << state->Text << '\n';
}

}  // namespace

int RunStatusCommand(const TCommandLineOptions& options, std::ostream& out) {
    const std::string& instance = options.InstanceName;
    if (const auto problem = InstanceNameProblem(instance)) {
        out << *problem << '\n';
        return kExitUsage;
    }
    TSrvConfig config;
    config.SetFileName(ConfigFileName(instance));
    config.SetServiceDefaults();
    out << "Instancja: " << (instance.empty() ? "(bez nazwy)" : instance) << '\n';
    if (!config.Read()) {
        out << "Nie skonfigurowano usługi: " << config.NotReadReason() << ".\n";
        PrintLastPass(config, instance, out);
        return kExitNotConfigured;
    }
    bool complete = PrintLastExportedDay(config, out);
    complete = PrintWaitingFiles(config, out) && complete;
    complete = PrintPasswordProblems(config, out) && complete;
    PrintLastPass(config, instance, out);
    return complete ? kExitAllSent : kExitExportFailed;
}
