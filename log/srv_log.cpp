/*
 * Writes the service's log lines to a rotating file and, by level and event, to the Event Log, the
 * journal or stderr. WriteLine builds each line's head and reports the line outside; AppendToFile
 * then buffers it in pending_. The buffer is written at once for WARNING and worse, when it is
 * full, on a day change or a rotation; otherwise the FlushWhenDue thread writes it kFlushInterval
 * after its oldest line. When a write throws, FileFailed sends the buffered lines to stderr, and
 * lines go there until retryInterval_ has passed and a write succeeds. lock_ guards all state, and
 * lines are dropped while file_ is null.
 */
#include "log/srv_log.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "log/event_log.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/home_owner.h"
#include "platform/instance_home.h"
#include "platform/konwersja.h"
#include "platform/text_file.h"

namespace {

// A Megabytes limit above 100 falls back to kMaxFileSize rather than being multiplied (see
// OpenServiceLog).
constexpr std::int64_t kBytesPerMegabyte = 1'048'576;
constexpr int kMaxFileSizeMegabytes = 100;

// The level's name padded to 7 characters; 7 blanks for an unknown level.
const char* PaddedLevelName(int level) {
    switch (level) {
        case SEVERE:
            return "SEVERE ";
        case WARNING:
            return "WARNING";
        case INFO:
            return "INFO   ";
        case FINE:
            return "FINE   ";
        case FINEST:
            return "FINEST ";
        default:
            return "       ";
    }
}

// CR LF pairs go; where they stood between two parts of the text, ": " joins
// them. Removing a pair may join a CR before it with an LF after it.
char* TwoDigits(char* out, unsigned value) {
    *out++ = static_cast<char>('0' + value / 10 % 10);
    *out++ = static_cast<char>('0' + value % 10);
    // Only the last two decimal digits are written, and the position after them is returned so
    // calls chain: 7 gives "07", 123 gives "23".
    return out;
}

// "DD-MM-YY|HH:MM:SS|LEVEL  |" into `out` (room for 64); its length. The date and time of
// the last second are kept: a second's lines format them once.
std::size_t LineHead(char* out, TDateTime now, int level) {
    // The whole second as Decode rounds it.
    const std::int64_t millis = std::llround(now * 86'400'000.0);
    // Floor division for negative values: millis -1 gives second -1, not 0.
    const std::int64_t second = millis >= 0 ? millis / 1000 : (millis - 999) / 1000;
    // This is a per-thread cache of the last stamp. lastLength == 0 forces the first format even
    // when second equals the initial -1.
    thread_local std::int64_t lastSecond = -1;
    thread_local char lastStamp[32];
    thread_local std::size_t lastLength = 0;
    if (second != lastSecond || lastLength == 0) {
        const TDateTimeParts p = TdtTools::Decode(now);
        char* at = lastStamp;
        at = TwoDigits(at, static_cast<unsigned>(p.Day));
        *at++ = '-';
        at = TwoDigits(at, static_cast<unsigned>(p.Month));
        *at++ = '-';
        // Year modulo 1000 shows two digits below 100 and three from 100: 24 gives "24", 124 gives
        // "124".
        const unsigned year = static_cast<unsigned>(p.Year % 1000);
        if (year >= 100) {
            *at++ = static_cast<char>('0' + year / 100);
        }
        at = TwoDigits(at, year);
        *at++ = '|';
        at = TwoDigits(at, static_cast<unsigned>(p.Hour));
        *at++ = ':';
        at = TwoDigits(at, static_cast<unsigned>(p.Minute));
        *at++ = ':';
        at = TwoDigits(at, static_cast<unsigned>(p.Second));
        *at++ = '|';
        // With a two-digit year the stamp is 18 characters, the width that WriteLine and
        // FileFailed cut at.
        lastLength = static_cast<std::size_t>(at - lastStamp);
        lastSecond = second;
    }
    std::memcpy(out, lastStamp, lastLength);
    std::memcpy(out + lastLength, PaddedLevelName(level), 7);
    out[lastLength + 7] = '|';
    // The head is the stamp, the 7-character level name and '|': 26 characters with a two-digit
    // year.
    return lastLength + 8;
}

// "a\r\nb" gives "a: b", "a:\r\nb" gives "a: b", and "a\r\n\r\nb" also gives "a: b". A trailing
// "\r\n" just goes, and a leading one adds no separator because nothing precedes it.
void JoinCrLfParts(std::string& text) {
    if (text.find("\r\n") == std::string::npos) {
        return;
    }
    std::string joined;
    joined.reserve(text.size());
    bool partEnded = false;
    for (const char c : text) {
        if (c == '\n' && !joined.empty() && joined.back() == '\r') {
            joined.pop_back();
            partEnded = true;
            continue;
        }
        // A CR right after a removed pair may start another pair, so the separator waits for the
        // next other character.
        if (partEnded && c != '\r') {
            if (!joined.empty() && !joined.ends_with(": ")) {
                joined += joined.back() == ':' ? " " : ": ";
            }
            partEnded = false;
        }
        joined += c;
    }
    text = std::move(joined);
}

std::string DateText(const TDateTimeParts& p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", static_cast<unsigned>(p.Year),
                  static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day));
    return buffer;
}

