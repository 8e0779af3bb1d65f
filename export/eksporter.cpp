// The export engine: its stages built from the instance's settings, and the pass over them.

#include "export/eksporter.h"

#include "backoffice/business.h"
#include "config/instance_settings.h"
#include "config/password_cipher.h"
#include "config/srv_config.h"
#include "export/export_steps.h"
#include "transfer/connection_test.h"

// The stages are kept in one object, and pass is declared last. Member order is construction
// order, so plan, reader, writer and upload already exist when pass receives them.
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
    const TStoredServer server = ReadInstanceSettings(*config).Server;
    // The upload settings are read and the password deciphered once per engine, so every pass uses
    // the server settings stored at that moment.
    const TFtpSettings transfer = UploadSettings(
        server, DecryptPassword(server.EncipheredPassword, kPasswordKeyText1, kPasswordKeyText2));
    stages = std::make_unique<TStages>(TExportStage(wykazy, config, log, std::move(stopRequested)),
                                       transfer);
    // The send-from date and the pending flag are set on the pass once it is built. A later
    // SetPeriod narrows the pass to one explicit period.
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
    // The limit goes to the writer, whose stage makes the 7-Zip calls.
    stages->writer.SetPackPollLimit(polls);
}

void TEksporter::SetCommitWait(std::chrono::milliseconds wait) {
    // The wait goes to the period plan, which commits each period's date.
    stages->plan.SetCommitWait(wait);
}

const TFtpSettings& TEksporter::Transfer() const {
    return stages->upload.Transfer();
}
