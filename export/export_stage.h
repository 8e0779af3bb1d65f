#pragma once
// What the stages of an export pass share: the back office, the settings, the log and the
// stop query, with the few helpers each stage writes its lines through.

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/log_sink.h"

class TDmTarvaWDWykazy;
class TSrvConfig;
class TTarvaBazaDanych;

using TStopQuery = std::function<bool()>;

// What the stages of a pass count as they work.
struct TPassTally {
    // Files sent.
    int FilesSent = 0;
    // Receipt and document lines left out: a cash register number over 99, a zero quantity.
    int SkippedRegisterOver99 = 0;
    int SkippedZeroQuantity = 0;
};

class TExportStage {
public:
    // None of the pointers is owned; `wykazy` and `config` outlive the stage, `log` may be
    // null. Copies share the stop query.
    TExportStage(TDmTarvaWDWykazy* wykazy, TSrvConfig* config, TLogSink* log,
                 TStopQuery stopRequested);

    void Log(int level, const std::string& text, const TLogEvent& event = {});
    // The SEVERE line of a failure: `prefix`, then what `error` says (null: unknown).
    void LogException(const std::exception* error, const std::string& prefix);

protected:
    // The service is stopping: the pass ends at the next point that allows it.
    bool StopRequested() const;
    bool Logs(int level) const { return log != nullptr && log->Writes(level); }
    TTarvaBazaDanych& Database() const;
    // The export directory ending in '/', or empty for the working folder.
    std::string ExportDirectory();

    // The pass's counts, one for the stage and every copy made of it.
    TPassTally& Tally() const { return *tally; }

    TDmTarvaWDWykazy* wykazy;
    TSrvConfig* config;
    TLogSink* log;
    // One query for the stage and every copy made of it.
    std::shared_ptr<const TStopQuery> stopRequested;
    std::shared_ptr<TPassTally> tally;
};
