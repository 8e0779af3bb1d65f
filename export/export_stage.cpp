// The helpers every stage of an export pass shares.

#include "export/export_stage.h"

#include <utility>

#include "backoffice/business.h"
#include "config/instance_settings.h"
#include "config/srv_config.h"
#include "database/database.h"
#include "platform/exceptions.h"

// Holds the pass's back office, settings and log as plain pointers, and puts the stop query and
// the tally behind shared pointers. Every stage copied from this one therefore asks the same query
// and adds to the same counts. Log writes through WriteTo with the stored log, and LogException
// builds its SEVERE line from ExceptionText.
TExportStage::TExportStage(TDmTarvaWDWykazy* wykazy_, TSrvConfig* config_, TLogSink* log_,
                           TStopQuery stopRequested_)
    : wykazy(wykazy_),
      config(config_),
      log(log_),
      stopRequested(std::make_shared<const TStopQuery>(std::move(stopRequested_))),
      tally(std::make_shared<TPassTally>()) {}

void TExportStage::Log(int level, const std::string& text, const TLogEvent& event) {
    WriteTo(log, level, text, event);
}

void TExportStage::LogException(const std::exception* error, const std::string& prefix) {
    Log(SEVERE, ExceptionLine(prefix, ExceptionText(error)));
}

bool TExportStage::StopRequested() const {
    // An empty function means no stop. Otherwise the function is asked again on every call.
    return *stopRequested && (*stopRequested)();
}

TTarvaBazaDanych& TExportStage::Database() const {
    return wykazy->GetBazaDanych();
}

std::string TExportStage::ExportDirectory() {
    return ExportDirectoryOf(*config);
}
