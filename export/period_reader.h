#pragma once
// The period reader: extracts one period's receipt items, then its document items, from
// the back office, and hands each as an export line to a sink, in the data file's order.

#include <memory>
#include <string>

#include "export/export_record.h"
#include "export/export_stage.h"
#include "export/period_plan.h"

class TExportCatalogue;
class TKMQuery;
class TMField;

// Takes a period's lines as they are read.
class TRowSink {
public:
    virtual ~TRowSink() = default;
    // The server's time as the period's reading begins, before its first line.
    virtual void PeriodBegins(TDateTime serverTime) { (void)serverTime; }
    // One line. A sink that fails logs why and raises TSinkFailed: the read then ends.
    virtual void Take(const TPozycjaEksportu& record) = 0;
};

// Raised by a sink whose failure is logged already.
struct TSinkFailed {};

// Reads a period's lines into a sink.
class TPeriodSource {
public:
    virtual ~TPeriodSource() = default;
    // Hands every line of `period` to `sink`; false when the read failed (logged) or was
    // stopped. Raises EDatabaseWait when the back office does not answer.
    virtual bool Read(const TExportPeriod& period, TRowSink& sink) = 0;
};

// The period source of the back office. Registers, goods, groups and units are read once,
// at the first period, and kept for the later ones.
class TPeriodReader : public TExportStage, public TPeriodSource {
public:
    explicit TPeriodReader(const TExportStage& stage);
    ~TPeriodReader() override;
    TPeriodReader(const TPeriodReader&) = delete;
    TPeriodReader& operator=(const TPeriodReader&) = delete;

    bool Read(const TExportPeriod& period, TRowSink& sink) override;

    // The receipt statement: every item with its receipt's and product's values, in the
    // order of the data file. The extraction reads the same rows narrower (the statements
    // below, the catalogue in memory); the statement stays the measure of what it gives.
    std::string BuildReceiptQuery(const TExportPeriod& period);
    // The receipts of a period, in order of sale time (then id); its bounds are the
    // statement's two values (PeriodValues).
    virtual std::string BuildReceiptHeaderQuery();
    // The items of the period's receipts in the receipt statement's order (with their own
    // code when PozPar has one).
    std::string BuildReceiptItemQuery(bool itemCodes);
    void PrepareDocumentQuery(const TExportPeriod& period, TKMQuery& query);

private:
    bool ExtractReceipts(const TExportPeriod& period, TRowSink& sink);
    std::string ReceiptPeriodCondition();
    bool ExtractDocuments(const TExportPeriod& period, TRowSink& sink);
    // Sets the record's register from the row; false (and the SEVERE line) when the
    // number is above 99 and the row is skipped. `id` names the receipt or document.
    bool TakeCashRegister(const TExportPeriod& period, const TMField& numerKasy, const TMField& id,
                          TPozycjaEksportu& record);
    // After the `count`-th line: every 100 lines the INFO line of how many, and false when
    // a stop is requested.
    bool GoesOn(int count);

    std::unique_ptr<TExportCatalogue> catalogue;
};
