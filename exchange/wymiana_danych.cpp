/*
 * Holds one worker's session with the back office. Connect creates the database object, connects
 * it, builds the business libraries and the catalogue module, and reads the date from which
 * documents are sent. Before each export pass, EnsureConnection probes the server time, reconnects
 * when the probe fails, and rebuilds the catalogue when needed. The export engine then runs on
 * that catalogue. Failed attempts are classified by LogFailedConnection from inside catch blocks,
 * and the stop query is checked so that a stop produces neither reconnection attempts nor failure
 * lines.
 */
#include "exchange/wymiana_danych.h"

#include "backoffice/business.h"
#include "config/compact_date.h"
#include "config/instance_settings.h"
#include "config/srv_config.h"
#include "database/database.h"
#include "exchange/back_office_session.h"
#include "export/eksporter.h"
#include "platform/exceptions.h"

TDmTarvaWymianaDanych::TDmTarvaWymianaDanych() = default;

// The catalogue and the libraries are released before the database they were built on is
// disconnected, the reverse of the order in which Connect creates them.
TDmTarvaWymianaDanych::~TDmTarvaWymianaDanych() {
    Wykazy.reset();
    Biblioteki.reset();
    if (BazaDanych) {
        BazaDanych->Odlacz();
        BazaDanych.reset();
    }
}

void TDmTarvaWymianaDanych::WriteLog(int level, const std::string& text, const TLogEvent& event) {
    WriteTo(Log, level, text, event);
}

void TDmTarvaWymianaDanych::LogException(const std::exception* error, const std::string& message) {
    WriteLog(SEVERE, ExceptionLine(message, ExceptionText(error)));
}

std::string TDmTarvaWymianaDanych::ConnectionText() const {
    return BackOfficeSessionText(*Config);
}

bool TDmTarvaWymianaDanych::Connect(TLogSink* log, TSrvConfig* config, TStopQuery stopRequested) {
    StopRequested = std::move(stopRequested);
    Config = config;
    Log = log;
    const std::string version = ExeVersion.FileVersion();
    WriteLog(INFO, "Wersja programu: " + version);
    BazaDanych = NewBackOfficeDatabase();
    WriteLog(FINEST, "Utworzono obiekt bazodanowy Tarva");
    try {
        ConnectBackOffice(*BazaDanych, *Config);
    } catch (...) {
        LogFailedConnection();
        // With BazaDanych empty, EnsureConnection returns false until a later Connect succeeds.
        BazaDanych.reset();
        return false;
    }
    // A connect that raised nothing but left no active connection is also a failed attempt.
    if (!BazaDanych->GetPolaczenieAktywne()) {
        WriteLog(
            SEVERE,
            "Nie udało się połączyć z bazą: " + ConnectionText() + " połączenie nie jest aktywne.",
            {TEventKind::PassFailed});
        BazaDanych.reset();
        return false;
    }
    WriteLog(INFO, "Połączono z bazą: " + BazaDanych->GetOpisPolaczenia());
    // Reading the back office's settings belongs to the connection: a database that is busy
    // or refuses it is a failed attempt, tried again later like a refused login.
    try {
        Biblioteki = std::make_unique<TTarvaBiblioteki>(kBackOfficeApplication);
        BuildCatalogue();
    } catch (...) {
        LogFailedConnection();
        Wykazy.reset();
        Biblioteki.reset();
        BazaDanych.reset();
        return false;
    }
    // Read only after a successful connection. A date that cannot be parsed is logged and leaves
    // no limit, and Connect still returns true.
    ReadSendFromDate();
    return true;
}

void TDmTarvaWymianaDanych::LogFailedConnection() {
    bool cancelled = false;
    TEventKind kind = TEventKind::PassFailed;
    try {
        // This must be called inside a catch handler, because it rethrows the exception being
        // handled in order to classify it. Without a current exception, the throw calls
        // std::terminate.
        throw;
    } catch (const EDatabaseWait& wait) {
        cancelled = wait.Reason() == EDatabaseWait::TReason::Cancelled;
        // A cancelled wait is logged at INFO with no event, and a reached limit is logged as
        // BackOfficeNotAnswering. Any other exception keeps PassFailed.
        kind = cancelled ? TEventKind::None : TEventKind::BackOfficeNotAnswering;
    } catch (...) {
        // Any other failure is a failure; it is logged below.
    }
    // A wait that a stop cancelled is no failure.
    WriteLog(cancelled ? INFO : SEVERE,
             ExceptionLine("Nie udało się połączyć z bazą: " + ConnectionText() + " ",
                           CurrentExceptionText()),
             {kind});
}

void TDmTarvaWymianaDanych::BuildCatalogue() {
    // The old module is destroyed before the new one is created. If construction or a read raises,
    // Wykazy stays empty or partly loaded, and the callers reset it.
    Wykazy.reset();
    Wykazy =
        std::make_unique<TDmTarvaWDWykazy>(nullptr, Biblioteki.get(), BazaDanych.get(), nullptr);
    WriteLog(FINEST, "Utworzono obiekt wykazów");
    Wykazy->WczytajKonfiguracje();
    WriteLog(FINEST, "Wczytano konfigurację Tarva");
    // The first connection loads the goods buffer too, as a restored one does.
    LoadGoodsBuffer();
}

