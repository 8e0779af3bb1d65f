/*
 * Builds the names, description and command line of an instance's Windows service, and checks that
 * the instance name and home can go into that command line.
 */
#include "service/service_registration.h"

#include <algorithm>

#include "service/command_line.h"
#include "service/ostrel_srv.h"

namespace {

bool HasCommandLineBreaker(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // The char is compared as unsigned, so UTF-8 bytes of 0x80 and up pass; only quotes, '%',
        // DEL and bytes below 0x20 count.
        return c == '"' || c == '%' || byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace

std::string ServiceNameOf(const std::string& instanceName) {
    return TOstrelSrv::kComponentName + instanceName;
}

std::string ServiceDisplayNameOf(const std::string& instanceName) {
    const std::string name = TOstrelSrv::kDisplayName;
    // For instance "A" the display name gets " (A)" appended; without an instance it stays as it
    // is.
    return instanceName.empty() ? name : name + " (" + instanceName + ")";
}

std::string ServiceDescriptionOf(const std::string& instanceName) {
    return "Eksport sprzedaży sklepu z bazy zaplecza do plików i ich wysyłka na serwer FTP/SFTP" +
           (instanceName.empty() ? std::string(".") : " (instancja " + instanceName + ").");
}

std::string ServiceCommandLineOf(const std::string& exePath, const std::string& instanceName,
                                 const std::string& home) {
    std::string program = exePath;
    // Only the program path is turned to backslashes; the home keeps its forward slashes.
    std::replace(program.begin(), program.end(), '/', '\\');
    std::string line = "\"" + program + "\"";
    if (!instanceName.empty()) {
        line += " -n=" + instanceName;
    }
    if (!home.empty()) {
        // Forward slashes: a backslash before the closing quote would escape it.
        line += " \"-home=" + home + "\"";
    }
    return line;
}

std::optional<std::string> RegistrationProblem(const std::string& instanceName,
                                               const std::string& home) {
    if (auto problem = InstanceNameProblem(instanceName)) {
        return problem;
    }
    if (HasCommandLineBreaker(instanceName)) {
        return "Nazwa instancji \"" + instanceName +
               "\" zawiera cudzysłów, znak % albo znak sterujący i nie może być częścią "
               "wiersza poleceń usługi.";
    }
    // A trailing backslash would escape the closing quote that ServiceCommandLineOf puts after the
    // home.
    if (HasCommandLineBreaker(home) || (!home.empty() && home.back() == '\\')) {
        return "Katalog domowy \"" + home +
               "\" zawiera cudzysłów, znak % albo znak sterujący (lub kończy się znakiem \\) i "
               "nie może być częścią wiersza poleceń usługi.";
    }
    return std::nullopt;
}
