// The export run: range, periods, the loop over the periods, and the shared
// logging of the engine.

#include "export/eksporter.h"

#include "backoffice/business.h"
#include "backoffice/konfig_date.h"
#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "database/database.h"
#include "export/export_catalogue.h"
#include "export/export_steps.h"
#include "platform/exceptions.h"
#include "platform/text_file.h"

TEksporter::TEksporter(TDmTarvaWDWykazy* wykazy_, TSrvConfig* config_, TLogSink* log_,
                       TDateTime sendFromDate_, TStopQuery stopRequested_, bool sendPending_)
    : wykazy(wykazy_), config(config_), log(log_), commitWait(KonfigCommitWaitOfProcess()) {
    transfer.Host = config->GetStr("FtpHost");
    transfer.User = config->GetStr("FtpUser");
    transfer.Password =
        DecryptPassword(config->GetStr("FtpHaslo"), kPasswordKeyText1, kPasswordKeyText2);
    transfer.Port = TransferPort(config->GetInt("FtpPort"), config->GetInt("CzySFtp") >= 1);
    transfer.Passive = IsFlagOn(*config, "FtpTrybPasywny");
    transfer.Folder = config->GetStr("FtpFolder");
    transfer.Timeout = config->GetInt("FtpTimeout");
    transfer.TlsRequired = IsFlagOn(*config, "FtpSzyfrowanieTls");
    explicitPeriod = false;
    sendFromDate = sendFromDate_;
    stopRequested = std::move(stopRequested_);
    sendPending = sendPending_;
}

TEksporter::~TEksporter() = default;

void TEksporter::SetPeriod(TDateTime from, TDateTime to) {
    explicitPeriod = true;
    dateFrom = TdtTools::Date(from);
    dateTo = TdtTools::Date(to) + 1;
    periods.clear();
    periods.emplace(dateFrom, dateTo);
}

void TEksporter::Log(int level, const std::string& text) {
    WriteTo(log, level, text);
}

void TEksporter::LogException(const std::exception* error, const std::string& prefix) {
    Log(SEVERE, ExceptionLine(prefix, ExceptionText(error)));
}

bool TEksporter::StopRequested() const {
    return stopRequested && stopRequested();
}

TTarvaBazaDanych& TEksporter::Database() const {
    return wykazy->GetBazaDanych();
}

bool TEksporter::Run() {
    outcome = TPassOutcome{};
    outcome.Exported = RunPeriods();
    outcome.FilesWaiting = CountWaitingFiles();
    return outcome.Exported;
}

int TEksporter::CountWaitingFiles() {
    try {
        std::vector<std::string> files;
        return ListExportFiles(files, kUploadPattern);
    } catch (...) {
        return -1;
    }
}

bool TEksporter::RunPeriods() {
    // Whatever way the run ends, a period's unfinished files go with it.
    struct TDiscardOnExit {
        TEksporter& engine;
        ~TDiscardOnExit() { engine.DiscardFiles(); }
    } discardOnExit{*this};
    SettleLeftovers();
    if (!explicitPeriod) {
        dateTo = TdtTools::Date(Database().PobierzCzasSerwera());
        dateFrom = TdtTools::Date(ReadKonfigDate(*wykazy, kKonfigGroup, kKonfigName, -1));
        if (TdtTools::WholeDay(dateFrom) > TdtTools::WholeDay(dateTo)) {
            dateFrom = RestartAfterClockJump(dateFrom, dateTo);
        }
        outcome.ExportedUntil = dateFrom;
        if (TdtTools::WholeDay(dateFrom) == 0) {
            dateFrom = FirstExportDate();
        }
        if (dateFrom < sendFromDate) {
            dateFrom = sendFromDate;
        }
        if (TdtTools::WholeDay(dateFrom) == 0) {
            Log(SEVERE, "Nie udało się ustalić daty pierwszego eksportu. Nie wykonuje eksportu");
            return false;
        }
        BuildPeriods();
    }
    if (periods.empty()) {
        if (sendPending) {
            UploadFiles(true);
        }
        return !konfigKeptAhead;
    }
    bool ok = true;
    for (const auto& [from, to] : periods) {
        if (StopRequested()) {
            return false;
        }
        dateFrom = from;
        dateTo = to;
        Log(INFO, "Rozpoczynam eksport za okres: " + TdtTools::ToRegionalText(dateFrom) + " - " +
                      TdtTools::ToRegionalText(TdtTools::Date(dateTo) - 1));
        DiscardFiles();
        ok = ExtractData();
        if (StopRequested()) {
            return false;
        }
        if (ok) {
            ok = SaveFiles();
        }
        // The files become sendable only once Konfig records their period, so that a
        // period is either sent and recorded, or neither.
        const std::vector<std::string> waiting =
            ok && files ? std::move(files->Waiting) : std::vector<std::string>();
        DiscardFiles();
        if (!ok) {
            Log(SEVERE, "Z powodu błędów przerywam eksport");
            break;
        }
        if (!explicitPeriod) {
            try {
                CommitKonfigDate(*wykazy, log, dateTo, kKonfigGroup, kKonfigName, -1, commitWait);
            } catch (...) {
                SettleAfterFailedCommit(waiting, dateTo);
                throw;
            }
            ExportStepReached(kStepCommitted);
        }
        ReleaseFiles(waiting);
        if (!waiting.empty()) {
            const std::string& path = waiting.front();
            if (const auto name = ParseExportFileName(path.substr(path.find_last_of("/\\") + 1))) {
                outcome.Released.push_back({name->Stamp, from, to});
            }
        }
        outcome.ExportedUntil = dateTo;
    }
    UploadFiles(false);
    Log(FINE, "Zakończono wykonywanie eksportu");
    return ok;
}