void TDmTarvaWymianaDanych::ReadSendFromDate() {
    SendFromDate = 0;
    TDateTime fromNewDay = 0;
    const TInstanceSettings settings = ReadInstanceSettings(*Config);
    // The compact form takes precedence. The FirstDay text is used only when the compact value
    // does not parse, and Date drops any time of day from either one.
    if (CompactTextToDate(settings.FirstDayCompact, fromNewDay)) {
        // A time of day (an older or hand-written value) would cut the first period short.
        SendFromDate = TdtTools::Date(fromNewDay);
        return;
    }
    const std::string& text = settings.FirstDay;
    // An empty text leaves 0, which means no limit.
    if (text.empty()) {
        return;
    }
    try {
        SendFromDate = TdtTools::Date(TdtTools::FromString(text, TdtTools::FormDate));
    } catch (...) {
        WriteLog(SEVERE, "Nie udało się sparsować daty od której wysyłać dokumenty: " + text);
        SendFromDate = 0;
    }
}

bool TDmTarvaWymianaDanych::EnsureConnection() {
    if (!BazaDanych || !Biblioteki) {
        return false;
    }
    bool answered = true;
    try {
        // The server-time query is the probe: any exception from it counts as no answer.
        BazaDanych->PobierzCzasSerwera();
    } catch (...) {
        answered = false;
    }
    const bool connected = answered && BazaDanych->GetPolaczenieAktywne();
    // When the connection answers but the catalogue is missing after a failed rebuild, only the
    // catalogue is rebuilt below.
    if (connected && Wykazy) {
        return true;
    }
    // Checked before reconnecting, so a stop never starts a new connection attempt.
    if (StopRequested && StopRequested()) {
        return false;
    }
    if (!connected) {
        WriteLog(WARNING, "Brak połącznia z bazą danych - próbuję przywrócić połączenie....");
        try {
            ConnectBackOffice(*BazaDanych, *Config);
        } catch (...) {
            return false;  // the pass reports the connection it could not make
        }
        if (!BazaDanych->GetPolaczenieAktywne()) {
            return false;
        }
        WriteLog(FINE, "Połącznienie przywrócone");
    }
    // A catalogue that could not be rebuilt is rebuilt by the next pass.
    try {
        // This runs both after a reconnection and when only the catalogue is missing.
        BuildCatalogue();
    } catch (...) {
        LogFailedConnection();
        // The connection is kept and only the catalogue is dropped, so the next pass goes straight
        // to rebuilding it.
        Wykazy.reset();
        return false;
    }
    return true;
}

void TDmTarvaWymianaDanych::LoadGoodsBuffer() {
    WriteLog(FINEST, "Wczytuję dane towarów do bufora...");
    Wykazy->WczytajWszystkieTowaryDoBufora(false, 0);
    WriteLog(FINEST, "Dane towarów wczytane do bufora.");
}

void TDmTarvaWymianaDanych::RunExport(bool sendPending) {
    RunExportPass(sendPending);
}

// Returns an empty TPassOutcome when stopped, when the connection cannot be restored, or when the
// engine raises anything other than a wait.
TPassOutcome TDmTarvaWymianaDanych::RunExportPass(bool sendPending) {
    if (StopRequested && StopRequested()) {
        return {};
    }
    try {
        if (!EnsureConnection()) {
            // No SEVERE line is written when the failure happened while a stop is requested.
            if (!(StopRequested && StopRequested())) {
                WriteLog(SEVERE,
                         "Przerywam wykonanie eksport - Nie udało się połączyć z bazą: " +
                             (Config != nullptr ? ConnectionText() : std::string()),
                         {TEventKind::BackOfficeNotAnswering});
            }
            return {};
        }
        // The back office's settings are read again on every pass, before the engine is built from
        // the catalogue.
        Wykazy->WczytajKonfiguracje();
        TEksporter engine(Wykazy.get(), Config, Log, SendFromDate, StopRequested, sendPending);
        try {
            engine.Run();
            return engine.Outcome();
        } catch (const EDatabaseWait&) {
            // Wait errors pass to the outer handler, which writes the pass's single line for them.
            throw;
        } catch (...) {
            WriteLog(SEVERE, "Błąd podczas wykonywania eksportu", {TEventKind::PassFailed});
            return {};
        }
    } catch (const EDatabaseWait& wait) {
        // A limit that ran out is this pass's one SEVERE line; the connection is given up
        // and the next pass connects again. A wait the stop cancelled is no failure.
        const bool cancelled = wait.Reason() == EDatabaseWait::TReason::Cancelled;
        WriteLog(cancelled ? INFO : SEVERE,
                 ExceptionLine(cancelled ? "Przerwano przebieg eksportu"
                                         : "Błąd podczas wykonywania eksportu",
                               ExceptionText(&wait)),
                 {cancelled ? TEventKind::None : TEventKind::BackOfficeNotAnswering});
        return {};
    }
}
