#pragma once
// A back-office database per test, the business objects over it, a configuration
// and an export folder, for driving the export engine.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "backoffice/business.h"
#include "config/srv_config.h"
#include "database/database.h"
#include "export/eksporter.h"
#include "export/export_steps.h"
#include "export/seven_zip_stand_in.h"
#include "platform/clock.h"
#include "platform/instance_home.h"
#include "support/backoffice_db.h"
#include "support/servers/child_process.h"

// Keeps every line written to it.
class TRecordingLog : public TLogSink {
public:
    void Write(int level, const std::string& text) override { lines.emplace_back(level, text); }
    void WriteEvent(int level, const std::string& text, const TLogEvent& event) override {
        Write(level, text);
        if (event.Kind != TEventKind::None) {
            events.emplace_back(text, event);
        }
    }
    void SetLevel(int) override {}

    int Count(int level, const std::string& text) const {
        int count = 0;
        for (const auto& [l, t] : lines) {
            count += l == level && t == text ? 1 : 0;
        }
        return count;
    }
    int CountStartingWith(const std::string& start) const {
        int count = 0;
        for (const auto& line : lines) {
            count += line.second.rfind(start, 0) == 0 ? 1 : 0;
        }
        return count;
    }
    bool Has(int level, const std::string& text) const { return Count(level, text) > 0; }

    std::vector<std::pair<int, std::string>> lines;
    // The lines that reported an event, with it.
    std::vector<std::pair<std::string, TLogEvent>> events;
};

// The upload stage on its own, with the server settings the engine gives it.
class TUploadStage {
public:
    TUploadStage(TDmTarvaWDWykazy* wykazy, TSrvConfig* config, TLogSink* log,
                 TDateTime sendFromDate, TStopQuery stop, bool sendPending)
        : engine_(wykazy, config, log, sendFromDate, {}, sendPending),
          upload_(TExportStage(wykazy, config, log, std::move(stop)), engine_.Transfer()) {}
    void UploadFiles(bool sendPendingOnly) { upload_.SendAll(sendPendingOnly); }
    const TFtpSettings& Transfer() const { return engine_.Transfer(); }

private:
    TEksporter engine_;
    TExportUpload upload_;
};

// A test with an instance home, its export folder and the server settings every upload test
// shares; the tests add the server.
class TUploadFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetInstanceHome(home_.Path());
        exportDir_ = home_.Path() + "/eksport";
        std::filesystem::create_directories(exportDir_);
        config_.Set("KatalogEksp", exportDir_);
        config_.Set("FtpFolder", "./");
        config_.Set("FtpTimeout", "5000");
        config_.Set("FtpTrybPasywny", "1");
    }
    void TearDown() override { SetInstanceHome({}); }

    TTempFolder home_{"ostrel-upload"};
    std::string exportDir_;
    TSrvConfig config_;
    TRecordingLog log_;
};

// The upload stage's fake: records each call (its sendPendingOnly), sends nothing.
class TRecordingUpload : public TPassUpload {
public:
    explicit TRecordingUpload(std::vector<bool>& calls) : calls_(calls) {}
    void SendAll(bool sendPendingOnly) override { calls_.push_back(sendPendingOnly); }

private:
    std::vector<bool>& calls_;
};

// A sink in front of another that keeps a copy of every line handed on.
class TRecordingSink : public TRowSink {
public:
    TRecordingSink(TRowSink& next, TTextPool& texts, std::deque<TPozycjaEksportu>& records)
        : next_(next), texts_(texts), records_(records) {}
    void PeriodBegins(TDateTime serverTime) override { next_.PeriodBegins(serverTime); }
    void Take(const TPozycjaEksportu& record) override {
        TPozycjaEksportu copy = record;
        for (TSharedText* text : {&copy.Kod, &copy.KodGlowny, &copy.NazwaTowaru, &copy.NazwaAsort,
                                  &copy.NazwaJedn, &copy.ProductType}) {
            *text = texts_.Intern(text->str());
        }
        records_.push_back(copy);
        next_.Take(record);
    }

private:
    TRowSink& next_;
    TTextPool& texts_;
    std::deque<TPozycjaEksportu>& records_;
};

// A period source in front of the real reader that keeps every line it reads.
class TRecordingSource : public TPeriodSource {
public:
    explicit TRecordingSource(TPeriodReader& reader) : reader_(reader) {}
    bool Read(const TExportPeriod& period, TRowSink& sink) override {
        TRecordingSink recording(sink, texts_, records_);
        return reader_.Read(period, recording);
    }
    const std::deque<TPozycjaEksportu>& Records() const { return records_; }

private:
    TPeriodReader& reader_;
    TTextPool texts_;
    std::deque<TPozycjaEksportu> records_;
};

// The periods of a pass, start to end.
using TExportPeriods = std::map<TDateTime, TDateTime>;

// The pass over the real plan, reader and writer, with the lines it reads recorded and a
// fake upload; the steps of a period can be driven one by one over SetRange's period.
class TTestEksporter {
public:
    // The calls of the upload stage.
    std::vector<bool> uploads;