// The milliseconds keep two rotations within one second from getting the same name.
std::string DateTimeText(const TDateTimeParts& p) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u_%02u-%02u-%02u-%03u",
                  static_cast<unsigned>(p.Year), static_cast<unsigned>(p.Month),
                  static_cast<unsigned>(p.Day), static_cast<unsigned>(p.Hour),
                  static_cast<unsigned>(p.Minute), static_cast<unsigned>(p.Second),
                  static_cast<unsigned>(p.Millisecond));
    return buffer;
}

}  // namespace

TSrvLog::TSrvLog() = default;

// stopFlushing_ is set under the lock so the flusher cannot check it and then miss the notify. The
// thread is joined before Close, so it never touches file_ while Close flushes and releases it.
TSrvLog::~TSrvLog() {
    {
        std::lock_guard guard(lock_);
        stopFlushing_ = true;
    }
    flushDue_.notify_all();
    if (flusher_.joinable()) {
        flusher_.join();
    }
    Close();
}

// Config mode forces one file, both now and in later OpenFile calls, whatever mode they pass.
void TSrvLog::SetConfigMode(bool on) {
    std::lock_guard guard(lock_);
    configMode_ = on;
    if (on) {
        namingMode_ = kOneFile;
    }
}

std::string TSrvLog::PathOf(const std::string& name) const {
    return directory_ + "/" + name;
}

// Records nameDate_, which WriteToFile and AppendToFile compare with the current day to spot a day
// change. Numbered rotation and every naming mode other than kFilePerDay use the plain prefix.log.
std::string TSrvLog::NormalPath(TDateTime now) {
    nameDate_ = TdtTools::Date(now);
    if (fileCount_ > 1 || namingMode_ != kFilePerDay) {
        return PathOf(prefix_ + ".log");
    }
    return PathOf(prefix_ + "_" + DateText(TdtTools::Decode(now)) + ".log");
}

std::string TSrvLog::TimestampedPath(TDateTime now) {
    nameDate_ = TdtTools::Date(now);
    return PathOf(prefix_ + "_" + DateTimeText(TdtTools::Decode(now)) + ".log");
}

std::string TSrvLog::NumberedPath(int number) const {
    return PathOf(prefix_ + "_" + std::to_string(number) + ".log");
}

// With count 3: Service_2.log is not moved, Service_1.log replaces it, then Service.log becomes
// Service_1.log. Going from the highest number down frees each target before the file below moves
// into it. A target that cannot be removed is renamed aside under a timestamped name without
// ".log".
void TSrvLog::RotateNumbered(TDateTime now) {
    const int count = fileCount_;
    for (int i = count - 1; i >= 0; --i) {
        const std::string current = i == 0 ? PathOf(prefix_ + ".log") : NumberedPath(i);
        if (i >= count - 1 || !PathExists(current)) {
            continue;
        }
        const std::string target = NumberedPath(i + 1);
        if (!RemoveFile(target) && PathExists(target)) {
            RenameNoReplace(target, PathOf(prefix_ + "_" + DateTimeText(TdtTools::Decode(now))));
        }
        RenameNoReplace(current, target);
    }
}

