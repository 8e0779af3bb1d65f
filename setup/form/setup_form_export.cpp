// The manual export of the setup window: one export pass over the days picked
// in the window, with a database session of its own.

#include "backoffice/business.h"
#include "config/instance_claim.h"
#include "database/database.h"
#include "exchange/back_office_session.h"
#include "export/eksporter.h"
#include "platform/exceptions.h"
#include "platform/text_tools.h"
#include "setup/form/setup_form_model.h"

void TSetupFormModel::BEksportClick() {
    // Any answer other than Yes returns before anything is saved.
    if (view_.Message("Wykonanie eksportu wymaga zapisania konfiguracji.\n\nKontynuować?", "Uwaga",
                      kMsgBoxQuestionYesNo) != kMsgBoxResultYes) {
        return;
    }
    // The export runs on the saved configuration, so any refused save stops it. SaveConfiguration
    // has already shown its own message on each such path.
    if (!SaveConfiguration()) {
        return;
    }
    RunManualExport();
}

void TSetupFormModel::RunManualExport() {
    // The same lock as the service: never two exports of one instance at once.
    const TInstanceClaim claim = ClaimInstance(instanceName_);
    if (!claim.Lock) {
        WriteLog(SEVERE, claim.Problem);
        view_.Message(claim.Problem, "Uwaga", kMsgBoxOk);
        return;
    }
    const std::unique_ptr<TTarvaBazaDanych> session = NewBackOfficeDatabase();
    TTarvaBazaDanych& database = *session;
    TTarvaBiblioteki library(kBackOfficeApplication);
    WriteLog(FINEST, "Utworzono obiekt bazodanowy Tarva");

    const std::string notConnected =
        "Nie udało się połączyć z bazą: " + BackOfficeSessionText(config_);
    // A thrown connection error is logged with its text and rethrown to the caller. A connection
    // that simply stays inactive is reported below instead.
    try {
        ConnectBackOffice(database, config_);
    } catch (...) {
        WriteLog(SEVERE, notConnected + ": " + CurrentExceptionLine());
        throw;
    }
    if (!database.GetPolaczenieAktywne()) {
        WriteLog(SEVERE, notConnected);
        view_.Message(notConnected, "Uwaga", kMsgBoxOk);
        return;
    }
    WriteLog(INFO, "Połączono z bazą: " + database.GetOpisPolaczenia());

    TDmTarvaWDWykazy wykazy(nullptr, &library, &database, nullptr);
    WriteLog(FINEST, "Utworzono obiekt wykazów");
    wykazy.WczytajKonfiguracje();
    WriteLog(FINEST, "Wczytano konfigurację Tarva");

    TEksporter eksporter(
        &wykazy, &config_, log_.get(), 0, [] { return false; }, false);
    // Only the day parts of DtOd and DtDo bound the period. FormShow starts them at two days and
    // one day before today.
    eksporter.SetPeriod(TdtTools::Date(values_.DtOd), TdtTools::Date(values_.DtDo));
    try {
        // Any exception from the run ends in one generic message and returns without the flush or
        // the completion message below.
        view_.RunWhileBusy(SetupFormText::kBusyExport, [&eksporter] { eksporter.Run(); });
    } catch (...) {
        WriteLog(SEVERE, "Błąd podczas wykonywania eksportu");
        view_.Message("Błąd podczas wykonywania eksportu", "Uwaga", kMsgBoxOk);
        return;
    }
    // Flushing before the final message puts the export's log entries in the file while the box
    // waits.
    FlushLog();
    view_.Message("Eksport zakończony", "Informacja", kMsgBoxInformation);
}
