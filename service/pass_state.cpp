#include "service/pass_state.h"

#include <sstream>

#include "export/eksporter.h"
#include "platform/atomic_file.h"
#include "platform/file_system.h"

std::string PassStateFileName(const std::string& instanceName) {
    return "BrovikSrv" + instanceName + ".state";
}

void WritePassState(const std::string& path, const TPassState& state) {
    std::string text = state.Text;
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    ReplaceFileContent(path, "Czas=" + TdtTools::ToRegionalText(state.Time) + "\nWynik=" +
                                 (state.Succeeded ? "1" : "0") + "\nOpis=" + text + "\n");
}

std::optional<TPassState> ReadPassState(const std::string& path) {
    std::string content;
    std::string problem;
    if (!ReadRegularFile(path, content, problem)) {
        return std::nullopt;
    }
    std::istringstream file(content);
    TPassState state;
    bool timeRead = false;
    bool resultRead = false;
    std::string line;
    while (std::getline(file, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "Czas") {
            timeRead = TdtTools::TryFromDatabaseText(value, state.Time);
        } else if (key == "Wynik") {
            resultRead = value == "0" || value == "1";
            state.Succeeded = value == "1";
        } else if (key == "Opis") {
            state.Text = value;
        }
    }
    if (!timeRead || !resultRead) {
        return std::nullopt;
    }
    return state;
}

std::string PassResultText(const TPassOutcome& pass) {
    std::string text = pass.Exported ? "eksport udany" : "eksport nieudany";
    if (pass.ExportedUntil > 0) {
        text += ", wyeksportowano do dnia " +
                TdtTools::ToString(pass.ExportedUntil - 1, TdtTools::FormDate);
    }
    text += pass.FilesWaiting >= 0 ? ", plików do wysłania: " + std::to_string(pass.FilesWaiting)
                                   : ", nie odczytano katalogu eksportu";
    return text;
}
