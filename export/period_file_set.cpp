// Export file names by stage: building them for one period's set and reading them back
// from the export directory.

#include "export/period_file_set.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "platform/file_system.h"
#include "platform/utf8_path.h"

namespace {

// YYYY-MM-DD-hhmmssmmm
constexpr std::size_t kStampLength = 20;
// "-YYYYMMDD" after a waiting file's own extension.
constexpr std::size_t kEndLength = 9;

// SplitStageSuffix only accepts this suffix after ".csv" or ".inf", never after the archive's
// extension.
constexpr char kWrittenSuffix[] = "-tmp";
constexpr char kPackFolderSuffix[] = ".pakowanie-tmp";
// An underscore, not a dash: "-tmp" marks a written file and "_tmp" a sendable one, and the name
// parser tells the two apart by this one character.
constexpr std::string_view kUploadSuffix = "_tmp";

// Empty text does not count as digits, so a field of length zero never passes.
bool IsDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Archive breaks out to the return after the switch, so any value the cases miss also gets
// ".tar.gz".
std::string ExtensionOf(TFileKind kind) {
    switch (kind) {
        case TFileKind::Data:
            return ".csv";
        case TFileKind::Info:
            return ".inf";
        case TFileKind::Archive:
            break;
    }
    return ".tar.gz";
}

// Only whole extensions match: ".tar" or ".gz" alone give no kind.
std::optional<TFileKind> KindOf(std::string_view extension) {
    for (const TFileKind kind : {TFileKind::Data, TFileKind::Info, TFileKind::Archive}) {
        if (extension == ExtensionOf(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

// "-" and the period's end as YYYYMMDD.
std::string WaitingSuffix(TDateTime periodEnd) {
    const TDateTimeParts p = TdtTools::Decode(periodEnd);
    char buffer[32];
    // Gives "-YYYYMMDD", which is nine characters and matches the kEndLength that
    // SplitWaitingSuffix reads back.
    std::snprintf(buffer, sizeof buffer, "-%04u%02u%02u", static_cast<unsigned>(p.Year),
                  static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day));
    return buffer;
}

bool SplitStamp(std::string_view name, std::string_view& stamp, std::string_view& suffix) {
    // Checks the shape only: dashes at offsets 4, 7 and 10, digits in each field, and a '.' right
    // after the 20-character stamp, so some suffix always follows. The field values are not
    // range-checked.
    if (name.size() <= kStampLength || name[kStampLength] != '.' || name[4] != '-' ||
        name[7] != '-' || name[10] != '-' || !IsDigits(name.substr(0, 4)) ||
        !IsDigits(name.substr(5, 2)) || !IsDigits(name.substr(8, 2)) ||
        !IsDigits(name.substr(11, 9))) {
        return false;
    }
    stamp = name.substr(0, kStampLength);
    suffix = name.substr(kStampLength);
    return true;
}

// A waiting file's suffix (".csv-YYYYMMDD"): its kind and the period's end.
bool SplitWaitingSuffix(std::string_view suffix, TExportFileName& parsed) {
    // The suffix must be longer than the nine end characters, so an extension is left before the
    // dash: ".csv-YYYYMMDD" splits into ".csv" and eight digits.
    if (suffix.size() <= kEndLength || suffix[suffix.size() - kEndLength] != '-' ||
        !IsDigits(suffix.substr(suffix.size() - kEndLength + 1))) {
        return false;
    }
    const auto kind = KindOf(suffix.substr(0, suffix.size() - kEndLength));
    if (!kind) {
        return false;
    }
    const std::string_view digits = suffix.substr(suffix.size() - kEndLength + 1);
    const auto number = [digits](std::size_t at, std::size_t length) {
        int value = 0;
        // The IsDigits check above already ensured digits, so from_chars always fills value here.
        std::from_chars(digits.data() + at, digits.data() + at + length, value);
        return value;
    };
    const int year = number(0, 4);
    const int month = number(4, 2);
    const int day = number(6, 2);
    // This is only a coarse range check. A day that fits 1 to 31 but not its month is left to
    // EncodeDate, and any exception from it makes the name unparsed.
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31) {
        return false;
    }
    try {
        parsed.PeriodEnd = TdtTools::EncodeDate(year, month, day);
    } catch (const std::exception&) {
        return false;
    }
    parsed.Kind = *kind;
    return true;
}

// The stage a suffix with no period end shows, for the given kind.
bool SplitStageSuffix(std::string_view suffix, TExportFileName& parsed) {
    for (const TFileKind kind : {TFileKind::Data, TFileKind::Info, TFileKind::Archive}) {
        const std::string extension = ExtensionOf(kind);
        // ".tar.gz-tmp" matches no branch here and also fails the waiting form, so such a name is
        // unparsed.
        const bool written = kind != TFileKind::Archive;
        if (written && suffix == extension + kWrittenSuffix) {
            parsed.Stage = TFileStage::Written;
        } else if (suffix == extension + std::string(kUploadSuffix)) {
            parsed.Stage = TFileStage::Sendable;
        } else if (suffix == extension) {
            parsed.Stage = TFileStage::Kept;
        } else {
            continue;
        }
        parsed.Kind = kind;
        return true;
    }
    return false;
}

}  // namespace

// Tries the pack folder suffix first, then the fixed stage suffixes, then the waiting form. A name
// that fits none of them, such as STAMP.txt, gives none.
std::optional<TExportFileName> ParseExportFileName(std::string_view name) {
    std::string_view stamp;
    std::string_view suffix;
    if (!SplitStamp(name, stamp, suffix)) {
        return std::nullopt;
    }
    TExportFileName parsed;
    parsed.Stamp = std::string(stamp);
    // The pack folder keeps the default Kind, Data, which carries no meaning for it.
    if (suffix == kPackFolderSuffix) {
        parsed.Stage = TFileStage::Packing;
        return parsed;
    }
    if (SplitStageSuffix(suffix, parsed)) {
        return parsed;
    }
    if (SplitWaitingSuffix(suffix, parsed)) {
        parsed.Stage = TFileStage::Waiting;
        return parsed;
    }
    return std::nullopt;
}

TPeriodFileSet::TPeriodFileSet(std::string directory, std::string stamp, TDateTime periodEnd)
    : directory(std::move(directory)), stamp(std::move(stamp)), periodEnd(periodEnd) {}

std::optional<TPeriodFileSet> TPeriodFileSet::Of(const std::string& path, TDateTime periodEnd) {
    const std::size_t slash = path.rfind('/');
    // The directory part keeps its trailing '/', or is empty for a bare name, which fits the
    // constructor's rule.
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto parsed = ParseExportFileName(std::string_view(path).substr(nameStart));
    if (!parsed) {
        return std::nullopt;
    }
    // A nonzero periodEnd wins over the one in the name. Only waiting names carry an end, so for
    // other names the set's end stays 0 unless one is given.
    return TPeriodFileSet(path.substr(0, nameStart), parsed->Stamp,
                          periodEnd != 0 ? periodEnd : parsed->PeriodEnd);
}

std::string TPeriodFileSet::Path(TFileKind kind, TFileStage stage) const {
    const std::string extension = ExtensionOf(kind);
    switch (stage) {
        case TFileStage::Written:
            return directory + stamp + extension + kWrittenSuffix;
        case TFileStage::Packing:
            // Inside the pack folder the files carry their kept names, e.g.
            // DIR/STAMP.pakowanie-tmp/STAMP.csv.
            return PackFolder() + "/" + stamp + extension;
        case TFileStage::Waiting:
            // Waiting is the only stage that reads the set's periodEnd.
            return directory + stamp + extension + WaitingSuffix(periodEnd);
        case TFileStage::Sendable:
            return directory + stamp + extension + std::string(kUploadSuffix);
        case TFileStage::Kept:
            break;
    }
    return directory + stamp + extension;
}

std::string TPeriodFileSet::PackFolder() const {
    return directory + stamp + kPackFolderSuffix;
}

std::string TPeriodFileSet::PackedTar() const {
    return PackFolder() + "/" + stamp + ".tar";
}

// Matches STAMP.csv, STAMP.inf, STAMP.tar and STAMP.tar.gz alike.
std::string TPeriodFileSet::PackMask() const {
    return PackFolder() + "/" + stamp + ".*";
}

std::string SendablePathOf(const std::string& waitingPath) {
    // The last '-' is the one before YYYYMMDD, since no extension holds a dash. STAMP.csv-YYYYMMDD
    // thus becomes STAMP.csv_tmp.
    const std::size_t dash = waitingPath.rfind('-');
    return waitingPath.substr(0, dash) + std::string(kUploadSuffix);
}

std::string KeptPathOf(const std::string& sendablePath) {
    // Drops the last four characters without checking that they are "_tmp". A path shorter than
    // the suffix becomes empty instead of underflowing the length.
    const std::size_t cut = std::min(kUploadSuffix.size(), sendablePath.size());
    return sendablePath.substr(0, sendablePath.size() - cut);
}

bool RemovePackFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path path = Utf8Path(folder);
    // symlink_status does not follow links, so a link to a folder is not a directory here and is
    // left alone. An error also gives false.
    if (!fs::is_directory(fs::symlink_status(path, error))) {
        return false;
    }
    const std::string name = Utf8Text(path.filename());
    const auto parsed = ParseExportFileName(name);
    // Only a folder named like a pack folder has its set's files removed. Any other folder is
    // removed only when it is already empty.
    if (parsed && parsed->Stage == TFileStage::Packing) {
        // Cutting the folder's own name off leaves its directory, which still ends in '/' or is
        // empty.
        const TPeriodFileSet set(folder.substr(0, folder.size() - name.size()), parsed->Stamp);
        for (const std::string& file :
             {set.Path(TFileKind::Data, TFileStage::Packing),
              set.Path(TFileKind::Info, TFileStage::Packing), set.PackedTar(),
              set.Path(TFileKind::Archive, TFileStage::Packing)}) {
            // Only these four names are removed, and each only when it is a regular file. Anything
            // else inside keeps the folder, and fs::remove then fails and returns false.
            if (IsRegularFile(file)) {
                RemoveFile(file);
            }
        }
    }
    return fs::remove(path, error);
}
