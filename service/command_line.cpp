#include "service/command_line.h"

#include <cctype>
#include <filesystem>

#include "platform/instance_home.h"

namespace {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool IsSwitchCharacter(char c) {
    return c == '-' || c == '/';
}

}  // namespace

std::string JoinCommandLine(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line += ' ';
        }
        line += argv[i];
    }
    return line;
}

bool FindCmdLineSwitch(const std::vector<std::string>& arguments, std::string_view name) {
    for (const std::string& argument : arguments) {
        if (!argument.empty() && IsSwitchCharacter(argument[0]) &&
            EqualIgnoringCase(std::string_view(argument).substr(1), name)) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> FindCmdLineValue(const std::vector<std::string>& arguments,
                                            std::string_view name) {
    for (const std::string& argument : arguments) {
        if (argument.size() < name.size() + 2 || !IsSwitchCharacter(argument[0]) ||
            argument[name.size() + 1] != '=') {
            continue;
        }
        if (EqualIgnoringCase(std::string_view(argument).substr(1, name.size()), name)) {
            return argument.substr(name.size() + 2);
        }
    }
    return std::nullopt;
}

std::string ExtractInstanceName(const std::string& commandLine) {
    std::string name;
    const size_t found = commandLine.find("-n=");
    if (found == std::string::npos) {
        return name;
    }
    for (size_t i = found + 3; i < commandLine.size(); ++i) {
        const char c = commandLine[i];
        if (c == ' ' || c == '-') {
            break;
        }
        name += c;
    }
    return name;
}

std::optional<std::string> InstanceNameProblem(const std::string& instanceName) {
    if (instanceName.find_first_of("/\\") != std::string::npos) {
        return "Nazwa instancji \"" + instanceName +
               "\" zawiera separator ścieżki i nie może być częścią nazwy pliku.";
    }
    if (instanceName.find("..") != std::string::npos) {
        return "Nazwa instancji \"" + instanceName +
               "\" zawiera \"..\" i nie może być częścią nazwy pliku.";
    }
    return std::nullopt;
}

std::optional<std::string> ApplyHomeSwitch(const std::vector<std::string>& arguments) {
    const auto home = FindCmdLineValue(arguments, "home");
    if (!home) {
        return std::nullopt;
    }
    std::error_code error;
    const auto absolute = std::filesystem::absolute(*home, error);
    if (home->empty() || error || !std::filesystem::is_directory(absolute, error)) {
        return "Folder domowy instancji (-home=) nie istnieje: " + *home;
    }
    SetInstanceHome(absolute.lexically_normal().string());
    return std::nullopt;
}