// Only the single-file case uses path; numbered rotation always starts from prefix.log.
void TSrvLog::RotateClosedFile(const std::string& path, TDateTime now) {
    if (fileCount_ > 1) {
        RotateNumbered(now);
    } else {
        RenameNoReplace(path, TimestampedPath(now));
    }
}

std::unique_ptr<TMFile> TSrvLog::OpenAtEnd(const std::string& path) {
    auto file = std::make_unique<TMFile>();
    file->SetPath(path);
    file->SetReadOnly(false);
    // Appending: other writers of the same file (another process, an editor) can
    // never overwrite a line, nor this log theirs.
    file->SetAppend(true);
    file->Open();
    return file;
}

// The home owner note is written once per object, after the first successful open.
bool TSrvLog::Open(const std::string& directory, int mode, const std::string& suffix,
                   std::int32_t maximumSize, std::int32_t count) {
    const bool opened = OpenFile(directory, mode, suffix, maximumSize, count);
    if (opened && !homeOwnerNoted_) {
        homeOwnerNoted_ = true;
        if (const std::string note = HomeOwnerNote(); !note.empty()) {
            Write(INFO, note);
        }
    }
    return opened;
}

bool TSrvLog::OpenFile(const std::string& directory, int mode, const std::string& suffix,
                       std::int32_t maximumSize, std::int32_t count) {
    // Callers open while no other thread writes; the lock costs nothing then.
    std::lock_guard guard(lock_);
    namingMode_ = configMode_ ? kOneFile : mode;
    fileCount_ = count;
    // A size below 1 or above kMaxFileSize means kMaxFileSize, so the -1 from OpenServiceLog
    // selects the largest file.
    maximumSize_ = maximumSize < 1 || maximumSize > kMaxFileSize ? kMaxFileSize : maximumSize;
    directory_ = directory.empty() ? InstanceHome() : directory;
    // A trailing '/' is dropped unless the directory is just "/".
    if (directory_.size() > 1 && directory_.back() == '/') {
        directory_.pop_back();
    }
    prefix_ = (configMode_ ? "SrvKonf" : "Service") + suffix;
    try {
        const TDateTime now = TdtTools::Now();
        const std::string path = fileCount_ > 1 ? PathOf(prefix_ + ".log") : NormalPath(now);
        // A file that is already open is kept, so reopening only changes the settings. A newly
        // opened file over the limit is rotated before its first line.
        if (!file_ || !file_->IsOpen()) {
            auto file = OpenAtEnd(path);
            if (file->GetSize() > static_cast<std::uint64_t>(maximumSize_)) {
                file->Close();
                RotateClosedFile(path, now);
                file = OpenAtEnd(path);
            }
            file_ = std::move(file);
            fileSize_ = file_->GetSize();
        }
        failing_ = false;
        return true;
    } catch (...) {
        // Lines go to stderr until the file can be opened.
        if (!file_) {
            file_ = std::make_unique<TMFile>();
            file_->SetPath(fileCount_ > 1 ? PathOf(prefix_ + ".log") : NormalPath(TdtTools::Now()));
            file_->SetReadOnly(false);
        }
        return false;
    }
}

void TSrvLog::SetJournalIdentity(const TJournalIdentity& identity) {
    std::lock_guard guard(lock_);
    journalIdentity_ = identity;
}

void TSrvLog::SetJournalSenderForTesting(
    std::function<bool(const std::vector<std::string>&)> sender) {
    std::lock_guard guard(lock_);
    journalSender_ = std::move(sender);
}

void TSrvLog::Write(int level, const std::string& text) {
    WriteLine(level, text, TLogEvent{});
}

void TSrvLog::WriteEvent(int level, const std::string& text, const TLogEvent& event) {
    WriteLine(level, text, event);
}

// Returns true only when the line took the journal route, to journald or to stderr if journald
// refused it; callers must then not copy it to stderr again. Without the journal, SEVERE lines go
// to stderr here when stderrErrors_ is set.
bool TSrvLog::ReportOutside(int level, const std::string& text, const TLogEvent& event) {
    ReportToEventLog(level, text, event);
    if (stderrJournal_.load() && (level <= WARNING || event.Kind != TEventKind::None)) {
        if (!journalSender_(JournalFields(level, text, journalIdentity_, event))) {
            WriteStderrLine(level, text, true);
        }
        return true;
    }
    if (level == SEVERE && stderrErrors_.load()) {
        WriteStderrLine(level, text, false);
    }
    return false;
}