void TEksporter::BuildPeriods() {
    periods.clear();
    auto list = SchedulePeriods(dateFrom, dateTo, config->GetInt("CzestoscWysylki"),
                                config->GetInt("DzienTygodnia"), config->GetInt("DzienMiesiaca"));
    if (!list.empty()) {
        const std::size_t holding =
            PeriodsUpToBooking(list, NewestBooking(list.front().first, list.back().second));
        if (holding < list.size()) {
            Log(FINE, "Przedziały od " + TdtTools::ToRegionalDateText(list[holding].first) +
                          " do " +
                          TdtTools::ToRegionalDateText(TdtTools::Date(list.back().second) - 1) +
                          " nie mają jeszcze sprzedaży: zostają na następny przebieg");
            list.resize(holding);
        }
    }
    for (const auto& [from, to] : list) {
        periods.emplace(from, to);
        Log(FINE, "Dodano przedział do wysyłki: " + TdtTools::ToRegionalDateText(from) + " - " +
                      TdtTools::ToRegionalDateText(TdtTools::Date(to) - 1));
    }
    if (!list.empty()) {
        dateFrom = list.back().second;
    }
}

TDateTime TEksporter::FirstExportDate() {
    TDateTime result = 0;
    try {
        TKMQuery query;
        Database().PowiazQuery(query);
        query.SetForwardOnly(true);
        query.GetSQL() = std::string("select min(DataCzas) as data from Paragon where TypPar = ") +
                         "0" + "\r\n" + " and Aktywny <> 0\r\n";
        query.Open();
        if (!query.Eof()) {
            const TMField* field = query.FieldByName("data");
            if (!field->GetIsNull()) {
                result = TdtTools::Date(field->GetAsDateTime());
            }
        }
        query.Close();
        query.GetSQL() = std::string("select min(Data) as data from Dok where TypDok = ") + "21" +
                         " and Aktywny <> 0";
        query.Open();
        if (!query.Eof()) {
            const TMField* field = query.FieldByName("data");
            if (!field->GetIsNull()) {
                const TDateTime documents = TdtTools::Date(field->GetAsDateTime());
                if (TdtTools::WholeDay(documents) < TdtTools::WholeDay(result) || result == 0) {
                    result = documents;
                }
            }
        }
        query.Close();
        if (result == 0) {
            result = TdtTools::Date(Database().PobierzCzasSerwera());
            Log(INFO,
                "Nie znaleziono w bazie żadnego paragonu. Przymuję date dzisiejszą jako date "
                "ostatniego eksportu (dzisiaj godzina 00:00:00).");
            WriteKonfigDate(*wykazy, log, result, kKonfigGroup, kKonfigName, -1);
        }
    } catch (const EDatabaseWait&) {
        // The pass ends with the one line that names what the back office did not answer.
        throw;
    } catch (const std::exception& error) {
        LogException(&error, "Problem podczas odczytu daty pierwszego paragonu.");
        return 0;
    } catch (...) {
        LogException(nullptr, "Problem podczas odczytu daty pierwszego paragonu.");
        return 0;
    }
    return result;
}
