// The export engine: its stages built from the instance's settings, and the pass over them.

#include "export/eksporter.h"

#include "backoffice/business.h"
#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "export/export_steps.h"

struct TEksporter::TStages {
    TStages(const TExportStage& stage, const TFtpSettings& transfer)
        : plan(stage, KonfigCommitWaitOfProcess()),
          reader(stage),
          writer(stage),
          upload(stage, transfer),
          pass(stage, plan, reader, writer, upload) {}

    TPeriodPlan plan;
    TPeriodReader reader;
    TPeriodWriter writer;
    TExportUpload upload;
    TExportPass pass;
};

TEksporter::TEksporter(TDmTarvaWDWykazy* wykazy, TSrvConfig* config, TLogSink* log,
                       TDateTime sendFromDate, TStopQuery stopRequested, bool sendPending) {
    TFtpSettings transfer;
    transfer.Host = config->GetStr("FtpHost");
    transfer.User = config->GetStr("FtpUser");
    transfer.Password =
        DecryptPassword(config->GetStr("FtpHaslo"), kPasswordKeyText1, kPasswordKeyText2);
    transfer.Port = TransferPort(config->GetInt("FtpPort"), config->GetInt("CzySFtp") >= 1);
    transfer.Passive = IsFlagOn(*config, "FtpTrybPasywny");
    transfer.Folder = config->GetStr("FtpFolder");
    transfer.Timeout = config->GetInt("FtpTimeout");
    transfer.TlsRequired = IsFlagOn(*config, "FtpSzyfrowanieTls");
    stages = std::make_unique<TStages>(TExportStage(wykazy, config, log, std::move(stopRequested)),
                                       transfer);
    stages->pass.SetSendFrom(sendFromDate);
    stages->pass.SetSendPending(sendPending);
}

TEksporter::~TEksporter() = default;

void TEksporter::SetPeriod(TDateTime from, TDateTime to) {
    stages->pass.SetPeriod(from, to);
}

bool TEksporter::Run() {
    return stages->pass.Run();
}

const TPassOutcome& TEksporter::Outcome() const {
    return stages->pass.Outcome();
}

void TEksporter::SetPackPollLimit(int polls) {
    stages->writer.SetPackPollLimit(polls);
}

void TEksporter::SetCommitWait(std::chrono::milliseconds wait) {
    stages->plan.SetCommitWait(wait);
}

const TFtpSettings& TEksporter::Transfer() const {
    return stages->upload.Transfer();
}
