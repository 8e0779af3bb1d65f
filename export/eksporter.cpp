// The export run: range, periods, the loop over the periods, and the shared
// logging of the engine.

#include "export/eksporter.h"

#include "backoffice/business.h"
#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "database/database.h"
#include "export/export_steps.h"
#include "platform/exceptions.h"
#include "platform/text_file.h"

TEksporter::TEksporter(TDmTarvaWDWykazy* wykazy_, TSrvConfig* config_, TLogSink* log_,
                       TDateTime sendFromDate_, TStopQuery stopRequested_, bool sendPending_)
    : wykazy(wykazy_),
      plan(std::make_unique<TPeriodPlan>(TExportStage(wykazy_, config_, log_, stopRequested_),
                                         KonfigCommitWaitOfProcess())),
      reader(std::make_unique<TPeriodReader>(TExportStage(wykazy_, config_, log_, stopRequested_))),
      config(config_),
      log(log_) {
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
        const std::optional<TPlannedPeriods> due = plan->Due(sendFromDate);
        if (!due) {
            return false;
        }
        periods.clear();
        for (const TExportPeriod& period : due->Periods) {
            periods.emplace(period.From, period.To);
        }
        konfigKeptAhead = due->KeptAhead;
        outcome.ExportedUntil = due->RecordedUntil;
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
                plan->Record(dateTo);
            } catch (...) {
                SettleAfterFailedCommit(waiting, dateTo);
                throw;
            }
            ExportStepReached(kStepCommitted);
        }
        ReleaseFiles(waiting);
        outcome.ExportedUntil = dateTo;
    }
    UploadFiles(false);
    Log(FINE, "Zakończono wykonywanie eksportu");
    return ok;
}

TDateTime TEksporter::FirstExportDate() {
    return plan->FirstExportDate();
}

bool TEksporter::ExtractData() {
    return reader->Read({dateFrom, dateTo}, *this);
}

std::string TEksporter::BuildReceiptQuery() {
    return reader->BuildReceiptQuery({dateFrom, dateTo});
}

void TEksporter::UseReader(std::unique_ptr<TPeriodReader> periodReader) {
    reader = std::move(periodReader);
}
