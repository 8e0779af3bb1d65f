/*
 * Builds the key folder path from the instance home, creates the folder when it is missing and
 * accepts it only as a plain folder; the message tells an existing non-folder apart from a failed
 * creation.
 */
#include "transfer/key_directory.h"

#include <filesystem>

#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/instance_home.h"
#include "platform/utf8_path.h"

std::string KeyDirectory() {
    const std::string directory = InstanceHome() + "Keys";
    std::error_code error;
    // The error is kept only for the message; the check below decides.
    std::filesystem::create_directory(Utf8Path(directory), error);
    // A link here would make files be created and appended to elsewhere.
    if (!IsPlainFolder(directory)) {
        throw EMException(20, "Błąd katalogu kluczy " + directory,
                          PathExists(directory)
                              ? "To nie jest katalog, lecz dowiązanie symboliczne albo plik; "
                                "klucze nie są tam czytane ani zapisywane"
                              : "Nie można utworzyć katalogu: " + error.message());
    }
    return directory + "/";
}
