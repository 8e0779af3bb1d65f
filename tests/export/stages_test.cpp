// The stages of a pass, each against a small fake of the next one: the reader over the
// real back office into a recording sink, and the pass over the real plan and writer with
// a scripted source in place of the reader and a recording upload.

#include <functional>

#include "export/run_fixture.h"

namespace {

// What a sink was handed, in order: "begins" once, then "RECEIPT/ITEM" per line.
class TEventSink : public TRowSink {
public:
    void PeriodBegins(TDateTime serverTime) override {
        events.push_back("begins");
        beganAt = serverTime;
    }
    void Take(const TPozycjaEksportu& record) override {
        events.push_back(std::to_string(record.ReceiptId) + "/" +
                         std::to_string(record.ReceiptItemId));
        if (static_cast<int>(events.size()) - 1 == failAt) {
            throw TSinkFailed{};
        }
    }

    std::vector<std::string> events;
    TDateTime beganAt = 0;
    // The line (counted from 1) the sink fails at; 0: none.
    int failAt = 0;
};

class PeriodReaderTest : public RunTest {
protected:
    bool Read(TExportPeriod period, TEventSink& sink) {
        TPeriodReader reader(TExportStage(wykazy_.get(), &config_, &log_, {}));
        return reader.Read(period, sink);
    }
};

TEST_F(PeriodReaderTest, HandsThePeriodsLinesToTheSinkAfterTheServerTime) {
    Start(SalesOn({1, 2, 3}));
    TEventSink sink;
    ASSERT_TRUE(Read({Day(2024, 3, 2), Day(2024, 3, 4)}, sink));
    EXPECT_EQ(sink.events, (std::vector<std::string>{"begins", "2/1", "3/1"}));
    EXPECT_EQ(sink.beganAt, Day(2024, 3, 4) + TdtTools::EncodeTime(10, 0, 0));
}

// A sink that fails has said why: the read ends at once and adds no line of its own.
TEST_F(PeriodReaderTest, ASinkThatFailsEndsTheRead) {
    Start(SalesOn({1, 2, 3}));
    TEventSink sink;
    sink.failAt = 2;
    EXPECT_FALSE(Read({Day(2024, 3, 1), Day(2024, 3, 4)}, sink));
    EXPECT_EQ(sink.events, (std::vector<std::string>{"begins", "1/1", "2/1"}));
    EXPECT_EQ(log_.CountStartingWith("Błąd podczas wyciągania danych"), 0);
    EXPECT_FALSE(log_.Has(FINE, "Zakończono wyciąganie danych"));
}

// A source that hands each period one line and ends as the test says.
class TScriptedSource : public TPeriodSource {
public:
    bool Read(const TExportPeriod& period, TRowSink& sink) override {
        asked.push_back(period);
        sink.PeriodBegins(Day(2024, 3, 4) +
                          TdtTools::EncodeTime(10, 0, static_cast<int>(asked.size())));
        TPozycjaEksportu record;
        record.ReceiptId = static_cast<std::int64_t>(asked.size());
        sink.Take(record);
        return !ends || ends(asked.size());
    }

    std::vector<TExportPeriod> asked;
    // Whether the read of the n-th period (from 1) succeeds; empty: each does.
    std::function<bool(std::size_t)> ends;
};

class ExportPassTest : public RunTest {
protected:
    // The pass over the real plan and writer, with `source` in place of the reader.
    bool RunWith(TPeriodSource& source, TStopQuery stop = {}) {
        const TExportStage stage(wykazy_.get(), &config_, &log_, std::move(stop));
        TPeriodPlan plan(stage, KonfigCommitWaitOfProcess());
        TPeriodWriter writer(stage);
        TRecordingUpload upload(uploads_);
        TExportPass pass(stage, plan, source, writer, upload);
        return pass.Run();
    }

    std::vector<bool> uploads_;
};

TEST_F(ExportPassTest, EachDuePeriodIsReadWrittenRecordedAndReleasedInTurn) {
    Start(SalesOn({1, 2, 3}), Day(2024, 3, 1));
    TScriptedSource source;
    EXPECT_TRUE(RunWith(source));
    EXPECT_EQ(source.asked, (std::vector<TExportPeriod>{{Day(2024, 3, 1), Day(2024, 3, 2)},
                                                        {Day(2024, 3, 2), Day(2024, 3, 3)},
                                                        {Day(2024, 3, 3), Day(2024, 3, 4)}}));
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 4)));
    EXPECT_EQ(FilesEnding(".csv_tmp"), 3);
    EXPECT_EQ(FilesEnding(".inf_tmp"), 3);
    EXPECT_EQ(uploads_, std::vector<bool>{false});
}

// A period whose read fails after some of its lines were written: its files go, Konfig
// keeps the end of the period before, and what was exported before it is still sent.
TEST_F(ExportPassTest, APeriodThatFailsIsNeitherRecordedNorLeftToSend) {
    Start(SalesOn({1, 2, 3}), Day(2024, 3, 1));
    TScriptedSource source;
    source.ends = [](std::size_t n) { return n != 2; };
    EXPECT_FALSE(RunWith(source));
    EXPECT_EQ(source.asked.size(), 2u);
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 2)));
    EXPECT_EQ(ExportFiles().size(), 2u);
    EXPECT_EQ(FilesEnding(".csv_tmp"), 1);
    EXPECT_TRUE(log_.Has(SEVERE, "Z powodu błędów przerywam eksport"));
    EXPECT_EQ(uploads_, std::vector<bool>{false});
}

// A stop while a period is read ends the pass there: nothing of the period stays, Konfig
// is not moved, and nothing is sent.
TEST_F(ExportPassTest, AStopDuringAReadEndsThePassWithoutRecordOrUpload) {
    Start(SalesOn({1, 2, 3}), Day(2024, 3, 1));
    bool stop = false;
    TScriptedSource source;
    source.ends = [&stop](std::size_t) { return stop = true; };
    EXPECT_FALSE(RunWith(source, [&stop] { return stop; }));
    EXPECT_EQ(source.asked.size(), 1u);
    EXPECT_EQ(KonfigExport(), Stored(Day(2024, 3, 1)));
    EXPECT_TRUE(ExportFiles().empty());
    EXPECT_TRUE(uploads_.empty());
}

}  // namespace
