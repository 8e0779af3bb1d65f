#pragma once
// The export engine: one object performs one export pass. It works out the
// periods due, extracts each period's receipt and document items, writes the
// data file and the info file, makes them ready for upload (packed with 7-Zip
// when configured), records how far the export has got in Konfig, and at the
// end hands over to the upload of every pending file.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/seven_zip.h"
#include "export/export_record.h"
#include "export/period_file_set.h"
#include "platform/date_time.h"
#include "platform/log_sink.h"
#include "platform/text_file.h"
#include "transfer/ftp_settings.h"

class TDmTarvaWDWykazy;
class TExportCatalogue;
class TKMQuery;
class TMField;
class TSrvConfig;
class TTarvaBazaDanych;

using TStopQuery = std::function<bool()>;

// The Konfig row holding the end of the last exported period.
inline constexpr char kKonfigGroup[] = "BrovikKonfig";
inline constexpr char kKonfigName[] = "Eksport";

// The normal files of `directory` (ending in '/', or empty for the working folder)
// matching "*." + pattern, hidden files excluded, as directory + name in name order.
// Raises EMException when the folder cannot be read.
std::vector<std::string> ExportFilesIn(const std::string& directory, const std::string& pattern);

// Schedule values of "CzestoscWysylki".
constexpr int kScheduleDaily = 0;
constexpr int kScheduleWeekly = 1;
constexpr int kScheduleMonthly = 2;

// Period start to period end (exclusive), in ascending order of start.
using TExportPeriods = std::map<TDateTime, TDateTime>;

// The periods from `from` to `to` for a schedule: frequency 1 weekly (weekday 1 = Monday
// ... 7 = Sunday, above 7 read as 1), 2 monthly (day of the month, above 31 read as 1),
// anything else daily. Only complete periods.
std::vector<std::pair<TDateTime, TDateTime>> SchedulePeriods(TDateTime from, TDateTime to,
                                                             int frequency, int weekday,
                                                             int monthDay);

// How many of the periods (ascending), from the first, reach the booking time `newest`:
// the periods after the one holding it hold no sale yet. 0 when `newest` is 0 (none).
std::size_t PeriodsUpToBooking(const std::vector<std::pair<TDateTime, TDateTime>>& periods,
                               TDateTime newest);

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

// The two files of the period being exported, from its first line until they are
// finished; files of a period that ends unfinished are removed with this object.
struct TPeriodFiles {
    TMFile Data;
    TMFile Info;
    // Once finished: the period's files under their names waiting for Konfig.
    std::vector<std::string> Waiting;
    bool Created = false;
    bool Finished = false;
    TPeriodFiles() = default;
    TPeriodFiles(const TPeriodFiles&) = delete;
    TPeriodFiles& operator=(const TPeriodFiles&) = delete;
    ~TPeriodFiles();
};

// What one pass achieved, for exit statuses and the service's status text.
struct TPassOutcome {
    // Every due period was exported (or none was due).
    bool Exported = false;
    // Files with an upload name left in the export folder after the pass (sent
    // later); -1 when the folder could not be read.
    int FilesWaiting = -1;
    // End (exclusive) of the last exported period, as Konfig records it; 0 unknown.
    TDateTime ExportedUntil = 0;
    // Files the pass sent.
    int FilesSent = 0;
    // Receipt and document lines left out: a cash register number over 99, a zero quantity.
    int SkippedRegisterOver99 = 0;
    int SkippedZeroQuantity = 0;
    // The periods whose files became sendable, each by its files' stamp.
    struct TReleased {
        std::string Stamp;
        TDateTime From = 0;
        TDateTime To = 0;
    };
    std::vector<TReleased> Released;
};

class TEksporter {
public:
    TEksporter(TDmTarvaWDWykazy* wykazy, TSrvConfig* config, TLogSink* log, TDateTime sendFromDate,
               TStopQuery stopRequested, bool sendPending);
    virtual ~TEksporter();
    TEksporter(const TEksporter&) = delete;
    TEksporter& operator=(const TEksporter&) = delete;

