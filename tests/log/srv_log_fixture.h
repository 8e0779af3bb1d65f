/*
 * Gives each log test its own temporary directory as the instance home, and a clock that reads
 * now_, so SetNow moves time for the log on its next call. TearDown unhooks the clock and the home
 * before it deletes the directory.
 */
#pragma once
// A log in a fresh instance home with a clock the test sets.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "log/srv_log.h"
#include "platform/clock.h"
#include "platform/instance_home.h"
#include "support/temp_directory.h"

class SrvLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = MakeTempDirectory("srvlog");
        SetInstanceHome(dir_.string());
        // The tests' expected text starts from this moment: 2024-03-05 names the daily files, and
        // 14-07-09-123 stamps a file moved aside at open.
        SetNow({2024, 3, 5, 14, 7, 9, 123});
        SetClockForTesting([this] { return now_.load(); });
    }
    void TearDown() override {
        SetClockForTesting({});
        SetInstanceHome("");
        std::filesystem::remove_all(dir_);
    }

    void SetNow(const TDateTimeParts& parts) { now_ = TdtTools::Encode(parts); }

    std::string PathOf(const std::string& name) const { return (dir_ / name).generic_string(); }

    std::string Content(const std::string& name) const {
        std::ifstream in(PathOf(name), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    void CreateFile(const std::string& name, const std::string& content) const {
        std::ofstream(PathOf(name), std::ios::binary) << content;
    }

    // Names of everything in the directory.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    std::filesystem::path dir_;
    // It is atomic because writer threads and the log's own thread read it through the clock while
    // the test thread sets it.
    std::atomic<TDateTime> now_{0};
};