void TSrvLog::WriteLine(int level, const std::string& text, const TLogEvent& event) {
    // Smaller levels are more severe, so the file keeps a line at least as severe as Level. A line
    // reporting an event goes on to the outside reporters even when the file would not take it.
    const bool inFile = level <= Level.load(std::memory_order_relaxed);
    if (!inFile && event.Kind == TEventKind::None) {
        return;
    }
    std::lock_guard guard(lock_);
    // Before Open or after Close the line is dropped, outside reports included.
    if (!file_) {
        return;
    }

    // Most lines have no CR LF parts: no copy of them.
    std::string joined;
    const bool hasParts = text.find("\r\n") != std::string::npos;
    if (hasParts) {
        joined = text;
        JoinCrLfParts(joined);
    }
    const std::string& cleaned = hasParts ? joined : text;

    // One clock reading for date and time, so a line near midnight never mixes two days.
    const TDateTime now = TdtTools::Now();
    char head[64];
    const std::size_t headLength = LineHead(head, now, level);
    std::string line;
    line.reserve(headLength + cleaned.size());
    line.append(head, headLength);
    line += cleaned;
    // Conversion starts after the head, which is left untouched. The outside reporters get
    // cleaned, not the converted line.
    TTarvaKonwersja::KonwertujPLString(line, headLength, TTarvaKonwersja::kKodowanieWewnetrzne,
                                       TTarvaKonwersja::kKodowanieUtf8);

    const bool journaled = ReportOutside(level, cleaned, event);
    if (!inFile) {
        return;
    }
    const bool journal = stderrJournal_.load();
    // While failing, the file is not tried again before retryAt_; the line goes to stderr unless
    // it was journaled.
    if (failing_ && std::chrono::steady_clock::now() < retryAt_) {
        if (!journaled) {
            FallBackToStderr(level, line, cleaned);
        }
        return;
    }
    bool kept = false;
    try {
        // failing_ clears only after the notice line is written, so a throw here leaves it set,
        // and FileFailed then only moves retryAt_.
        if (failing_) {
            // Straight to the file, so that the next line knows whether it can be written.
            WriteToFile(std::string(head, 18) + PaddedLevelName(WARNING) +
                            "|Dziennik nie był zapisywany od " + failingSince_ + " (" +
                            failingReason_ +
                            "); wiersze z tego czasu trafiły na standardowe wyjście błędów.",
                        now);
            failing_ = false;
            WriteToFile(line, now);
        } else {
            AppendToFile(level, journaled, line, headLength, now, level <= WARNING, kept);
        }
    } catch (...) {
        // since is the oldest unwritten line, so its stamp tells when lines stopped reaching the
        // file.
        FileFailed(pendingLines_.empty() ? line : pending_, journal);
        // A kept line is in pending_, which FileFailed has already sent to stderr.
        if (!kept && !journaled) {
            FallBackToStderr(level, line, cleaned);
        }
    }
}

// Only the first failure writes the stderr warning, and every failure moves retryAt_ on. The since
// offsets take the date and time out of an 18-character stamp: "DD-MM-YY|HH:MM:SS|..." gives
// "DD-MM-YY HH:MM:SS".
void TSrvLog::FileFailed(const std::string& since, bool journal) {
    if (!failing_) {
        failing_ = true;
        failingSince_ = since.substr(0, 8) + " " + since.substr(9, 8);
        failingReason_ = CurrentExceptionText();
        JoinCrLfParts(failingReason_);
        WriteStderrLine(WARNING,
                        "Nie można zapisać dziennika " + file_->GetPath() + ": " + failingReason_ +
                            "; do czasu udanego zapisu wiersze dziennika idą na "
                            "standardowe wyjście błędów.",
                        journal);
    }
    retryAt_ = std::chrono::steady_clock::now() + retryInterval_;
    try {
        file_->Close();
    } catch (...) {
        // The file has failed already; its lines go to stderr below.
    }
    std::size_t start = 0;
    for (const TPendingLine& pending : pendingLines_) {
        // Each pending line ends with CR LF just before end. Lines of 30 and 40 characters give
        // ends 32 and 74, and spans [0, 30) and [32, 72); textStart skips the head for the journal
        // form.
        const std::size_t end = pending.end - 2;  // without CR LF
        if (!pending.journaled) {
            FallBackToStderr(pending.level, pending_.substr(start, end - start),
                             pending_.substr(pending.textStart, end - pending.textStart));
        }
        start = pending.end;
    }
    pending_.clear();
    pendingLines_.clear();
}