    TTestEksporter(TDmTarvaWDWykazy* wykazy, TSrvConfig* config, TLogSink* log,
                   TDateTime sendFromDate, TStopQuery stop, bool sendPending,
                   std::unique_ptr<TPeriodReader> reader = nullptr)
        : stage_(wykazy, config, log, std::move(stop)),
          plan_(stage_, KonfigCommitWaitOfProcess()),
          reader_(reader ? std::move(reader) : std::make_unique<TPeriodReader>(stage_)),
          source_(*reader_),
          writer_(stage_),
          upload_(uploads),
          pass_(stage_, plan_, source_, writer_, upload_) {
        pass_.SetSendFrom(sendFromDate);
        pass_.SetSendPending(sendPending);
    }

    bool Run() { return pass_.Run(); }
    void SetPeriod(TDateTime from, TDateTime to) { pass_.SetPeriod(from, to); }
    const TPassOutcome& Outcome() const { return pass_.Outcome(); }
    TExportPeriods Periods() const {
        TExportPeriods periods;
        for (const TExportPeriod& period : pass_.Periods()) {
            periods.emplace(period.From, period.To);
        }
        return periods;
    }
    TDateTime FirstExportDate() { return plan_.FirstExportDate(); }
    void SetCommitWait(std::chrono::milliseconds wait) { plan_.SetCommitWait(wait); }
    void SetPackPollLimit(int polls) { writer_.SetPackPollLimit(polls); }

    // The period the steps below work on.
    void SetRange(TDateTime from, TDateTime to) { range_ = {from, to}; }
    bool ExtractData() { return source_.Read(range_, writer_); }
    std::string BuildReceiptQuery() { return reader_->BuildReceiptQuery(range_); }
    void PrepareFiles(TMFile& data, TMFile& info) { writer_.PrepareFiles(data, info); }
    bool SaveFiles() { return writer_.Save(range_.To); }
    void DiscardFiles() { writer_.Discard(); }
    const std::vector<std::string>& PendingFiles() const { return writer_.PendingFiles(); }

    const std::deque<TPozycjaEksportu>& Records() const { return source_.Records(); }

private:
    TExportStage stage_;
    TPeriodPlan plan_;
    std::unique_ptr<TPeriodReader> reader_;
    TRecordingSource source_;
    TPeriodWriter writer_;
    TRecordingUpload upload_;
    TExportPass pass_;
    TExportPeriod range_;
};

inline TDateTime Day(int year, int month, int day) {
    return TdtTools::EncodeDate(year, month, day);
}

class ExportDbTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetClockForTesting({});
        engine_.reset();
        wykazy_.reset();
        if (baza_) {
            baza_->Odlacz();
        }
    }

    // Creates the database with the rows of `seed`, connects, and prepares the folders.
    void Open(const std::string& seed = {}, const std::string& schemaChange = {}) {
        // A second database replaces the first: let go of the first before its folder goes
        // (Windows deletes no file that is still open).
        engine_.reset();
        wykazy_.reset();
        if (baza_) {
            baza_->Odlacz();
            baza_.reset();
        }
        db_ = std::make_unique<TBackOfficeDb>(schemaChange);
        if (!seed.empty()) {
            db_->Exec(seed);
        }
        Connect();
    }

    // A generated back office (changed by `change` when given) instead of the schema alone.
    void OpenGenerated(const TGeneratorOptions& options, const std::string& change = {}) {
        engine_.reset();
        wykazy_.reset();
        if (baza_) {
            baza_->Odlacz();
            baza_.reset();
        }
        db_ = std::make_unique<TBackOfficeDb>(options);
        if (!change.empty()) {
            db_->Exec(change);
        }
        Connect();
    }

    void Connect() {
        baza_ = db_->Connect();
        wykazy_ = std::make_unique<TDmTarvaWDWykazy>(nullptr, &biblioteki_, baza_.get(), nullptr);
        wykazy_->WczytajKonfiguracje();
        exportDir_ = db_->Directory() + "/eksport";
        std::filesystem::create_directories(exportDir_);
        config_.Set("KatalogEksp", exportDir_);
        config_.Set("Archiwizacja", "0");
        config_.Set("Katalog7Zip", RealSevenZipFolder());
        config_.Set("CzestoscWysylki", "0");
        config_.Set("DzienTygodnia", "1");
        config_.Set("DzienMiesiaca", "1");
    }

    void SetNow(TDateTime now) {
        SetClockForTesting([now] { return now; });
    }

    TTestEksporter& Engine(TStopQuery stop = {}, bool sendPending = false,
                           TDateTime sendFromDate = 0) {
        engine_ = std::make_unique<TTestEksporter>(wykazy_.get(), &config_, &log_, sendFromDate,
                                                   std::move(stop), sendPending);
        return *engine_;
    }

    std::vector<std::string> ExportFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(exportDir_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string KonfigExport() {
        return db_->Value(
            "select coalesce((select ParWartosc from Konfig where ParGrupa = 'BrovikKonfig' "
            "and ParNazwa = 'Eksport'), '')");
    }

    std::unique_ptr<TBackOfficeDb> db_;
    std::unique_ptr<TTarvaBazaDanych> baza_;
    TTarvaBiblioteki biblioteki_{29};
    std::unique_ptr<TDmTarvaWDWykazy> wykazy_;
    TSrvConfig config_;
    TRecordingLog log_;
    std::string exportDir_;
    std::unique_ptr<TTestEksporter> engine_;
};
