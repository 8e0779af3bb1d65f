#include "log/srv_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include "config/srv_config.h"
#include "platform/instance_home.h"
#include "platform/konwersja.h"
#include "platform/text_file.h"

namespace {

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

void RemoveCrLfPairs(std::string& text) {
    std::size_t pos = text.find("\r\n");
    while (pos != std::string::npos) {
        text.erase(pos, 2);
        // Removing a pair may join a CR before it with an LF after it.
        pos = text.find("\r\n", pos > 0 ? pos - 1 : 0);
    }
}

std::string DateText(const TDateTimeParts& p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", static_cast<unsigned>(p.Year),
                  static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day));
    return buffer;
}

std::string DateTimeText(const TDateTimeParts& p) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u_%02u-%02u-%02u-%03u",
                  static_cast<unsigned>(p.Year), static_cast<unsigned>(p.Month),
                  static_cast<unsigned>(p.Day), static_cast<unsigned>(p.Hour),
                  static_cast<unsigned>(p.Minute), static_cast<unsigned>(p.Second),
                  static_cast<unsigned>(p.Millisecond));
    return buffer;
}

bool PathExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Renames without ever replacing an existing target.
bool MoveFile(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // File systems without RENAME_NOREPLACE: link fails when the target exists.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

}  // namespace

TSrvLog::TSrvLog() = default;

TSrvLog::~TSrvLog() {
    Close();
}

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

void TSrvLog::RotateNumbered(TDateTime now) {
    const int count = fileCount_;
    for (int i = count - 1; i >= 0; --i) {
        const std::string current = i == 0 ? PathOf(prefix_ + ".log") : NumberedPath(i);
        if (i >= count - 1 || !PathExists(current)) {
            continue;
        }
        const std::string target = NumberedPath(i + 1);
        if (::unlink(target.c_str()) != 0 && PathExists(target)) {
            MoveFile(target, PathOf(prefix_ + "_" + DateTimeText(TdtTools::Decode(now))));
        }
        MoveFile(current, target);
    }
}

void TSrvLog::RotateClosedFile(const std::string& path, TDateTime now) {
    if (fileCount_ > 1) {
        RotateNumbered(now);
    } else {
        MoveFile(path, TimestampedPath(now));
    }
}

std::unique_ptr<TMFile> TSrvLog::OpenAtEnd(const std::string& path) {
    auto file = std::make_unique<TMFile>();
    file->SetPath(path);
    file->SetReadOnly(false);
    file->Open();
    file->SetPointer(file->GetSize());
    return file;
}

bool TSrvLog::Open(const std::string& directory, int mode, const std::string& suffix,
                   std::int32_t maximumSize, std::int32_t count) {
    // Callers open while no other thread writes; the lock costs nothing then.
    std::lock_guard guard(lock_);
    namingMode_ = configMode_ ? kOneFile : mode;
    fileCount_ = count;
    maximumSize_ = maximumSize < 1 || maximumSize > kMaxFileSize ? kMaxFileSize : maximumSize;
    directory_ = directory.empty() ? InstanceHome() : directory;
    if (directory_.size() > 1 && directory_.back() == '/') {
        directory_.pop_back();
    }
    prefix_ = (configMode_ ? "SrvKonf" : "Service") + suffix;
    try {
        const TDateTime now = TdtTools::Now();
        const std::string path = fileCount_ > 1 ? PathOf(prefix_ + ".log") : NormalPath(now);
        if (!file_ || !file_->IsOpen()) {
            auto file = OpenAtEnd(path);
            if (file->GetSize() > static_cast<std::uint64_t>(maximumSize_)) {
                file->Close();
                RotateClosedFile(path, now);
                file = OpenAtEnd(path);
            }
            file_ = std::move(file);
        }
        file_->SetPointer(file_->GetSize());
        return true;
    } catch (...) {
        return false;
    }
}

void TSrvLog::Write(int level, const std::string& text) {
    if (level > Level.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard guard(lock_);
    if (!file_) {
        return;
    }
    if (!file_->IsOpen()) {
        // A reopen after a day change or a rotation failed; try again.
        file_->Open();
        file_->SetPointer(file_->GetSize());
    }

    std::string cleaned = text;
    RemoveCrLfPairs(cleaned);

    // One clock reading for date and time, so a line near midnight never mixes two days.
    const TDateTime now = TdtTools::Now();
    const TDateTimeParts p = TdtTools::Decode(now);
    char head[64];
    std::snprintf(head, sizeof head, "%02u-%02u-%02u|%02u:%02u:%02u|%s|",
                  static_cast<unsigned>(p.Day), static_cast<unsigned>(p.Month),
                  static_cast<unsigned>(p.Year % 1000), static_cast<unsigned>(p.Hour),
                  static_cast<unsigned>(p.Minute), static_cast<unsigned>(p.Second),
                  PaddedLevelName(level));
    const std::string line = head + cleaned;

    if (namingMode_ == kFilePerDay && fileCount_ <= 1 &&
        TdtTools::WholeDay(nameDate_) != TdtTools::WholeDay(now)) {
        const std::string path = NormalPath(now);
        if (path != file_->GetPath()) {
            file_->Close();
            file_ = std::make_unique<TMFile>();
            file_->SetPath(path);
            file_->SetReadOnly(false);
            file_->Open();
            file_->SetPointer(file_->GetSize());
        }
    }

    if (file_->GetSize() > static_cast<std::uint64_t>(maximumSize_)) {
        file_->Close();
        RotateClosedFile(file_->GetPath(), now);
        file_->Open();
        file_->SetPointer(file_->GetSize());
    }

    file_->WriteLine(TTarvaKonwersja::KonwertujPLString(line, TTarvaKonwersja::kKodowanieWewnetrzne,
                                                        TTarvaKonwersja::kKodowanieUtf8),
                     "\r\n");
}

void TSrvLog::Close() {
    std::lock_guard guard(lock_);
    if (!file_) {
        return;
    }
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

void OpenServiceLog(TSrvLog& log, const std::string& instanceName, bool skipConfiguration) {
    std::int32_t count = -1;
    std::int32_t maximumSize = -1;
    if (!skipConfiguration) {
        // A configuration that cannot be read leaves the limits off; the log still opens.
        try {
            TSrvConfig config;
            config.SetFileName(ConfigFileName(instanceName));
            config.SetServiceDefaults();
            if (config.Read(nullptr) && config.GetStr("OgraniczPlikiLogow") == "1") {
                count = config.GetInt("IlePlikowLogu");
                const int megabytes = config.GetInt("RozmiarPlikowLogu");
                if (megabytes > kMaxFileSizeMegabytes) {
                    maximumSize = TSrvLog::kMaxFileSize;
                } else if (megabytes >= 1) {
                    maximumSize = static_cast<std::int32_t>(megabytes * kBytesPerMegabyte);
                }
            }
        } catch (...) {
        }
    }
    try {
        log.Open("", TSrvLog::kFilePerDay, instanceName, maximumSize, count);
    } catch (...) {
    }
}
