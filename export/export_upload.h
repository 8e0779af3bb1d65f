#pragma once
// The last stage of a pass: every file of the export directory with an upload name goes to
// the server, one connection per file, and is then deleted or given its kept local name.
// A file that fails keeps its name and is tried again at the next upload.

#include <string>
#include <vector>

#include "export/export_stage.h"
#include "transfer/ftp_settings.h"

// Sends what waits for upload.
class TPassUpload {
public:
    virtual ~TPassUpload() = default;
    // Sends every sendable file of the export directory. `sendPendingOnly`: no period was
    // due and the pass only sends what earlier passes left (nothing to send says nothing).
    virtual void SendAll(bool sendPendingOnly) = 0;
};

class TExportUpload : public TExportStage, public TPassUpload {
public:
    // `transfer`: server, user, password (plain), port, passive flag, folder and time-out.
    TExportUpload(const TExportStage& stage, const TFtpSettings& transfer);

    void SendAll(bool sendPendingOnly) override;
    // Renames a sendable file to its kept name (KeptPathOf) and returns that path;
    // `renamed` (when given) tells whether the rename happened.
    std::string RemoveTempSuffix(const std::string& path, bool* renamed = nullptr);
    // Clears `files` and adds directory + name of every normal file of the export
    // directory matching "*." + pattern, in name order; returns how many.
    int ListExportFiles(std::vector<std::string>& files, const std::string& pattern);
    const TFtpSettings& Transfer() const { return transfer; }

private:
    // `deleteAfterSend`: UsunPlikiPoEksporcie; otherwise the file gets its kept name.
    void AfterSend(const std::string& path, bool deleteAfterSend);

    TFtpSettings transfer;
};