    // One explicit period from the whole day of `from` to the day after `to`; the run
    // then neither reads nor writes the last export date.
    void SetPeriod(TDateTime from, TDateTime to);
    // True when every due period was exported (or none was due); Outcome() tells more.
    bool Run();
    const TPassOutcome& Outcome() const { return outcome; }

    // Steps of the run, each usable on its own.
    // The periods from dateFrom to dateTo by the schedule, up to the one holding the newest
    // booking (Zmiana) of a receipt or document the export takes: later periods hold no sale
    // yet and stay for a later pass, so the last export date never passes the newest data.
    void BuildPeriods();
    // The latest booking time (Zmiana) of the receipts and documents the export takes, at
    // or after `from` (0: no lower limit) and before `to`; 0 when there is none.
    TDateTime NewestBooking(TDateTime from, TDateTime to);
    TDateTime FirstExportDate();
    // Extracts the period's lines and writes each into the period's data file as it
    // comes (the files are prepared at the first line; a period without lines has none).
    bool ExtractData();
    // The receipt statement: every item with its receipt's and product's values, in the
    // order of the data file. The extraction reads the same rows narrower (the statements
    // below, the catalogue in memory); the statement stays the measure of what it gives.
    std::string BuildReceiptQuery();
    // The receipts of the period, in order of sale time (then id).
    virtual std::string BuildReceiptHeaderQuery();
    // The items of the period's receipts in the receipt statement's order (with their own
    // code when PozPar has one).
    std::string BuildReceiptItemQuery(bool itemCodes);
    void PrepareDocumentQuery(TKMQuery& query);
    // Names both files and creates them; a name already taken moves to the next stamp.
    void PrepareFiles(TMFile& dataFile, TMFile& infoFile);
    // Writes the data lines still waiting, then the info file.
    void WriteData(TMFile& dataFile, TMFile& infoFile);
    // Syncs and closes the period's files, packs them when configured, and gives them
    // their names waiting for Konfig to record `periodEnd` (period.Waiting), on the disk.
    // On failure nothing of them is left but the files being written, which DiscardFiles
    // removes.
    bool FinishFiles(TPeriodFiles& period, TDateTime periodEnd);
    // WriteData and FinishFiles on the period's files, with the failures logged; true
    // when the period's files wait for Konfig (or the period had no line).
    bool SaveFiles();
    // Removes the period's files unless they were finished.
    void DiscardFiles();
    // Settles what an earlier pass left in the export directory: removes the files of a
    // period still being written or packed (one line each); a set waiting for Konfig
    // becomes sendable when Konfig records its period (or a file of it has its upload name
    // already), and is removed when it does not (one line per set).
    void SettleLeftovers();
    // Gives files waiting for Konfig their upload names; false when one keeps waiting (the
    // next pass settles it).
    bool ReleaseFiles(const std::vector<std::string>& waiting);
    // The files of the period being exported once FinishFiles finished them, under their
    // waiting names; none without the period's files.
    const std::vector<std::string>& PendingFiles() const;
    // Renames a sendable file to its kept name (KeptPathOf) and returns that path;
    // `renamed` (when given) tells whether the rename happened.
    std::string RemoveTempSuffix(const std::string& path, bool* renamed = nullptr);
    void LogException(const std::exception* error, const std::string& prefix);
    void Log(int level, const std::string& text);

    static std::string ExtractFiscalNumber(const std::string& text);
    static const std::string& ProductTypeName(std::int64_t typTowaru, std::int64_t sledzPartii);
    static void AddPaymentForm(double amount, TPaymentForm form, TPaymentSlots& slots);
    static std::string FormatOperationDate(TDateTime value);

    const TExportPeriods& Periods() const { return periods; }
    // The files of the period being exported; null before its first line.
    const TPeriodFiles* Files() const { return files.get(); }
    TDateTime DateFrom() const { return dateFrom; }
    TDateTime DateTo() const { return dateTo; }
    void SetRange(TDateTime from, TDateTime to) {
        dateFrom = from;
        dateTo = to;
    }
    // Polls of 100 ms each 7-Zip call may take.
    void SetPackPollLimit(int polls) { packPollLimit = polls; }
    // How long the commit of a period's date waits for a busy back office.
    void SetCommitWait(std::chrono::milliseconds wait) { commitWait = wait; }

