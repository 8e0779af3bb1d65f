#pragma once
// The service log: levelled, timestamped lines in UTF-8 files in the instance
// home, one file a day or one file with numbered rotation, a size limit,
// and a configuration-mode file for the setup window. One object may be shared
// by several threads; its lock serialises all file work.
//
// Lines are kept in memory and written out in batches: at the latest a second
// after the oldest of them was written (a thread of the log does it), when a
// WARNING or SEVERE line is written (before Write returns), on Flush and Close,
// and when the object ends. A crash loses at most the last second of INFO,
// FINE and FINEST lines.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/journal.h"
#include "platform/date_time.h"
#include "platform/log_sink.h"

class TMFile;

class TSrvLog : public TLogSink {
public:
    static constexpr std::int32_t kMaxFileSize = 104'857'600;  // 100 MiB
    static constexpr int kOneFile = 0;
    static constexpr int kFilePerDay = 1;
    // Longest time a written line waits in memory.
    static constexpr std::chrono::milliseconds kFlushInterval{1000};
    // Lines in memory beyond this many bytes are written out at once.
    static constexpr std::size_t kBufferBytes = 64 * 1024;

    TSrvLog();
    // Writes out the lines in memory and closes the file; a failure of that close is ignored.
    ~TSrvLog() override;
    TSrvLog(const TSrvLog&) = delete;
    TSrvLog& operator=(const TSrvLog&) = delete;

    // Highest level written (SEVERE 0 ... FINEST 4). Read without the lock.
    std::atomic<int> Level{FINEST};

    // On: "SrvKonf" files and always one file (naming mode 0).
    void SetConfigMode(bool on);

    // Opens the log file in `directory` (empty = the instance home) with
    // naming mode kOneFile or kFilePerDay and prefix + suffix as the file name
    // start. A maximum size below 1 or above kMaxFileSize means kMaxFileSize; a
    // count above 1 selects numbered rotation. An open file is kept. False when
    // the file cannot be created, opened or positioned. The first file opened says
    // when root became the home's owner (HomeOwnerNote).
    bool Open(const std::string& directory, int mode, const std::string& suffix,
              std::int32_t maximumSize, std::int32_t count);

    // Writes one line when level <= Level and a file is open; CR LF pairs of the
    // text are removed, ": " joining the parts they separated. A WARNING or SEVERE
    // line is in the file, with every line before it, when the call returns; others
    // may wait in memory (see above). Never throws: while the file cannot be written
    // (disk full, file gone) lines go to stderr, and the file is tried again after
    // RetryInterval(); the first line that reaches it again says what was missed.
    void Write(int level, const std::string& text) override;
    // Write for a line that reports an event. It goes to the Event Log (Windows) or the
    // journal (when stderr is the journal) with the event's ID or fields even when the
    // level keeps it out of the file; the file's line is the same as Write's.
    void WriteEvent(int level, const std::string& text, const TLogEvent& event) override;
    // Writes out the lines waiting in memory (the end of a pass, before the process ends).
    void Flush();
    void SetLevel(int level) override { Level = level; }
    bool Writes(int level) const override { return level <= Level; }

    // Writes out the lines in memory and closes the file; lines are dropped until the
    // next Open.
    void Close();

    // Path of the open file, empty when none is open.
    std::string CurrentPath() const;

