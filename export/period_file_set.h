#pragma once
// The names of one period's export files through their stages: the only code that
// knows how a file's stage shows in its name.
//   Written    STAMP.csv-tmp, STAMP.inf-tmp
//   Packing    the folder STAMP.pakowanie-tmp with STAMP.csv, STAMP.inf, STAMP.tar,
//              STAMP.tar.gz (the names inside the archive)
//   Waiting    STAMP.csv-END, STAMP.inf-END; packed: STAMP.tar.gz-END (END the period's
//              end, exclusive, as YYYYMMDD), on the disk until Konfig records the period
//   Sendable   STAMP.csv_tmp, STAMP.inf_tmp; packed: STAMP.tar.gz_tmp (the upload names)
//   Kept       STAMP.csv, STAMP.inf; packed: STAMP.tar.gz (sent and kept)
// Only the sendable names are ever sent, and only the first three stages are ever removed
// as leftovers; the waiting ones are settled by what Konfig records.

#include <optional>
#include <string>
#include <string_view>

#include "platform/date_time.h"

enum class TFileStage { Written, Packing, Waiting, Sendable, Kept };

// The file of a period: the data file, the info file, or both packed in one archive.
enum class TFileKind { Data, Info, Archive };

// Name pattern of the files waiting for upload, for ExportFilesIn: any file whose
// extension ends in the upload suffix, a period's or not.
inline constexpr char kUploadPattern[] = "*_tmp";

// What the name of an entry of the export directory tells about it.
struct TExportFileName {
    std::string Stamp;
    TFileStage Stage = TFileStage::Written;
    // Not set for the pack folder.
    TFileKind Kind = TFileKind::Data;
    // The period's end; for a waiting file only.
    TDateTime PeriodEnd = 0;
};

// The stage and kind of a period's file (or its pack folder) from its name, without
// folder; none when the name belongs to no period's files.
std::optional<TExportFileName> ParseExportFileName(std::string_view name);

// One period's files in the export directory, named by their stamp.
class TPeriodFileSet {
public:
    // `directory` ends in '/' or is empty (the working folder); `stamp` as
    // YYYY-MM-DD-hhmmssmmm.
    TPeriodFileSet(std::string directory, std::string stamp, TDateTime periodEnd = 0);
    // The set a period file's path belongs to, with the period end `periodEnd` (0: the one
    // a waiting file's name holds); none when the name is no period's.
    static std::optional<TPeriodFileSet> Of(const std::string& path, TDateTime periodEnd = 0);

    // The path of the file of `kind` at `stage`; for Packing the path inside the pack
    // folder, for Waiting with the set's period end.
    std::string Path(TFileKind kind, TFileStage stage) const;
    // The folder the set is packed in.
    std::string PackFolder() const;
    // The tar archive inside the pack folder.
    std::string PackedTar() const;
    // The mask of the files to pack inside the pack folder.
    std::string PackMask() const;
    const std::string& Stamp() const { return stamp; }

private:
    std::string directory;
    std::string stamp;
    TDateTime periodEnd;
};

// The upload name of a waiting file's path: its own extension and the upload suffix.
std::string SendablePathOf(const std::string& waitingPath);

// A sendable file's path (or its name on the server) without the upload suffix: the name
// it keeps once sent.
std::string KeptPathOf(const std::string& sendablePath);

// Removes the folder of a set being packed: the set's own files in it, then the folder
// itself (a link in its place is left alone); false when the folder stays.
bool RemovePackFolder(const std::string& folder);
