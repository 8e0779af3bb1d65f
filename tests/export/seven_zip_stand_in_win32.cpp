#include <filesystem>
#include <fstream>

#include "archive/seven_zip.h"
#include "export/seven_zip_stand_in.h"

namespace {

// The stand-in 7z.exe of the archive tests reads what to do from fake.txt beside it.
std::string StandIn(const std::string& dir, const std::string& behaviour) {
    std::filesystem::create_directories(dir);
    // Overwriting lets a later test set up the same folder again.
    std::filesystem::copy_file(OSTREL_FAKE_7Z, dir + "/7z.exe",
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(dir + "/fake.txt") << behaviour << "\n";
    return dir;
}

}  // namespace

std::string RealSevenZipFolder() {
    return OSTREL_SEVEN_ZIP_FOLDER;
}

std::string FailingSevenZipFolder(const std::string& parent) {
    return StandIn(parent + "/failing", "exit 2");
}

std::string HangingSevenZipFolder(const std::string& parent) {
    return StandIn(parent + "/hanging", "hang");
}

std::string MissingSevenZipMessage() {
    // The program file here is 7z.exe, so the message ends with ".exe".
    return std::string(kPack7ZipMissing) + ".exe";
}
