#pragma once
// The period writer: the sink that writes a period's lines into its data file, then the
// info file, and makes both ready to wait for Konfig (renamed, or packed with 7-Zip).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/seven_zip.h"
#include "export/export_stage.h"
#include "export/period_file_set.h"
#include "export/period_reader.h"
#include "platform/text_file.h"

// The two files of the period being exported, from its first line until they are
// finished; files of a period that ends unfinished are removed with this object.
struct TPeriodFiles {
    TMFile Data;
    TMFile Info;
    // Once finished: the period's files under their names waiting for Konfig.
    std::vector<std::string> Waiting;
    bool Created = false;
    bool Finished = false;
    TPeriodFiles() = default;
    TPeriodFiles(const TPeriodFiles&) = delete;
    TPeriodFiles& operator=(const TPeriodFiles&) = delete;
    ~TPeriodFiles();
};

class TPeriodWriter : public TExportStage, public TRowSink {
public:
    explicit TPeriodWriter(const TExportStage& stage);
    ~TPeriodWriter() override;
    TPeriodWriter(const TPeriodWriter&) = delete;
    TPeriodWriter& operator=(const TPeriodWriter&) = delete;

    // Keeps the server's time for the stamp of the period's files (the first one given
    // since Discard): the connection serves nothing else while the lines stream.
    void PeriodBegins(TDateTime serverTime) override;
    // Writes the line into the period's data file, preparing the files at the first line.
    void Take(const TPozycjaEksportu& record) override;

    // Names both files and creates them; a name already taken moves to the next stamp.
    void PrepareFiles(TMFile& dataFile, TMFile& infoFile);
    // Writes the data lines still waiting, then the info file.
    void WriteData(TMFile& dataFile, TMFile& infoFile);
    // Syncs and closes the period's files, packs them when configured, and gives them
    // their names waiting for Konfig to record `periodEnd` (period.Waiting), on the disk.
    // On failure nothing of them is left but the files being written, which Discard
    // removes.
    bool FinishFiles(TPeriodFiles& period, TDateTime periodEnd);
    // WriteData and FinishFiles on the period's files, with the failures logged; true
    // when the period's files wait for Konfig to record `periodEnd` (or the period had no
    // line).
    bool Save(TDateTime periodEnd);
    // Removes the period's files unless they were finished, and forgets them.
    void Discard();
    // The period's files waiting for Konfig, taken over by the caller; none when Save did
    // not finish them (or the period had no line).
    std::vector<std::string> TakeWaiting();
    // The files of the period once FinishFiles finished them, under their waiting names;
    // none without the period's files.
    const std::vector<std::string>& PendingFiles() const;
    // The files of the period being exported; null before its first line.
    const TPeriodFiles* Files() const { return files.get(); }
    // Polls of 100 ms each 7-Zip call may take.
    void SetPackPollLimit(int polls) { packPollLimit = polls; }

private:
    // FinishFiles with packing: the period's files packed in their pack folder (named in
    // `packFolder` while it stands), the archive under its waiting name.
    bool PackToWaiting(const TPeriodFileSet& set, TPeriodFiles& period, std::string& packFolder);
    // FinishFiles without packing: the info file, then the data file under waiting names.
    bool RenameToWaiting(const TPeriodFileSet& set, TPeriodFiles& period);
    // Renames without replacing; the SEVERE line when the rename fails.
    bool MoveOrSay(const std::string& from, const std::string& to);
    // Writes the waiting lines to the data file once there are enough of them (or all).
    void WriteBatch(TMFile& file, bool all);
    void SyncExportDirectory(const std::string& path);

    std::unique_ptr<TPeriodFiles> files;
    // The server's time for the stamp of the period's files.
    std::optional<TDateTime> fileStampTime;
    // Data lines, converted, not yet written.
    std::string batch;
    int packPollLimit = kPack7ZipPollLimit;
};
