/*
 * Gives each in-process worker test its own instance folder. The constructor creates a temporary
 * folder and sets it as the instance home, and the destructor clears the home and deletes the
 * folder with all its files. Tests write the instance configuration with WriteConfig, then run the
 * worker and read what it logged through LogText and CountInLog.
 */
#pragma once
// An instance folder for in-process tests of the worker and the service object:
// the executable's folder points at a temporary folder holding the instance's
// configuration and logs.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/instance_home.h"
#include "service/service_process.h"
#include "support/temp_directory.h"

namespace ostrel_test {

class TInstanceFolder {
public:
    // The default instance "W" makes the configuration file BrovikSrvW.conf, the name the tests
    // look for.
    explicit TInstanceFolder(std::string instance = "W") : instance_(std::move(instance)) {
        path_ = MakeTempDirectory("ostrel-worker");
        SetInstanceHome(path_.string());
    }
    ~TInstanceFolder() {
        SetInstanceHome("");
        // Removal errors are ignored, so the destructor never throws.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TInstanceFolder(const TInstanceFolder&) = delete;
    TInstanceFolder& operator=(const TInstanceFolder&) = delete;

    const std::string& Instance() const { return instance_; }
    const std::filesystem::path& Path() const { return path_; }

    // Replaces the configuration file with one key=value line per pair, in the given order, each
    // ending in CRLF. Binary mode keeps the CR exactly as written; {{"A","1"}} gives "A=1\r\n".
    void WriteConfig(const std::vector<std::pair<std::string, std::string>>& values) const {
        std::string text;
        for (const auto& [key, value] : values) {
            text += key + "=" + value + "\r\n";
        }
        std::ofstream(path_ / ("BrovikSrv" + instance_ + ".conf"), std::ios::binary) << text;
    }

    // Every service log line written so far, in file name order.
    std::string LogText() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            if (entry.path().extension() == ".log") {
                files.push_back(entry.path());
            }
        }
        // Sorting by path makes the concatenation follow file name order whatever order the
        // directory listing gives.
        std::sort(files.begin(), files.end());
        std::string text;
        for (const auto& file : files) {
            text += ReadFile(file);
        }
        return text;
    }

    size_t CountInLog(const std::string& part) const {
        const std::string text = LogText();
        size_t count = 0;
        // Restarting the search at at + 1 also counts overlapping matches: "aa" occurs twice in
        // "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }

private:
    std::string instance_;
    std::filesystem::path path_;
};

}  // namespace ostrel_test
