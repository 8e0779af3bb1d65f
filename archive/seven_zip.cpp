/*
 * Packs files by running the 7z program as a child and waiting for it. Pack7Zip checks that the
 * pattern matches a file, derives the archive path from the pattern and type, builds the arguments
 * with absolute paths and checks that the program file exists. It then starts the child in the
 * instance home, polls its exit code every 100 ms up to a limit, and turns a failure into a
 * message that carries 7-Zip's last error line.
 */
#include "archive/seven_zip.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "archive/process_runner.h"
#include "platform/file_system.h"
#include "platform/instance_home.h"
#include "platform/seven_zip_folder.h"
#include "platform/utf8_path.h"

namespace fs = std::filesystem;

namespace {

// The first entry matching the pattern that is not a directory.
bool AnySourceFile(const std::string& sourcePattern) {
    const fs::path pattern = Utf8Path(sourcePattern);
    const std::string mask = Utf8Text(pattern.filename());
    if (mask.empty()) {
        return false;
    }
    fs::path directory = pattern.parent_path();
    if (directory.empty()) {
        directory = ".";
    }
    std::error_code error;
    fs::directory_iterator it(directory, error);
    if (error) {
        return false;
    }
    for (const auto& entry : it) {
        const std::string name = Utf8Text(entry.path().filename());
        if (!MatchesFileMask(mask, name)) {
            continue;
        }
        std::error_code statusError;
        // An entry whose status cannot be read is skipped, not counted.
        if (!entry.is_directory(statusError) && !statusError) {
            return true;
        }
    }
    return false;
}

// 7-Zip runs in the instance home, so relative paths must not follow it there.
std::string FromCallersDirectory(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(Utf8Path(path), error);
    // Relative paths resolve against this process's current directory; if that fails, the path
    // passes through unchanged.
    return error ? path : Utf8Text(absolute);
}

void SleepMilliseconds(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Archives are kept like the export files they hold: no group write, nothing for others.
constexpr unsigned kArchiveMode = 0640;

}  // namespace

TArchiveType ArchiveTypeOf(int archiveType) {
    switch (archiveType) {
        case 0:
            return {"-tzip", ".zip"};
        case 1:
            return {"-t7z", ".7z"};
        case 2:
            return {"-tgzip", ".gz"};
        case 3:
            return {"-tbzip2", ".bzip2"};
        case 4:
            return {"-ttar", ".tar"};
        case 5:
            return {"-tiso", ".iso"};
        case 6:
            return {"-tudf", ".udf"};
        case 7:
            // Index 7 packs with gzip like index 2 but names the archive .tar.gz.
            return {"-tgzip", ".tar.gz"};
        default:
            return {};
    }
}

std::string SevenZipErrorLine(const std::string& errorOutput) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < errorOutput.size()) {
        std::size_t end = errorOutput.find('\n', start);
        if (end == std::string::npos) {
            end = errorOutput.size();
        }
        std::string line = errorOutput.substr(start, end - start);
        const auto first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos) {
            // Spaces, tabs and carriage returns are trimmed from both ends and blank lines are
            // dropped, so every kept line is non-empty and back() below always has a character.
            line = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
            lines.push_back(std::move(line));
        }
        start = end + 1;
    }
    if (lines.empty()) {
        return {};
    }
    const std::string& last = lines.back();
    if (lines.size() >= 2 && lines[lines.size() - 2].back() == ':') {
        return lines[lines.size() - 2] + " " + last;
    }
    return last;
}

std::string ArchivePathFor(const std::string& sourcePattern, const std::string& extension) {
    const std::size_t nameStart = sourcePattern.find_last_of('/');
    const std::size_t dot = sourcePattern.find_last_of('.');
    // Only '/' counts as a separator: "/a.d/dane" has its last dot in a directory name and gives
    // "/a.d/dane.zip", while "/a/dane.txt" gives "/a/dane.zip".
    if (dot == std::string::npos || (nameStart != std::string::npos && dot < nameStart)) {
        return sourcePattern + extension;
    }
    return sourcePattern.substr(0, dot) + extension;
}

std::vector<std::string> SevenZipArguments(const std::string& sevenZipDirectory,
                                           const std::string& typeSwitch,
                                           const std::string& archivePath,
                                           const std::string& sourcePattern) {
    std::string directory = sevenZipDirectory;
    // One trailing slash is dropped, so "/opt/7zip/" gives "/opt/7zip/7z".
    if (!directory.empty() && directory.back() == '/') {
        directory.pop_back();
    }
    std::vector<std::string> argv{directory + "/7z", "a"};
    // An unknown archive type gives an empty switch, which is left out rather than passed as an
    // empty argument.
    if (!typeSwitch.empty()) {
        argv.push_back(typeSwitch);
    }
    argv.push_back(FromCallersDirectory(archivePath));
    argv.push_back(FromCallersDirectory(sourcePattern));
    return argv;
}

std::string SevenZipProgramFor(const std::string& sevenZipDirectory) {
    // Only the program element is used, so the empty archive and source arguments do not matter.
    return SevenZipArguments(SevenZipFolderFor(sevenZipDirectory), "", "", "").front() +
           kExecutableSuffix;
}

bool Pack7Zip(const std::string& sevenZipDirectory, const std::string& sourcePattern,
              std::string& archivePath, std::string& message, int archiveType, int pollLimit,
              TProcessRunner* runner) {
    if (!AnySourceFile(sourcePattern)) {
        message = kPack7ZipNoSource + sourcePattern;
        return false;
    }
    const TArchiveType type = ArchiveTypeOf(archiveType);
    archivePath = ArchivePathFor(sourcePattern, type.Extension);

    const auto argv = SevenZipArguments(SevenZipFolderFor(sevenZipDirectory), type.Switch,
                                        archivePath, sourcePattern);
    std::error_code error;
    // The program is looked for with the platform suffix, so on Windows "<dir>/7z.exe" must be a
    // regular file.
    if (!fs::is_regular_file(Utf8Path(argv.front() + kExecutableSuffix), error)) {
        message = std::string(kPack7ZipMissing) + kExecutableSuffix;
        return false;
    }

    if (runner == nullptr) {
        runner = &SystemProcessRunner();
    }
    auto child = runner->Start(argv, InstanceHome());
    // A child that cannot be started leaves message untouched.
    if (!child) {
        return false;
    }
    SleepMilliseconds(10);
    std::optional<int> exitCode = child->ExitCode();
    int polls = 0;
    while (!exitCode) {
        SleepMilliseconds(100);
        exitCode = child->ExitCode();
        // The first poll is not counted: with pollLimit 1500 the child is killed after 1500 more
        // polls, about 150 seconds, and a limit of 0 or 1 kills it at the first 100 ms poll that
        // finds it still running.
        if (!exitCode && ++polls >= pollLimit) {
            child->Kill();
            message = kPack7ZipTimedOut;
            return false;
        }
    }
    if (*exitCode != 0) {
        const std::string reason = SevenZipErrorLine(child->ErrorOutput());
        // With a reason, the message is kPack7ZipFailed, then ": ", then that line; with no
        // standard error output it is kPack7ZipFailed alone.
        message = reason.empty() ? std::string(kPack7ZipFailed) : kPack7ZipFailed + (": " + reason);
        return false;
    }
    LimitFileMode(archivePath, kArchiveMode);
    return true;
}
