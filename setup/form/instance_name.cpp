/*
 * Extracts the instance name from a command line and rejects names that could reach outside the
 * executable's folder.
 */
#include "setup/form/instance_name.h"

std::string InstanceNameFromCommandLine(const std::string& commandLine) {
    const std::string::size_type start = commandLine.find("-n=");
    if (start == std::string::npos) {
        return {};
    }
    std::string name;
    // Example: "setup -n=shop2 -x" gives "shop2". Adding 3 to start skips the three characters of
    // "-n=".
    for (auto i = start + 3; i < commandLine.size(); ++i) {
        const char c = commandLine[i];
        if (c == ' ' || c == '-') {
            break;
        }
        name += c;
    }
    return name;
}

bool IsSafeInstanceName(const std::string& name) {
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos;
}

std::optional<std::string> InstanceNameRefusal(const std::string& commandLine) {
    const std::string name = InstanceNameFromCommandLine(commandLine);
    // An empty name passes this check, so a line without "-n=" never gets a refusal.
    if (IsSafeInstanceName(name)) {
        return std::nullopt;
    }
    return "Nazwa instancji nie może zawierać znaku '/', '\\' ani \"..\": " + name;
}