// Without the journal, SEVERE lines are skipped when ReportOutside already wrote them. With it,
// WARNING and SEVERE were handled there, so only lower levels go, as bare text with a priority
// prefix.
void TSrvLog::FallBackToStderr(int level, const std::string& line, const std::string& text) {
    if (!stderrJournal_.load()) {
        if (level != SEVERE || !stderrErrors_.load()) {  // not there already
            WriteStderrLine(level, line, false);
        }
    } else if (level > WARNING) {
        // Warnings and errors are on stderr already.
        WriteStderrLine(level, text, true);
    }
}

void TSrvLog::WriteToFile(const std::string& line, TDateTime now) {
    if (!file_->IsOpen()) {
        // A reopen after a day change, a rotation or a failed write; try again.
        file_->SetAppend(true);
        file_->Open();
    }
    if (namingMode_ == kFilePerDay && fileCount_ <= 1 &&
        TdtTools::WholeDay(nameDate_) != TdtTools::WholeDay(now)) {
        const std::string path = NormalPath(now);
        if (path != file_->GetPath()) {
            file_->Close();
            file_ = std::make_unique<TMFile>();
            file_->SetPath(path);
            file_->SetReadOnly(false);
            file_->SetAppend(true);
            file_->Open();
        }
    }

    // The size is checked before writing, so a file can pass the limit by one line.
    if (file_->GetSize() > static_cast<std::uint64_t>(maximumSize_)) {
        file_->Close();
        RotateClosedFile(file_->GetPath(), now);
        file_->Open();
    }
    file_->WriteLine(line, "\r\n");
    fileSize_ = file_->GetSize();
}

// Buffers the line in pending_ instead of writing it; kept tells the caller the line is in the
// buffer even if a later step throws.
void TSrvLog::AppendToFile(int level, bool journaled, const std::string& line,
                           std::size_t textStart, TDateTime now, bool writeThrough, bool& kept) {
    if (!file_->IsOpen()) {
        file_->SetAppend(true);
        file_->Open();
        fileSize_ = file_->GetSize();
    }
    if (namingMode_ == kFilePerDay && fileCount_ <= 1 &&
        TdtTools::WholeDay(nameDate_) != TdtTools::WholeDay(now)) {
        const std::string path = NormalPath(now);
        if (path != file_->GetPath()) {
            // The lines of the old day end the old file.
            WritePending();
            file_->Close();
            file_ = std::make_unique<TMFile>();
            file_->SetPath(path);
            file_->SetReadOnly(false);
            file_->SetAppend(true);
            file_->Open();
            fileSize_ = file_->GetSize();
        }
    }

    // The size the file has once the lines in memory are written: the same test as
    // a line written at once would see.
    if (fileSize_ + pending_.size() > static_cast<std::uint64_t>(maximumSize_)) {
        WritePending();
        file_->Close();
        RotateClosedFile(file_->GetPath(), now);
        file_->Open();
        fileSize_ = file_->GetSize();
    }

    const std::size_t start = pending_.size();
    pending_ += line;
    pending_ += "\r\n";
    pendingLines_.push_back({pending_.size(), start + textStart, level, journaled});
    kept = true;
    if (writeThrough || pending_.size() >= kBufferBytes) {
        WritePending();
        return;
    }
    // Only the line that starts an empty buffer sets the clock, so later lines wait no longer than
    // the oldest.
    if (pendingLines_.size() == 1) {
        oldestPendingAt_ = std::chrono::steady_clock::now();
        if (!flusher_.joinable()) {
            try {
                // The flusher starts on first need and runs until the destructor stops it.
                flusher_ = std::thread(&TSrvLog::FlushWhenDue, this);
            } catch (const std::system_error&) {
                // No thread for it: every line is written at once.
                WritePending();
                return;
            }
        }
        flushDue_.notify_all();
    }
}

