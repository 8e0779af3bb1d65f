/*
 * Gathers an instance's status once into TStatusFacts and renders it three ways: readable text,
 * one JSON line, or one monitoring-plugin line judged against thresholds. GatherFacts probes the
 * instance lock and reads the configuration and the last pass record. Only for a configured
 * instance does it go on to ask the back office, on a detached thread bounded by the login limit,
 * list the waiting upload files, check the stored passwords, compute the next schedule period and
 * derive the lag. The printers and Judge only read these facts, and StatusExitOf and Judge derive
 * exit statuses from them. backOfficeLeftRunning records an abandoned back-office read so the
 * caller knows not to wait for it.
 */
#include "service/instance_status.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "backoffice/business.h"
#include "backoffice/konfig_date.h"
#include "config/instance_claim.h"
#include "config/instance_settings.h"
#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "database/database.h"
#include "exchange/back_office_session.h"
#include "export/eksporter.h"
#include "platform/exceptions.h"
#include "platform/exe_version.h"
#include "platform/file_system.h"
#include "platform/instance_home.h"
#include "platform/instance_lock.h"
#include "platform/utf8_path.h"
#include "service/command_line.h"
#include "service/exit_status.h"
#include "service/pass_state.h"

namespace {

// Grows by one whenever fields are added; fields are never renamed or removed.
constexpr int kStatusFormat = 1;

// Set only when a back-office read outlives its limit and never reset; BackOfficeReadLeftRunning
// reports it.
std::atomic<bool> backOfficeLeftRunning{false};

// Splits epoch seconds with localtime_r and encodes date plus time of day as a local TDateTime;
// tm_year counts from 1900 and tm_mon from 0, hence the offsets.
TDateTime LocalTimeOf(std::time_t seconds) {
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return TdtTools::EncodeDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday) +
           TdtTools::EncodeTime(parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// Read means the Konfig date was obtained, NoAnswer that the wait ran out, either inside the
// driver (EDatabaseWait) or at the thread's limit, and Failed any other error.
enum class TBackOfficeRead { Read, Failed, NoAnswer };

// What the back office told: the text -status shows after "Ostatni wyeksportowany
// dzień (Konfig): " and the values behind it.
struct TBackOfficeFacts {
    // Stays Failed when the back office is never asked, as for an unconfigured instance.
    TBackOfficeRead Read = TBackOfficeRead::Failed;
    std::string Text;
    // Why it could not be read; empty when read.
    std::string Problem;
    // The end (exclusive) of the last exported period; 0 when nothing was exported.
    TDateTime ExportedUntil = 0;
};

// Files with an upload name in the export folder.
struct TWaitingFacts {
    bool Read = false;
    std::string Directory;
    std::string Problem;
    std::size_t Count = 0;
    std::uintmax_t Bytes = 0;
    // The oldest by modification time; empty name when there is none.
    std::string OldestName;
    std::time_t OldestTime = 0;
    // Its period (first day, end exclusive) when the service recorded it; 0 otherwise.
    TDateTime OldestFrom = 0;
    TDateTime OldestEnd = 0;
};

// The first period still to export by the schedule, from the last export date.
struct TNextPeriod {
    TDateTime From = 0;
    TDateTime End = 0;
    bool Complete = false;
};

// Everything -status, -status=json and -check tell of an instance.
struct TStatusFacts {
    std::string Instance;
    bool Configured = false;
    std::string NotConfiguredReason;
    // The configuration file is there but was refused (a link, a FIFO, unreadable).
    bool ConfigurationRefused = false;
    TLockHolder Service;
    TBackOfficeFacts BackOffice;
    std::optional<TNextPeriod> Next;
    TWaitingFacts Waiting;
    std::vector<std::string> PasswordProblems;
    // The last pass as recorded; PassProblem when the record cannot be read at all.
    std::optional<TPassState> LastPass;
    std::string PassProblem;
    TDateTime Now = 0;
    std::time_t NowSeconds = 0;
    // Hours since the first complete period that is not on the server ended; none when
    // the back office was not read or nothing was exported yet.
    std::optional<double> LagHours;
};

// The rest of the Konfig line, read with the short limits.
TBackOfficeFacts ReadLastExportedDay(TSrvConfig& config) {
    TBackOfficeFacts facts;
    try {
        const TDatabaseLimits limits = StatusDatabaseLimits();
        const std::unique_ptr<TTarvaBazaDanych> session = NewBackOfficeDatabase(&limits);
        TTarvaBazaDanych& database = *session;
        TTarvaBiblioteki library(kBackOfficeApplication);
        ConnectBackOffice(database, config);
        TDmTarvaWDWykazy wykazy(nullptr, &library, &database, nullptr);
        const TDateTime end = ReadKonfigDate(wykazy, kKonfigGroup, kKonfigName, -1);
        const TDateTime today = TdtTools::Date(database.PobierzCzasSerwera());
        facts.Read = TBackOfficeRead::Read;
        // A whole-day part of zero means nothing exported yet: ExportedUntil stays 0, which
        // NextPeriod, LagHours, Judge and the JSON all read as nothing exported.
        if (TdtTools::WholeDay(end) == 0) {
            facts.Text = "brak (nic jeszcze nie wyeksportowano)\n";
            return facts;
        }
        facts.ExportedUntil = TdtTools::Date(end);
        // The end is exclusive, so the day shown is the one before it; an end of 10 March shows 9
        // March.
        facts.Text = TdtTools::ToString(TdtTools::Date(end) - 1, TdtTools::FormDate) + "\n";
        // An end later than the server's today gets a warning line, but the read still counts as
        // Read.
        if (TdtTools::Date(end) > today) {
            facts.Text +=
                "UWAGA! Data ostatniego eksportu jest późniejsza niż dzisiejsza data serwera (" +
                TdtTools::ToString(today, TdtTools::FormDate) +
                "): zegar był przestawiony do przodu albo jest cofnięty (zob. log usługi)\n";
        }
        return facts;
    } catch (const EDatabaseWait&) {
        facts.Read = TBackOfficeRead::NoAnswer;
        facts.Problem = CurrentExceptionLine();
        facts.Text = "nieznany\nBaza danych nie odpowiedziała; poniżej to, co wiadomo bez niej: " +
                     facts.Problem + "\n";
    } catch (...) {
        facts.Read = TBackOfficeRead::Failed;
        facts.Problem = "nie udało się odczytać z bazy " + config.NazwaPolaczenia +
                        ", użytkownik: " + config.Uzytkownik + ": " + CurrentExceptionText();
        facts.Text = "nieznany; " + facts.Problem + "\n";
    }
    return facts;
}

// The Konfig date is the end (exclusive) of the last exported period. The back office is
// read on a thread of its own and given the short limits, and the whole read at most the
// login limit of them: a driver that keeps to no limit (the SQLite driver waits for a
// lock what its data source says) delays the rest of the status by that much only, and
// is left behind (the process then ends without waiting for it).
TBackOfficeFacts LastExportedDay(const TSrvConfig& config) {
    // Owned jointly by this call and the reader thread, so the reader can still store its answer
    // after this function has returned.
    struct TAnswer {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<TBackOfficeFacts> value;
    };
    auto answer = std::make_shared<TAnswer>();
    // The lambda holds its own copy of the configuration because the thread may outlive the
    // caller's; the lambda is mutable because ReadLastExportedDay takes a non-const reference.
    std::thread([answer, copy = config]() mutable {
        auto value = ReadLastExportedDay(copy);
        std::lock_guard lock(answer->mutex);
        answer->value = std::move(value);
        answer->done.notify_all();
    }).detach();
    const std::chrono::seconds limit = StatusDatabaseLimits().Login;
    std::unique_lock lock(answer->mutex);
    // The predicate covers spurious wakeups and an answer stored before the wait began; a false
    // result means the limit passed without an answer.
    if (!answer->done.wait_for(lock, limit, [&] { return answer->value.has_value(); })) {
        backOfficeLeftRunning = true;
        // The message names what the driver says it was waiting for, and falls back to the
        // connection and user when that text is empty.
        const std::string awaited = DatabaseWaitText();
        TBackOfficeFacts facts;
        facts.Read = TBackOfficeRead::NoAnswer;
        facts.Problem =
            "Baza danych nie odpowiedziała w ciągu " + std::to_string(limit.count()) + " s (" +
            (awaited.empty()
                 ? "połączenie: " + config.NazwaPolaczenia + ", użytkownik: " + config.Uzytkownik
                 : "czekano na: " + awaited) +
            ")";
        facts.Text = "nieznany\n" + facts.Problem + "; poniżej to, co wiadomo bez niej.\n";
        return facts;
    }
    // Read under the lock, after the thread has stored the value and notified.
    return *answer->value;
}

// Counts and sizes the upload-named files and picks the oldest by modification time. A file whose
// size cannot be read adds 0 bytes, and one whose time cannot be read is counted but never chosen
// as oldest. An exception from listing leaves Read false, with the exception text as Problem.
TWaitingFacts WaitingFiles(TSrvConfig& config, const std::optional<TPassState>& pass) {
    TWaitingFacts facts;
    facts.Directory = ExportDirectoryOf(config);
    try {
        const std::vector<std::string> files = ExportFilesIn(facts.Directory, kUploadPattern);
        facts.Count = files.size();
        const std::string* oldest = nullptr;
        for (const std::string& file : files) {
            std::error_code error;
            const auto size = std::filesystem::file_size(Utf8Path(file), error);
            facts.Bytes += error ? 0 : size;
            std::time_t modified = 0;
            if (FileModifiedAt(file, modified) &&
                (oldest == nullptr || modified < facts.OldestTime)) {
                // The pointer into files stays valid because the vector is not changed during the
                // loop.
                oldest = &file;
                facts.OldestTime = modified;
            }
        }
        if (oldest != nullptr) {
            // Cutting the directory's length off the listed path leaves the name that
            // ParseExportFileName reads and the outputs show.
            facts.OldestName = oldest->substr(facts.Directory.size());
            const auto name = ParseExportFileName(facts.OldestName);
            // The period is known only when the name parses and the last pass record holds its
            // stamp; otherwise OldestFrom and OldestEnd stay 0.
            if (name && pass) {
                if (const auto found = pass->Periods.find(name->Stamp);
                    found != pass->Periods.end()) {
                    facts.OldestFrom = found->second.first;
                    facts.OldestEnd = found->second.second;
                }
            }
        }
        facts.Read = true;
    } catch (...) {
        facts.Problem = CurrentExceptionText();
    }
    return facts;
}

// Asks the schedule for the periods in the 400 days after the export end and takes the first.
// There is none when nothing was exported or the window yields no period. Complete means its
// exclusive end is not after now.
std::optional<TNextPeriod> NextPeriod(TSrvConfig& config, TDateTime exportedUntil, TDateTime now) {
    if (exportedUntil == 0) {
        return std::nullopt;
    }
    const TInstanceSettings settings = ReadInstanceSettings(config);
    const auto periods =
        SchedulePeriods(exportedUntil, exportedUntil + 400, settings.Frequency.Value,
                        settings.Weekday.Value, settings.MonthDay.Value);
    if (periods.empty()) {
        return std::nullopt;
    }
    return TNextPeriod{periods.front().first, periods.front().second,
                       periods.front().second <= now};
}

// The server lacks the complete periods from the first one still to export, and those of
// the waiting files (by their recorded period, else since the file was written).
std::optional<double> LagHours(const TStatusFacts& facts) {
    // The lag is unknown without a successful read or with nothing exported, so JSON shows null
    // and -check prints "nieznane".
    if (facts.BackOffice.Read != TBackOfficeRead::Read || facts.BackOffice.ExportedUntil == 0) {
        return std::nullopt;
    }
    // since becomes the earliest moment the server has been missing data: the end of a complete
    // next period, or the oldest waiting file's recorded period end (its write time when none was
    // recorded), whichever is earlier.
    std::optional<TDateTime> since;
    if (facts.Next && facts.Next->Complete) {
        since = facts.Next->End;
    }
    if (facts.Waiting.Read && !facts.Waiting.OldestName.empty()) {
        const TDateTime end = facts.Waiting.OldestEnd > 0 ? facts.Waiting.OldestEnd
                                                          : LocalTimeOf(facts.Waiting.OldestTime);
        since = since ? std::min(*since, end) : end;
    }
    // With nothing missing, or with a moment not yet reached, the lag is zero.
    if (!since || *since >= facts.Now) {
        return 0.0;
    }
    // TDateTime counts days, so times 24 gives hours, rounded to one decimal: 1.26 days is 30.24
    // h, kept as 30.2.
    return std::round((facts.Now - *since) * 24 * 10) / 10;
}

std::optional<TPassState> LastPassOf(const TSrvConfig& config, const std::string& instance,
                                     std::string& problem) {
    const std::string path = config.Directory + PassStateFileName(instance);
    // The record is read only after CheckRegularFile accepts the path; otherwise problem holds the
    // path and the reason, and no record is returned.
    if (std::string why; !CheckRegularFile(path, why)) {
        problem = path + ": " + why;
        return std::nullopt;
    }
    return ReadPassState(path);
}

// Returns nothing when the instance name cannot be used (its problem in `problem`).
std::optional<TStatusFacts> GatherFacts(const std::string& instance, std::string& problem) {
    if (const auto unusable = InstanceNameProblem(instance)) {
        problem = *unusable;
        return std::nullopt;
    }
    TStatusFacts facts;
    facts.Instance = instance;
    // Now is taken once, so every age and lag in the output is measured from the same moment.
    facts.NowSeconds = std::time(nullptr);
    facts.Now = LocalTimeOf(facts.NowSeconds);
    // Whether the service runs, its pid and since when come from the instance lock's holder.
    facts.Service = ProbeInstanceLock(InstanceLockPath(instance));
    TSrvConfig config;
    config.SetFileName(ConfigFileName(instance));
    config.SetServiceDefaults();
    facts.Configured = config.Read();
    // The pass record is read before the configured check, so an unconfigured instance still shows
    // its last pass.
    facts.LastPass = LastPassOf(config, instance, facts.PassProblem);
    if (!facts.Configured) {
        facts.NotConfiguredReason = config.NotReadReason();
        // Refused means the file is there but was rejected, unlike a missing file; Judge makes the
        // first CRITICAL and the second UNKNOWN.
        facts.ConfigurationRefused = !config.Refusal().empty();
        return facts;
    }
    facts.BackOffice = LastExportedDay(config);
    facts.Waiting = WaitingFiles(config, facts.LastPass);
    facts.PasswordProblems = StoredPasswordProblems(config);
    // The next period needs a successfully read export end.
    if (facts.BackOffice.Read == TBackOfficeRead::Read) {
        facts.Next = NextPeriod(config, facts.BackOffice.ExportedUntil, facts.Now);
    }
    facts.LagHours = LagHours(facts);
    return facts;
}

// The order of the checks decides precedence: not configured, then any hard failure (folder,
// passwords, back office), and only then a silent back office. A silent back office together with
// an unreadable folder therefore gives kExitExportFailed.
int StatusExitOf(const TStatusFacts& facts) {
    if (!facts.Configured) {
        return kExitNotConfigured;
    }
    if (!facts.Waiting.Read || !facts.PasswordProblems.empty() ||
        facts.BackOffice.Read == TBackOfficeRead::Failed) {
        return kExitExportFailed;
    }
    return facts.BackOffice.Read == TBackOfficeRead::NoAnswer ? kExitBackOfficeSilent
                                                              : kExitAllSent;
}

std::string DayText(TDateTime day) {
    return TdtTools::ToString(day, TdtTools::FormDate);
}

std::string HoursText(double hours) {
    std::ostringstream text;
    text << hours;
    std::string shown = text.str();
    for (char& c : shown) {
        c = c == '.' ? ',' : c;
    }
    return shown;
}

// The lines of the status for people, the older ones first as they always were.
void PrintText(const TStatusFacts& facts, std::ostream& out) {
    out << "Instancja: " << (facts.Instance.empty() ? "(bez nazwy)" : facts.Instance) << '\n';
    // An unconfigured instance prints the pass and service lines only, then returns before the
    // later lines, which all need a configuration.
    if (!facts.Configured) {
        out << "Nie skonfigurowano usługi: " << facts.NotConfiguredReason << ".\n";
    } else {
        out << "Ostatni wyeksportowany dzień (Konfig): " << facts.BackOffice.Text;
        const TWaitingFacts& waiting = facts.Waiting;
        out << "Pliki czekające na wysłanie (" << waiting.Directory << "): ";
        if (!waiting.Read) {
            out << "nieznane; " << waiting.Problem << '\n';
        } else {
            out << waiting.Count;
            if (!waiting.OldestName.empty()) {
                out << ", najstarszy: " << waiting.OldestName << " z "
                    << TdtTools::ToRegionalText(LocalTimeOf(waiting.OldestTime));
            }
            out << '\n';
        }
        for (const std::string& problem : facts.PasswordProblems) {
            out << "Hasło nieczytelne: " << problem << '\n';
        }
    }
    out << "Ostatni przebieg usługi: ";
    if (!facts.PassProblem.empty()) {
        out << "nieznany; " << facts.PassProblem << '\n';
    } else if (!facts.LastPass) {
        out << "brak zapisu (usługa nie zakończyła jeszcze żadnego przebiegu)\n";
    } else {
        out << TdtTools::ToRegionalText(facts.LastPass->Time) << ", "
            << (facts.LastPass->Succeeded ? "udany" : "nieudany") << ": " << facts.LastPass->Text
            << '\n';
    }

    out << "Usługa: ";
    // Pid and start time are shown only when they are positive.
    if (facts.Service.Held) {
        out << "pracuje"
            << (facts.Service.Pid > 0 ? " (proces " + std::to_string(facts.Service.Pid) + ")" : "")
            << (facts.Service.Since > 0 ? " od " + IsoLocalTime(facts.Service.Since) : "") << '\n';
    } else {
        out << "nie pracuje (blokada instancji wolna)\n";
    }
    // The detailed pass line needs a record with a start time.
    if (facts.LastPass && !facts.LastPass->Started.empty()) {
        const TPassState& pass = *facts.LastPass;
        out << "Ostatni przebieg: od " << pass.Started << " do " << pass.Ended
            << ", kod wyjścia (jak -once): " << pass.ExitStatus
            << ", wysłane pliki: " << pass.FilesSent
            << ", pominięte pozycje: numer kasy ponad 99: " << pass.SkippedRegisterOver99
            << ", zerowa ilość: " << pass.SkippedZeroQuantity << '\n';
        if (!pass.FirstSevere.empty()) {
            out << "Pierwszy błąd (SEVERE) ostatniego przebiegu: " << pass.FirstSevere << '\n';
        }
    }
    if (!facts.Configured) {
        return;
    }
    if (facts.Next) {
        // The end is exclusive, so the last day shown is End - 1.
        out << "Pierwszy okres do eksportu: " << DayText(facts.Next->From) << " – "
            << DayText(facts.Next->End - 1)
            << (facts.Next->Complete ? " (pełny)" : " (jeszcze trwa)") << '\n';
    }
    if (facts.Waiting.Read && facts.Waiting.Count > 0) {
        // The oldest file's age is in seconds from the shared now; its period is added only when
        // one was recorded.
        out << "Czekające pliki: " << facts.Waiting.Bytes << " bajtów; najstarszy czeka "
            << facts.NowSeconds - facts.Waiting.OldestTime << " s"
            << (facts.Waiting.OldestEnd > 0 ? ", okres " + DayText(facts.Waiting.OldestFrom) +
                                                  " – " + DayText(facts.Waiting.OldestEnd - 1)
                                            : std::string())
            << '\n';
    }
    if (facts.LagHours) {
        out << "Opóźnienie serwera: " << HoursText(*facts.LagHours) << " h\n";
    }
}

// Empty text, a zero day and a negative count all become JSON null.
nlohmann::json TextOrNull(const std::string& text) {
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

nlohmann::json DayOrNull(TDateTime day) {
    return day > 0 ? nlohmann::json(DayText(day)) : nlohmann::json(nullptr);
}

nlohmann::json CountOrNull(int count) {
    return count >= 0 ? nlohmann::json(count) : nlohmann::json(nullptr);
}

nlohmann::json LastPassJson(const TStatusFacts& facts) {
    if (!facts.LastPass) {
        return nullptr;
    }
    const TPassState& pass = *facts.LastPass;
    // Pass counts go through CountOrNull, so a negative count appears as null.
    return {{"start", TextOrNull(pass.Started)},
            {"end", TextOrNull(pass.Ended)},
            {"succeeded", pass.Succeeded},
            {"outcome", pass.Text},
            {"exit_status", CountOrNull(pass.ExitStatus)},
            {"first_severe", TextOrNull(pass.FirstSevere)},
            {"files_sent", CountOrNull(pass.FilesSent)},
            {"skipped",
             {{"register_over_99", CountOrNull(pass.SkippedRegisterOver99)},
              {"zero_quantity", CountOrNull(pass.SkippedZeroQuantity)}}},
            {"lasting_failure", TextOrNull(pass.LastingFailure)}};
}

nlohmann::json BackOfficeJson(const TStatusFacts& facts) {
    const TBackOfficeFacts& office = facts.BackOffice;
    nlohmann::json json{{"answered", office.Read != TBackOfficeRead::NoAnswer},
                        {"read", office.Read == TBackOfficeRead::Read},
                        {"error", TextOrNull(office.Problem)},
                        {"last_exported_end", DayOrNull(office.ExportedUntil)},
                        {"next_period", nullptr}};
    if (facts.Next) {
        // Unlike the text line, the JSON end is the exclusive end date itself, like
        // last_exported_end.
        json["next_period"] = {{"start", DayText(facts.Next->From)},
                               {"end", DayText(facts.Next->End)},
                               {"complete", facts.Next->Complete}};
    }
    return json;
}

nlohmann::json PendingJson(const TStatusFacts& facts) {
    const TWaitingFacts& waiting = facts.Waiting;
    // An unreadable folder still reports its path and the reason, with null values.
    if (!waiting.Read) {
        return {{"folder", waiting.Directory},
                {"count", nullptr},
                {"bytes", nullptr},
                {"oldest", nullptr},
                {"error", waiting.Problem}};
    }
    nlohmann::json oldest = nullptr;
    if (!waiting.OldestName.empty()) {
        oldest = {{"name", waiting.OldestName},
                  {"written", IsoLocalTime(waiting.OldestTime)},
                  {"age_s", facts.NowSeconds - waiting.OldestTime},
                  {"period_start", DayOrNull(waiting.OldestFrom)},
                  {"period_end", DayOrNull(waiting.OldestEnd)}};
    }
    return {{"folder", waiting.Directory},
            {"count", waiting.Count},
            {"bytes", waiting.Bytes},
            {"oldest", oldest},
            {"error", nullptr}};
}

void PrintJson(const TStatusFacts& facts, std::ostream& out) {
    // exit_status is the same status -status returns for these facts.
    nlohmann::json json{
        {"format", kStatusFormat},
        {"instance", facts.Instance},
        {"version", TMExeVersion().FileVersion()},
        {"home", InstanceHome()},
        {"configured", facts.Configured},
        {"configuration_problem", TextOrNull(facts.NotConfiguredReason)},
        {"configuration_refused", facts.ConfigurationRefused},
        {"service",
         {{"running", facts.Service.Held},
          {"pid", facts.Service.Pid > 0 ? nlohmann::json(facts.Service.Pid) : nullptr},
          {"since",
           facts.Service.Since > 0 ? nlohmann::json(IsoLocalTime(facts.Service.Since)) : nullptr}}},
        {"back_office", nullptr},
        {"pending", nullptr},
        {"password_problems", facts.PasswordProblems},
        {"last_pass", LastPassJson(facts)},
        {"last_pass_error", TextOrNull(facts.PassProblem)},
        {"lag_hours", facts.LagHours ? nlohmann::json(*facts.LagHours) : nullptr},
        {"exit_status", StatusExitOf(facts)}};
    // back_office and pending stay null for an unconfigured instance.
    if (facts.Configured) {
        json["back_office"] = BackOfficeJson(facts);
        json["pending"] = PendingJson(facts);
    }
    // Text that is not valid UTF-8 (a file name, a driver's message) shows U+FFFD.
    out << json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

// The judgement of -check and its text.
struct TCheck {
    int Status = kCheckOk;
    std::string Text;
};

// The first case that applies wins: unconfigured (CRITICAL when refused, else UNKNOWN), back
// office not read (UNKNOWN), a lasting failure in an unsuccessful last pass (CRITICAL), folder not
// read (UNKNOWN). Otherwise the worse of the lag and the oldest file's age is graded against the
// thresholds.
TCheck Judge(const TStatusFacts& facts, const TCommandLineOptions& options) {
    const std::string label =
        facts.Instance.empty() ? "instancja bez nazwy" : "instancja " + facts.Instance;
    if (!facts.Configured) {
        return {facts.ConfigurationRefused ? kCheckCritical : kCheckUnknown,
                label + ": nie skonfigurowano usługi: " + facts.NotConfiguredReason};
    }
    if (facts.BackOffice.Read != TBackOfficeRead::Read) {
        return {kCheckUnknown, label + ": " + facts.BackOffice.Problem};
    }
    if (facts.LastPass && !facts.LastPass->Succeeded && !facts.LastPass->LastingFailure.empty()) {
        return {kCheckCritical, label + ": ostatni przebieg nieudany, to nie minie samo (" +
                                    facts.LastPass->LastingFailure +
                                    "): " + facts.LastPass->FirstSevere};
    }
    if (!facts.Waiting.Read) {
        return {kCheckUnknown,
                label + ": nie odczytano katalogu eksportu: " + facts.Waiting.Problem};
    }
    const double lag = facts.LagHours.value_or(0);
    const double oldestHours =
        facts.Waiting.Count > 0 ? (facts.NowSeconds - facts.Waiting.OldestTime) / 3600.0 : 0;
    // With a lag of 3 h, an oldest file of 30 h and thresholds 24 and 48, worst is 30, which gives
    // WARNING.
    const double worst = std::max(lag, oldestHours);
    TCheck check;
    check.Status = worst >= options.CheckCriticalHours ? kCheckCritical
                   : worst >= options.CheckWarnHours   ? kCheckWarning
                                                       : kCheckOk;
    check.Text = label + ": opóźnienie " +
                 (facts.LagHours ? HoursText(lag) + " h" : std::string("nieznane")) +
                 ", plików czekających: " + std::to_string(facts.Waiting.Count);
    if (facts.Waiting.Count > 0) {
        check.Text += " (najstarszy " + HoursText(std::round(oldestHours * 10) / 10) + " h)";
    }
    check.Text += facts.BackOffice.ExportedUntil > 0
                      ? ", wyeksportowano do dnia " + DayText(facts.BackOffice.ExportedUntil - 1)
                      : ", nic jeszcze nie wyeksportowano";
    // The thresholds are added to the text only when they were reached.
    if (check.Status != kCheckOk) {
        check.Text += " (progi: " + std::to_string(options.CheckWarnHours) + " h, " +
                      std::to_string(options.CheckCriticalHours) + " h)";
    }
    return check;
}

const char* CheckStateName(int status) {
    switch (status) {
        case kCheckOk:
            return "OK";
        case kCheckWarning:
            return "WARNING";
        case kCheckCritical:
            return "CRITICAL";
        default:
            return "UNKNOWN";
    }
}

// "lag_hours=1.5;24;48 pending=0 oldest_pending_s=0": only the values that are known.
std::string PerformanceData(const TStatusFacts& facts, const TCommandLineOptions& options) {
    // Each value carries its warn and critical thresholds after ';'. The file age is in seconds,
    // so the hour thresholds are multiplied by 3600; 24 h becomes 86400.
    std::ostringstream data;
    if (facts.LagHours) {
        data << "lag_hours=" << *facts.LagHours << ';' << options.CheckWarnHours << ';'
             << options.CheckCriticalHours << ' ';
    }
    if (facts.Configured && facts.Waiting.Read) {
        const long long age =
            facts.Waiting.Count > 0 ? facts.NowSeconds - facts.Waiting.OldestTime : 0;
        data << "pending=" << facts.Waiting.Count << " oldest_pending_s=" << age << ';'
             << options.CheckWarnHours * 3600LL << ';' << options.CheckCriticalHours * 3600LL;
    }
    std::string text = data.str();
    // Drops the space left after lag_hours when no pending part follows.
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// One line: '|' and line ends belong to the plugin's form, not to the text.
std::string PluginText(std::string text) {
    for (char& c : text) {
        c = c == '|' ? '/' : (c == '\n' || c == '\r') ? ' ' : c;
    }
    return text;
}

}  // namespace

// An unusable instance name prints its problem alone and returns kExitUsage; otherwise the exit
// status follows the facts in both formats.
int RunStatusCommand(const TCommandLineOptions& options, std::ostream& out) {
    std::string problem;
    const auto facts = GatherFacts(options.InstanceName, problem);
    if (!facts) {
        out << problem << '\n';
        return kExitUsage;
    }
    if (options.StatusJson) {
        PrintJson(*facts, out);
    } else {
        PrintText(*facts, out);
    }
    return StatusExitOf(*facts);
}

int RunCheckCommand(const TCommandLineOptions& options, std::ostream& out) {
    std::string problem;
    const auto facts = GatherFacts(options.InstanceName, problem);
    if (!facts) {
        // An unusable instance name is UNKNOWN, as for any command line -check cannot run with.
        out << CheckUsageLine(problem) << '\n';
        return kCheckUnknown;
    }
    const TCheck check = Judge(*facts, options);
    const std::string data = PerformanceData(*facts, options);
    // The plugin exits with the check's state, and the perfdata follows " | " only when there is
    // some.
    out << "OSTREL " << CheckStateName(check.Status) << " - " << PluginText(check.Text)
        << (data.empty() ? "" : " | " + data) << '\n';
    return check.Status;
}

std::string CheckUsageLine(const std::string& problem) {
    return "OSTREL UNKNOWN - " + PluginText(problem);
}

// Once set during the process, this stays true.
bool BackOfficeReadLeftRunning() {
    return backOfficeLeftRunning;
}
