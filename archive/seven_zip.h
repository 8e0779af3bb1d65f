#pragma once
// Packing files with the external 7-Zip program.

#include <string>
#include <vector>

class TProcessRunner;

// Archive types by index: 0 zip, 1 7z, 2 gzip (.gz), 3 bzip2, 4 tar, 5 iso, 6 udf,
// 7 gzip (.tar.gz). Any other index gives no switch and no extension.
constexpr int kArchiveTar = 4;
constexpr int kArchiveTarGz = 7;

// 1500 polls of 100 ms: about 150 seconds per call.
constexpr int kPack7ZipPollLimit = 1500;

// Messages of the runner.
inline constexpr char kPack7ZipNoSource[] = "Nie znaleziono plików do spakosania: ";
inline constexpr char kPack7ZipMissing[] = "We wskazanym katalogu nie znaleziono programu 7z";
inline constexpr char kPack7ZipFailed[] = "Wystąpił błąd podczas pakowania pliku";
inline constexpr char kPack7ZipTimedOut[] = "Nie udało się spakować pliku eksportu!";

struct TArchiveType {
    std::string Switch;
    std::string Extension;
};
TArchiveType ArchiveTypeOf(int archiveType);

// 7-Zip's own last error line from what it wrote to standard error: the last line that is
// not blank, after its heading when that line ends in ':' ("System ERROR: errno=28 : No
// space left on device"); empty when it wrote nothing.
std::string SevenZipErrorLine(const std::string& errorOutput);

// The archive path for a source: its file name's extension (from the last dot)
// replaced by `extension`, or `extension` appended to a name without a dot.
std::string ArchivePathFor(const std::string& sourcePattern, const std::string& extension);

// The argument vector of one 7-Zip call: "<dir>/7z" a <switch> <archive> <source>.
std::vector<std::string> SevenZipArguments(const std::string& sevenZipDirectory,
                                           const std::string& typeSwitch,
                                           const std::string& archivePath,
                                           const std::string& sourcePattern);

// The program Pack7Zip runs for a Katalog7Zip value: an empty value means the 7-Zip
// installed (platform/seven_zip_folder.h).
std::string SevenZipProgramFor(const std::string& sevenZipDirectory);

// Runs "7z a" over the files matching sourcePattern (wildcards allowed), creating the
// archive named after the pattern with the type's extension. archivePath is set once a
// source file was found; message is set on every failure except a program that cannot
// be started; when 7-Zip fails, after kPack7ZipFailed comes its own last error line
// (SevenZipErrorLine). The child runs in the instance home; after pollLimit polls of
// 100 ms it is killed and reaped. True when 7-Zip ended with exit code 0; the archive is
// then limited to mode 0640.
bool Pack7Zip(const std::string& sevenZipDirectory, const std::string& sourcePattern,
              std::string& archivePath, std::string& message, int archiveType,
              int pollLimit = kPack7ZipPollLimit, TProcessRunner* runner = nullptr);
