/*
 * POSIX versions of the 7-Zip folders for the tests. The real one is /usr/bin, and the failing and
 * hanging ones are new folders holding a 7z shell script written on the spot.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "archive/seven_zip.h"
#include "export/seven_zip_stand_in.h"

namespace {

std::string ShellSevenZip(const std::string& dir, const std::string& body) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/7z") << "#!/bin/sh\n" << body << "\n";
    // Mode 0755 lets the script run as a program.
    chmod((dir + "/7z").c_str(), 0755);
    return dir;
}

}  // namespace

std::string RealSevenZipFolder() {
    return "/usr/bin";
}

std::string FailingSevenZipFolder(const std::string& parent) {
    return ShellSevenZip(parent + "/failing", "exit 2");
}

std::string HangingSevenZipFolder(const std::string& parent) {
    // exec makes sleep replace the shell, so stopping the process stops sleep itself.
    return ShellSevenZip(parent + "/hanging", "exec sleep 60");
}

std::string MissingSevenZipMessage() {
    return kPack7ZipMissing;
}
