#pragma once
// The worker's session with the back office: it owns the database connection
// and the business-library objects on it, connects on request, probes and
// restores the connection before every export pass, and runs one pass through
// the export engine.

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "export/eksporter.h"
#include "platform/date_time.h"
#include "platform/exe_version.h"
#include "platform/log_sink.h"

class TDmTarvaWDWykazy;
class TSrvConfig;
class TTarvaBazaDanych;
class TTarvaBiblioteki;

class TDmTarvaWymianaDanych {
public:
    using TStopQuery = std::function<bool()>;

    TDmTarvaWymianaDanych();
    // Destroys the catalogue module and the library object, then disconnects; never throws.
    ~TDmTarvaWymianaDanych();
    TDmTarvaWymianaDanych(const TDmTarvaWymianaDanych&) = delete;
    TDmTarvaWymianaDanych& operator=(const TDmTarvaWymianaDanych&) = delete;

    // Connects to the configuration's connection as its user and fixes SendFromDate.
    // False (logged) when the database cannot be reached; the worker tries again later.
    bool Connect(TLogSink* log, TSrvConfig* config, TStopQuery stopRequested);
    // True when the connection answers, or was restored (the catalogue rebuilt).
    bool EnsureConnection();
    // One export pass; does nothing when a stop is requested.
    void RunExport(bool sendPending);
    // The same pass, telling what it achieved: not Exported when it was stopped, the
    // connection could not be restored, the engine reported a failure or raised.
    TPassOutcome RunExportPass(bool sendPending);
    void LogException(const std::exception* error, const std::string& message);
    void WriteLog(int level, const std::string& text, const TLogEvent& event = {});

    // Earliest date from which data is sent; 0 means no limit.
    TDateTime GetSendFromDate() const { return SendFromDate; }
    TDmTarvaWDWykazy* GetWykazy() const { return Wykazy.get(); }
    TTarvaBazaDanych* GetBazaDanych() const { return BazaDanych.get(); }

private:
    void ReadSendFromDate();
    // A new catalogue module on the connection, with the back office's settings and the
    // goods buffer read; raises what the reads raise.
    void BuildCatalogue();
    // Inside a catch block: the line for the connection attempt that raised it.
    void LogFailedConnection();
    void LoadGoodsBuffer();
    std::string ConnectionText() const;

    TMExeVersion ExeVersion;
    TLogSink* Log = nullptr;
    TSrvConfig* Config = nullptr;
    std::unique_ptr<TTarvaBazaDanych> BazaDanych;
    std::unique_ptr<TTarvaBiblioteki> Biblioteki;
    std::unique_ptr<TDmTarvaWDWykazy> Wykazy;
    TDateTime SendFromDate = 0;
    TStopQuery StopRequested;
};
