// The export pass: the periods due, one after another through the stages, then the upload.

#include "export/export_pass.h"

#include "export/eksporter.h"
#include "export/export_steps.h"
#include "export/period_file_set.h"
#include "log/event_log.h"
#include "platform/exceptions.h"

TExportPass::TExportPass(const TExportStage& stage, TPeriodPlan& plan_, TPeriodSource& reader_,
                         TPeriodWriter& writer_, TPassUpload& upload_)
    : TExportStage(stage), plan(plan_), reader(reader_), writer(writer_), upload(upload_) {}

void TExportPass::SetPeriod(TDateTime from, TDateTime to) {
    explicitPeriod = true;
    // The period runs from midnight of `from` to midnight after `to`, so its end is exclusive: a
    // `from` of the 3rd at 14:00 and a `to` of the 5th give the 3rd 00:00 up to the 6th 00:00.
    periods = {{TdtTools::Date(from), TdtTools::Date(to) + 1}};
}

bool TExportPass::Run() {
    // Both are reset so that a second Run reports only its own results and counts.
    outcome = TPassOutcome{};
    Tally() = TPassTally{};
    outcome.Exported = RunPeriods();
    // Counted whether or not the periods were exported, so a failed pass still reports what is
    // left to send.
    outcome.FilesWaiting = CountWaitingFiles();
    outcome.Tally = Tally();
    return outcome.Exported;
}

int TExportPass::CountWaitingFiles() {
    try {
        return static_cast<int>(ExportFilesIn(ExportDirectory(), kUploadPattern).size());
    } catch (const std::exception&) {
        return -1;
    }
}

bool TExportPass::RunPeriods() {
    // Whatever way the run ends, a period's unfinished files go with it.
    struct TDiscardOnExit {
        TPeriodWriter& writer;
        // Runs on every way out, including the exception rethrown from ExportPeriod, so no
        // half-written period survives the pass.
        ~TDiscardOnExit() { writer.Discard(); }
    } discardOnExit{writer};
    // Leftovers are settled before planning, so files of a period Konfig already records are
    // released and not exported again.
    SettleLeftovers();
    if (!explicitPeriod) {
        const std::optional<TPlannedPeriods> due = plan.Due(sendFromDate);
        if (!due) {
            return false;
        }
        periods = due->Periods;
        konfigKeptAhead = due->KeptAhead;
        outcome.ExportedUntil = due->RecordedUntil;
    }
    if (periods.empty()) {
        if (sendPending) {
            upload.SendAll(true);
        }
        // With nothing due the pass counts as done, unless Konfig holds an end after today.
        return !konfigKeptAhead;
    }
    bool ok = true;
    for (const TExportPeriod& period : periods) {
        const TPeriodEnd end = ExportPeriod(period);
        // A stop returns before SendAll; a failure still sends the files of the periods released
        // before it.
        if (end == TPeriodEnd::Stopped) {
            return false;
        }
        if (end == TPeriodEnd::Failed) {
            ok = false;
            break;
        }
    }
    upload.SendAll(false);
    Log(FINE, "Zakończono wykonywanie eksportu");
    return ok;
}

TExportPass::TPeriodEnd TExportPass::ExportPeriod(const TExportPeriod& period) {
    if (StopRequested()) {
        return TPeriodEnd::Stopped;
    }
    Log(INFO, "Rozpoczynam eksport za okres: " + TdtTools::ToRegionalText(period.From) + " - " +
                  TdtTools::ToRegionalText(TdtTools::Date(period.To) - 1));
    // Clears whatever an earlier period left in the writer before this period's lines arrive.
    writer.Discard();
    bool ok = reader.Read(period, writer);
    if (StopRequested()) {
        return TPeriodEnd::Stopped;
    }
    if (ok) {
        ok = writer.Save(period.To);
    }
    // The files become sendable only once Konfig records their period, so that a
    // period is either sent and recorded, or neither.
    const std::vector<std::string> waiting = ok ? writer.TakeWaiting() : std::vector<std::string>();
    writer.Discard();
    if (!ok) {
        Log(SEVERE, "Z powodu błędów przerywam eksport",
            {TEventKind::PassFailed, EventPeriod(period.From, period.To)});
        return TPeriodEnd::Failed;
    }
    if (!explicitPeriod) {
        try {
            // If recording fails, the files are released or removed by what Konfig then holds, and
            // the error still ends the pass.
            plan.Record(period.To);
        } catch (...) {
            SettleAfterFailedCommit(waiting, period.To);
            throw;
        }
        ExportStepReached(kStepCommitted);
    }
    // A file that keeps its waiting name is settled by the next pass, because Konfig records this
    // period.
    ReleaseFiles(waiting);
    if (!waiting.empty()) {
        const std::string& path = waiting.front();
        // The base name follows the last slash or backslash; with neither, npos + 1 wraps to 0 and
        // the whole path is parsed.
        if (const auto name = ParseExportFileName(path.substr(path.find_last_of("/\\") + 1))) {
            outcome.Released.push_back({name->Stamp, period.From, period.To});
        }
    }
    outcome.ExportedUntil = period.To;
    return TPeriodEnd::Exported;
}
