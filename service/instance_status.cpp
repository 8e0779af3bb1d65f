#include "service/instance_status.h"

#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <utility>

#include "backoffice/business.h"
#include "backoffice/konfig_date.h"
#include "config/instance_settings.h"
#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "database/database.h"
#include "exchange/back_office_session.h"
#include "export/eksporter.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "service/command_line.h"
#include "service/exit_status.h"
#include "service/pass_state.h"

namespace {

TDateTime LocalTimeOf(std::time_t seconds) {
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return TdtTools::EncodeDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday) +
           TdtTools::EncodeTime(parts.tm_hour, parts.tm_min, parts.tm_sec);
}

enum class TBackOfficeRead { Read, Failed, NoAnswer };

// The rest of the Konfig line, read with the short limits.
std::pair<TBackOfficeRead, std::string> ReadLastExportedDay(TSrvConfig& config) {
    try {
        const TDatabaseLimits limits = StatusDatabaseLimits();
        const std::unique_ptr<TTarvaBazaDanych> session = NewBackOfficeDatabase(&limits);
        TTarvaBazaDanych& database = *session;
        TTarvaBiblioteki library(kBackOfficeApplication);
        ConnectBackOffice(database, config);
        TDmTarvaWDWykazy wykazy(nullptr, &library, &database, nullptr);
        const TDateTime end = ReadKonfigDate(wykazy, kKonfigGroup, kKonfigName, -1);
        const TDateTime today = TdtTools::Date(database.PobierzCzasSerwera());
        if (TdtTools::WholeDay(end) == 0) {
            return {TBackOfficeRead::Read, "brak (nic jeszcze nie wyeksportowano)\n"};
        }
        std::string text = TdtTools::ToString(TdtTools::Date(end) - 1, TdtTools::FormDate) + "\n";
        if (TdtTools::Date(end) > today) {
            text +=
                "UWAGA! Data ostatniego eksportu jest późniejsza niż dzisiejsza data serwera (" +
                TdtTools::ToString(today, TdtTools::FormDate) +
                "): zegar był przestawiony do przodu albo jest cofnięty (zob. log usługi)\n";
        }
        return {TBackOfficeRead::Read, text};
    } catch (const EDatabaseWait&) {
        return {TBackOfficeRead::NoAnswer,
                "nieznany\nBaza danych nie odpowiedziała; poniżej to, co wiadomo bez niej: " +
                    CurrentExceptionLine() + "\n"};
    } catch (...) {
        return {TBackOfficeRead::Failed,
                "nieznany; nie udało się odczytać z bazy " + config.NazwaPolaczenia +
                    ", użytkownik: " + config.Uzytkownik + ": " + CurrentExceptionText() + "\n"};
    }
}

// The Konfig date is the end (exclusive) of the last exported period. The back office is
// read on a thread of its own and given the short limits, and the whole read at most the
// login limit of them: a driver that keeps to no limit (the SQLite driver waits for a
// lock what its data source says) delays the rest of the status by that much only, and
// is left behind (the process then ends without waiting for it).
TBackOfficeRead PrintLastExportedDay(const TSrvConfig& config, std::ostream& out) {
    out << "Ostatni wyeksportowany dzień (Konfig): ";
    struct TAnswer {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<std::pair<TBackOfficeRead, std::string>> value;
    };
    auto answer = std::make_shared<TAnswer>();
    std::thread([answer, copy = config]() mutable {
        auto value = ReadLastExportedDay(copy);
        std::lock_guard lock(answer->mutex);
        answer->value = std::move(value);
        answer->done.notify_all();
    }).detach();
    const std::chrono::seconds limit = StatusDatabaseLimits().Login;
    std::unique_lock lock(answer->mutex);
    if (!answer->done.wait_for(lock, limit, [&] { return answer->value.has_value(); })) {
        const std::string awaited = DatabaseWaitText();
        out << "nieznany\nBaza danych nie odpowiedziała w ciągu " << limit.count() << " s ("
            << (awaited.empty()
                    ? "połączenie: " + config.NazwaPolaczenia + ", użytkownik: " + config.Uzytkownik
                    : "czekano na: " + awaited)
            << "); poniżej to, co wiadomo bez niej.\n";
        return TBackOfficeRead::NoAnswer;
    }
    out << answer->value->second;
    return answer->value->first;
}

bool PrintWaitingFiles(TSrvConfig& config, std::ostream& out) {
    std::string directory = ReadInstanceSettings(config).ExportFolder;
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
    const TBackOfficeRead backOffice = PrintLastExportedDay(config, out);
    bool homeRead = PrintWaitingFiles(config, out);
    homeRead = PrintPasswordProblems(config, out) && homeRead;
    PrintLastPass(config, instance, out);
    if (!homeRead || backOffice == TBackOfficeRead::Failed) {
        return kExitExportFailed;
    }
    return backOffice == TBackOfficeRead::NoAnswer ? kExitBackOfficeSilent : kExitAllSent;
}