// The buffer is cleared only after Write returns, so after a throw its lines are still there for
// FileFailed.
void TSrvLog::WritePending() {
    if (pending_.empty()) {
        return;
    }
    if (!file_->IsOpen()) {
        file_->SetAppend(true);
        file_->Open();
    }
    file_->Write(pending_);
    pending_.clear();
    pendingLines_.clear();
    fileSize_ = file_->GetSize();
}

// noexcept because the flusher thread and Close call it. A failed write goes to FileFailed, and if
// even that throws, the buffered lines are dropped.
void TSrvLog::FlushPending() noexcept {
    if (!file_ || pending_.empty()) {
        return;
    }
    try {
        WritePending();
    } catch (...) {
        try {
            FileFailed(pending_, stderrJournal_.load());
        } catch (...) {
            // Out of memory while reporting: the lines are lost, the log goes on.
            pending_.clear();
            pendingLines_.clear();
        }
    }
}

void TSrvLog::Flush() {
    std::lock_guard guard(lock_);
    FlushPending();
}

// Holds lock_ except while waiting. An empty buffer waits for a notify, and a buffer not yet due
// waits until its deadline. Each wakeup, spurious ones included, checks again.
void TSrvLog::FlushWhenDue() {
    std::unique_lock lock(lock_);
    while (!stopFlushing_) {
        if (pendingLines_.empty()) {
            flushDue_.wait(lock);
            continue;
        }
        const auto due = oldestPendingAt_ + kFlushInterval;
        if (std::chrono::steady_clock::now() < due) {
            flushDue_.wait_until(lock, due);
            continue;
        }
        FlushPending();
    }
}

bool TSrvLog::FileFailing() const {
    std::lock_guard guard(lock_);
    return failing_;
}

// Buffered lines are written before the close; once file_ is reset, later lines are dropped until
// Open.
void TSrvLog::Close() {
    std::lock_guard guard(lock_);
    if (!file_) {
        return;
    }
    FlushPending();
    try {
        file_->Close();
    } catch (...) {
        // Nothing to report a failed close of the log to; the file is released anyway.
    }
    file_.reset();
}

std::string TSrvLog::CurrentPath() const {
    std::lock_guard guard(lock_);
    return file_ ? file_->GetPath() : std::string();
}

// 5 megabytes gives 5,242,880 bytes. Above 100 gives kMaxFileSize, and below 1 gives -1, which
// OpenFile also turns into kMaxFileSize. The empty directory makes OpenFile use InstanceHome().
void OpenServiceLog(TSrvLog& log, const std::string& instanceName, const TLogFileLimits& limits) {
    std::int32_t maximumSize = -1;
    if (limits.Megabytes > kMaxFileSizeMegabytes) {
        maximumSize = TSrvLog::kMaxFileSize;
    } else if (limits.Megabytes >= 1) {
        maximumSize = static_cast<std::int32_t>(limits.Megabytes * kBytesPerMegabyte);
    }
    try {
        log.Open("", TSrvLog::kFilePerDay, instanceName, maximumSize, limits.Count);
    } catch (...) {
        // A log without its file writes its lines to stderr.
    }
}

// systemd sets JOURNAL_STREAM to the device and inode of the stream it connected to the journal.
// stderr counts as the journal only when its own fstat matches both, so a redirected stderr does
// not.
bool StderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr) {
        return false;
    }
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) {
        return false;
    }
    struct stat info {};
    return ::fstat(STDERR_FILENO, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

void WriteStderrLine(int level, const std::string& text, bool journal) {
    std::string line;
    if (journal) {
        // syslog priorities err, warning, info; FINE and FINEST are debug.
        static constexpr char kPriority[] = {'3', '4', '6', '7', '7'};
        // The "<N>" prefix sets the line's syslog priority when journald reads the stream; the
        // table is the same as in JournalFields.
        line =
            std::string("<") + (level >= SEVERE && level <= FINEST ? kPriority[level] : '6') + ">";
    }
    line += text;
    line += '\n';
    std::size_t done = 0;
    // Loops over partial writes and retries on EINTR; any other error, or a zero write, drops the
    // rest of the line.
    while (done < line.size()) {
        const ssize_t written = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        done += static_cast<std::size_t>(written);
    }
}
