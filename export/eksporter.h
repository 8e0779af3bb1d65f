#pragma once
// The export engine: one object performs one export pass through its stages (the period
// plan, the period reader, the period writer and the upload; see export_pass.h), and the
// rules of the lines the export files hold.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_pass.h"
#include "export/export_record.h"
#include "export/export_stage.h"
#include "export/period_file_set.h"
#include "export/period_plan.h"
#include "platform/date_time.h"
#include "transfer/ftp_settings.h"

class TDmTarvaWDWykazy;
class TSrvConfig;

// The normal files of `directory` (ending in '/', or empty for the working folder)
// matching "*." + pattern, hidden files excluded, as directory + name in name order.
// Raises EMException when the folder cannot be read.
std::vector<std::string> ExportFilesIn(const std::string& directory, const std::string& pattern);

// The fiscal receipt number after "P:" (its decimal digits, 32-bit); none when absent.
std::optional<std::int32_t> FiscalNumberOf(std::string_view attributes);

// Header lines of the two files.
extern const char kInfoFileHeader[];
extern const char kDataFileHeader[];

// The shop columns of an info file line.
struct TShopInfo {
    std::string ShopName;
    std::string StreetNumber;
    std::string City;
    std::string ZipCode;
    std::string TaxId;
    std::string Email;
    std::string Phone;
    std::string ShopId;
};

// A text value as a column: tab, CR and LF each become one space, then the text is cut
// to `maxChars` characters (code points); 0 keeps the whole text.
std::string ColumnText(std::string_view text, std::size_t maxChars = 0);

// Appends the 20 columns of a data line (no line end).
void AppendDataLine(std::string& line, const TPozycjaEksportu& record);
// Appends the OperationDate column text.
void AppendOperationDate(std::string& line, TDateTime value);
// The 11 columns of an info file line.
std::string InfoLine(const TShopInfo& shop, std::int64_t registerNumber,
                     const std::string& registerName, const std::string& storageName);

// Renames without ever replacing an existing target; false (errno set) on failure.
bool MoveFileNoReplace(const std::string& from, const std::string& to);

class TEksporter {
public:
    TEksporter(TDmTarvaWDWykazy* wykazy, TSrvConfig* config, TLogSink* log, TDateTime sendFromDate,
               TStopQuery stopRequested, bool sendPending);
    ~TEksporter();
    TEksporter(const TEksporter&) = delete;
    TEksporter& operator=(const TEksporter&) = delete;

    // One explicit period from the whole day of `from` to the day after `to`; the run
    // then neither reads nor writes the last export date.
    void SetPeriod(TDateTime from, TDateTime to);
    // True when every due period was exported (or none was due); Outcome() tells more.
    bool Run();
    const TPassOutcome& Outcome() const;

    static std::string ExtractFiscalNumber(const std::string& text);
    static const std::string& ProductTypeName(std::int64_t typTowaru, std::int64_t sledzPartii);
    static void AddPaymentForm(double amount, TPaymentForm form, TPaymentSlots& slots);
    static std::string FormatOperationDate(TDateTime value);

    // Polls of 100 ms each 7-Zip call may take.
    void SetPackPollLimit(int polls);
    // How long the commit of a period's date waits for a busy back office.
    void SetCommitWait(std::chrono::milliseconds wait);

    // Server, user, password (plain), port, passive flag, folder and time-out for the upload.
    const TFtpSettings& Transfer() const;

private:
    // The stages of the pass, in the order they are built.
    struct TStages;
    std::unique_ptr<TStages> stages;
};
