// ostrel-manpages: writes OstrelService.8 and OstrelServiceSetup.1 into a folder, from
// the switch table and exit statuses of the program and README.md's table of keys, which
// must agree with the program's schema of the keys.

#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "platform/exe_version.h"
#include "tools/key_table.h"
#include "tools/manual_page.h"

namespace {

const char* const kUsage =
    "Usage: ostrel-manpages --readme FILE --date TEXT --output DIR [--home DIR]\n"
    "  --readme FILE   README.md with the table of configuration keys\n"
    "  --date TEXT     the date of the release, as the pages show it\n"
    "  --output DIR    where OstrelService.8 and OstrelServiceSetup.1 are written\n"
    "  --home DIR      the default instance home of the build (none: the program's folder)\n";

// Closing before the check makes a failed flush count as a write error. Binary mode writes the
// bytes unchanged.
void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    file.close();
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // --home defaults to empty, which the pages show as the program's folder.
    std::map<std::string, std::string> values{{"--home", ""}};
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Arguments come in pairs, "--name value". A name with no value after it, or one not
        // starting with "--", gives the usage text and status 2. Unknown names are stored and
        // ignored, and a repeated name keeps its last value.
        if (i + 1 >= argc || !name.starts_with("--")) {
            std::cerr << kUsage;
            return 2;
        }
        values[name] = argv[++i];
    }
    for (const char* required : {"--readme", "--date", "--output"}) {
        if (!values.contains(required) || values[required].empty()) {
            std::cerr << kUsage;
            return 2;
        }
    }
    try {
        std::ifstream readme(values["--readme"], std::ios::binary);
        std::ostringstream text;
        text << readme.rdbuf();
        // Only a failure to open the file is caught here. An empty file reaches ReadmeKeyTable,
        // which raises because there is no table.
        if (!readme) {
            throw std::runtime_error("cannot read " + values["--readme"]);
        }
        const std::vector<TKeyRow> keys = ReadmeKeyTable(text.str());
        // The pages are written only when the README table agrees with the schema. Each difference
        // is listed on its own indented line, and the run ends with status 1.
        if (const auto differences = KeyTableDifferences(keys); !differences.empty()) {
            std::string lines;
            for (const std::string& difference : differences) {
                lines += "\n  " + difference;
            }
            throw std::runtime_error("README.md's table of keys differs from the program:" + lines);
        }
        const TManualPageSource source{TMExeVersion().FileVersion(),
                                       values["--date"],
                                       values["--home"],
                                       SwitchHelp(),
                                       ExitStatusTexts(),
                                       keys};
        // The output folder must already exist. A write failure on the first page leaves the
        // second one unwritten.
        WriteFile(values["--output"] + "/OstrelService.8", ServiceManualPage(source));
        WriteFile(values["--output"] + "/OstrelServiceSetup.1", SetupManualPage(source));
    } catch (const std::exception& error) {
        std::cerr << "ostrel-manpages: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