    // stderr is the journal: SEVERE and WARNING lines and the lines that report an event
    // also go to the journal with their fields (log/journal.h); when journald does not
    // take them, to stderr with the journal's priority prefixes ("<3>", "<4>").
    void SetStderrJournal(bool journal) { stderrJournal_ = journal; }
    // The identifier and instance the journal's lines carry.
    void SetJournalIdentity(const TJournalIdentity& identity);
    // SEVERE lines also go to stderr as they are (one pass or export run from a terminal:
    // the reason of a failure is seen where the command was given).
    void SetStderrErrors(bool on) { stderrErrors_ = on; }
    // True while lines go to stderr because the file cannot be written.
    bool FileFailing() const;
    void SetRetryIntervalForTesting(std::chrono::milliseconds interval) {
        retryInterval_ = interval;
    }
    // Tests: the journal's entries go to `sender` (true: taken) instead of journald.
    void SetJournalSenderForTesting(std::function<bool(const std::vector<std::string>&)> sender);

private:
    // Write and WriteEvent; `event` None for a plain line.
    void WriteLine(int level, const std::string& text, const TLogEvent& event);
    // The line to the Event Log, the journal or stderr, as the setters above say; true
    // when it went to the journal (or, refused there, to stderr as the journal).
    bool ReportOutside(int level, const std::string& text, const TLogEvent& event);
    bool OpenFile(const std::string& directory, int mode, const std::string& suffix,
                  std::int32_t maximumSize, std::int32_t count);
    std::string PathOf(const std::string& name) const;
    // prefix + ".log" or prefix + "_" + date + ".log"; stores today as the name date.
    std::string NormalPath(TDateTime now);
    // prefix + "_" + date + "_" + time + ".log"; stores today as the name date.
    std::string TimestampedPath(TDateTime now);
    std::string NumberedPath(int number) const;
    // Moves the closed, oversized file away: numbered rotation or a timestamped name.
    void RotateClosedFile(const std::string& path, TDateTime now);
    void RotateNumbered(TDateTime now);
    static std::unique_ptr<TMFile> OpenAtEnd(const std::string& path);
    // The file part of Write: reopen, day change, rotation, the line itself.
    void WriteToFile(const std::string& line, TDateTime now);
    // The same, the line kept in memory; written out at once when `writeThrough`.
    // `kept` turns true once the line is in memory; `journaled`: the journal has it.
    void AppendToFile(int level, bool journaled, const std::string& line, std::size_t textStart,
                      TDateTime now, bool writeThrough, bool& kept);
    // Writes the lines in memory to the open file; raises as the file does.
    void WritePending();
    // WritePending; a failure sends the lines to stderr as FileFailed does.
    void FlushPending() noexcept;
    // The file cannot be written (the exception being handled says why): lines go to
    // stderr until the next attempt, those in memory first. `since` is the head of the
    // earliest line that did not reach the file.
    void FileFailed(const std::string& since, bool journal);
    void FallBackToStderr(int level, const std::string& line, const std::string& text);
    // The thread that writes out lines a second old.
    void FlushWhenDue();

    mutable std::recursive_mutex lock_;
    std::unique_ptr<TMFile> file_;
    std::string directory_;
    std::string prefix_;
    TDateTime nameDate_ = 0;
    int namingMode_ = kOneFile;
    bool configMode_ = false;
    bool homeOwnerNoted_ = false;
    std::int32_t maximumSize_ = -1;
    std::int32_t fileCount_ = -1;
    std::atomic<bool> stderrJournal_{false};
    std::atomic<bool> stderrErrors_{false};
    TJournalIdentity journalIdentity_;
    std::function<bool(const std::vector<std::string>&)> journalSender_ = SendToJournal;
    // Set while the file cannot be written: since when, why, next attempt.
    bool failing_ = false;
    std::string failingSince_;
    std::string failingReason_;
    std::chrono::steady_clock::time_point retryAt_{};
    std::chrono::milliseconds retryInterval_{10'000};

    // Whole lines with their terminators, not yet in the file, and where each ends.
    struct TPendingLine {
        std::size_t end;
        std::size_t textStart;
        int level;
        bool journaled;  // the journal has it already
    };
    std::string pending_;
    std::vector<TPendingLine> pendingLines_;
    std::chrono::steady_clock::time_point oldestPendingAt_{};
    // Size of the file at its last write or check; with pending_ what the file will hold.
    std::uint64_t fileSize_ = 0;
    std::condition_variable_any flushDue_;
    bool stopFlushing_ = false;
    std::thread flusher_;
};

// True when stderr is the systemd journal: JOURNAL_STREAM names stderr's device
// and inode (an inherited variable with stderr redirected elsewhere does not count).
bool StderrIsJournal();

// One line to stderr in a single write; with `journal`, after the priority
// prefix of the level ("<3>" SEVERE ... "<7>" FINEST).
void WriteStderrLine(int level, const std::string& text, bool journal);

// The limits of the service's log files, as whoever opens the log read them: how many
// numbered files and the size of each in megabytes; -1 for none.
struct TLogFileLimits {
    int Count = -1;
    int Megabytes = -1;
};

// Opens the log of an instance in the instance home: one file a day, or numbered files
// when the limits say so (a size above 100 MB or below 1 MB is 100 MB). Never throws.
void OpenServiceLog(TSrvLog& log, const std::string& instanceName,
                    const TLogFileLimits& limits = {});
