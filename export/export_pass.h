#pragma once
// One export pass, stage by stage: the plan gives the periods due, the reader hands each
// period's lines to the writer, the writer leaves the period's files waiting for Konfig,
// the plan records the period, the files become sendable, and the upload sends them.

#include <optional>
#include <string>
#include <vector>

#include "export/export_stage.h"
#include "export/export_upload.h"
#include "export/period_plan.h"
#include "export/period_reader.h"
#include "export/period_writer.h"

// What one pass achieved, for exit statuses and the service's status text.
struct TPassOutcome {
    // Every due period was exported (or none was due).
    bool Exported = false;
    // Files with an upload name left in the export folder after the pass (sent
    // later); -1 when the folder could not be read.
    int FilesWaiting = -1;
    // End (exclusive) of the last exported period, as Konfig records it; 0 unknown.
    TDateTime ExportedUntil = 0;
    // What the stages counted: files sent, lines left out.
    TPassTally Tally;
    // The periods whose files became sendable, each by its files' stamp.
    struct TReleased {
        std::string Stamp;
        TDateTime From = 0;
        TDateTime To = 0;
    };
    std::vector<TReleased> Released;
};

// Runs the stages over the periods due. Each period reaches the server exactly once, and
// this pass is what keeps that promise:
// - a period's files become sendable only after Konfig records the period, so a period is
//   recorded and sendable, or neither; the next plan starts where Konfig says;
// - a pass ended anywhere in between (a crash, a failed commit) leaves files that the next
//   pass settles before it plans, by what Konfig records: sendable when it records their
//   period, removed when it does not; files still being written or packed are removed;
// - a sent file leaves the upload names, so it is never sent again.
// An explicit period (SetPeriod) is exported without reading or recording Konfig.
class TExportPass : public TExportStage {
public:
    // The stages are not owned and outlive the pass.
    TExportPass(const TExportStage& stage, TPeriodPlan& plan, TPeriodSource& reader,
                TPeriodWriter& writer, TPassUpload& upload);

    // Periods start no earlier than `sendFromDate` (0: no limit).
    void SetSendFrom(TDateTime sendFromDate_) { sendFromDate = sendFromDate_; }
    // With no period due, the pass still sends what earlier passes left.
    void SetSendPending(bool sendPending_) { sendPending = sendPending_; }
    // One explicit period from the whole day of `from` to the day after `to`; the pass
    // then neither reads nor records Konfig.
    void SetPeriod(TDateTime from, TDateTime to);
    // True when every due period was exported (or none was due); Outcome() tells more.
    // Raises EDatabaseWait when the back office does not answer.
    bool Run();
    const TPassOutcome& Outcome() const { return outcome; }
    // The periods of the last Run, or the explicit one.
    const std::vector<TExportPeriod>& Periods() const { return periods; }

    // Settles what an earlier pass left in the export directory: removes the files of a
    // period still being written or packed (one line each); a set waiting for Konfig
    // becomes sendable when Konfig records its period (or a file of it has its upload name
    // already), and is removed when it does not (one line per set).
    void SettleLeftovers();
    // Gives files waiting for Konfig their upload names; false when one keeps waiting (the
    // next pass settles it).
    bool ReleaseFiles(const std::vector<std::string>& waiting);

private:
    enum class TPeriodEnd { Exported, Stopped, Failed };

    // The pass itself; Run adds the outcome.
    bool RunPeriods();
    // Reads, writes, records and releases one period.
    TPeriodEnd ExportPeriod(const TExportPeriod& period);
    int CountWaitingFiles();
    // The end Konfig records, for the sets of waiting files SettleLeftovers finds; none
    // (the reason logged) when it cannot be read.
    std::optional<TDateTime> RecordedForLeftovers();
    // Removes a set of waiting files whose period Konfig does not record.
    void RemoveWaitingSet(const std::vector<std::string>& waiting);
    // After a failed commit the period's files go by what Konfig holds, when it can be read;
    // otherwise they keep waiting for the next pass.
    void SettleAfterFailedCommit(const std::vector<std::string>& waiting, TDateTime periodEnd);

    TPeriodPlan& plan;
    TPeriodSource& reader;
    TPeriodWriter& writer;
    TPassUpload& upload;
    bool explicitPeriod = false;
    bool sendPending = false;
    // Konfig records an end after today and keeps it: nothing is exported.
    bool konfigKeptAhead = false;
    TDateTime sendFromDate = 0;
    std::vector<TExportPeriod> periods;
    TPassOutcome outcome;
};