    // Server, user, password (plain), port, passive flag, folder and time-out for the upload.
    const TFtpSettings& Transfer() const { return transfer; }

    // Clears `files` and adds directory + name of every normal file of the export
    // directory matching "*." + pattern, in name order; returns how many.
    int ListExportFiles(std::vector<std::string>& files, const std::string& pattern);

protected:
    // Sends every file of the export directory with an upload name ("_tmp"), one
    // connection per file. Called at the end of a run and, with true, when no period
    // was due and sendPending is set.
    virtual void UploadFiles(bool sendPendingOnly);
    // Takes each extracted line in file order: writes it into the period's data file,
    // preparing the files at the first line.
    virtual void WriteRecord(const TPozycjaEksportu& record);

private:
    // A write of the period's files failed; the failure is logged already.
    struct TWriteFailed {};

    // The pass itself; Run adds the outcome.
    bool RunPeriods();
    // The last export date `recorded` lies after `today`: the clock was ahead when it was
    // written, or is behind now. Says so, and gives the date to export from: the end of the
    // day of the newest booking before today, recorded in Konfig at once; or `recorded`
    // itself (konfigKeptAhead) when there is no such booking, or when bookings already
    // recorded as exported lie after today (moving back would send those days again).
    TDateTime RestartAfterClockJump(TDateTime recorded, TDateTime today);
    int CountWaitingFiles();
    void AfterSend(const std::string& path);

    bool StopRequested() const;
    bool Logs(int level) const { return log != nullptr && log->Writes(level); }
    TTarvaBazaDanych& Database() const;
    std::string ExportDirectory();
    bool ExtractReceipts();
    std::string ReceiptPeriodCondition();
    bool ExtractDocuments();
    // Sets the record's register from the row; false (and the SEVERE line) when the
    // number is above 99 and the row is skipped. `id` names the receipt or document.
    bool TakeCashRegister(const TMField& numerKasy, const TMField& id, TPozycjaEksportu& record);
    // FinishFiles with packing: the period's files packed in their pack folder (named in
    // `packFolder` while it stands), the archive under its waiting name.
    bool PackToWaiting(const TPeriodFileSet& set, TPeriodFiles& period, std::string& packFolder);
    // FinishFiles without packing: the info file, then the data file under waiting names.
    bool RenameToWaiting(const TPeriodFileSet& set, TPeriodFiles& period);
    // Renames without replacing; the SEVERE line when the rename fails.
    bool MoveOrSay(const std::string& from, const std::string& to);
    // Writes the waiting lines to the data file once there are enough of them (or all).
    void WriteBatch(TMFile& file, bool all);
    void SyncExportDirectory(const std::string& path);
    // The end Konfig records, for the sets of waiting files SettleLeftovers finds; none
    // (the reason logged) when it cannot be read.
    std::optional<TDateTime> RecordedForLeftovers();
    // Removes a set of waiting files whose period Konfig does not record.
    void RemoveWaitingSet(const std::vector<std::string>& waiting);
    // After a failed commit the period's files go by what Konfig holds, when it can be read;
    // otherwise they keep waiting for the next pass.
    void SettleAfterFailedCommit(const std::vector<std::string>& waiting, TDateTime periodEnd);

    bool explicitPeriod = false;
    bool sendPending = false;
    // The last export date lies after today and stays: nothing is exported.
    bool konfigKeptAhead = false;
    TDateTime dateTo = 0;
    TDateTime dateFrom = 0;
    TDateTime sendFromDate = 0;
    TExportPeriods periods;
    TDmTarvaWDWykazy* wykazy;
    TFtpSettings transfer;
    TSrvConfig* config;
    TLogSink* log;
    std::unique_ptr<TPeriodFiles> files;
    // The server's time for the stamp of the period's files, taken before a statement
    // streams the lines: the connection then serves nothing else.
    std::optional<TDateTime> fileStampTime;
    // Registers, goods, groups and units, read at the pass's first extraction.
    std::unique_ptr<TExportCatalogue> catalogue;
    // Data lines, converted, not yet written.
    std::string batch;
    TStopQuery stopRequested;
    TPassOutcome outcome;
    int packPollLimit = kPack7ZipPollLimit;
    std::chrono::milliseconds commitWait;
};
