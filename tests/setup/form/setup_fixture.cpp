/*
 * Each setup test gets a fresh temporary folder as the instance home, a clock fixed at `now` and a
 * message-box handler that records every box. TearDown clears all three and then deletes the
 * folder. ShowBox answers any box that is not a Yes/No question with Ok, and answers a question
 * with the next queued answer, or No once the queue is empty. Files are read and written in
 * binary, so "\r\n" endings stay exactly as written.
 */
#include "setup_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/instance_home.h"
#include "platform/text_tools.h"
#include "support/temp_directory.h"

std::ostream& operator<<(std::ostream& out, const TShownBox& box) {
    return out << "{\"" << box.Text << "\", \"" << box.Title << "\", " << box.Flags << "}";
}

void SetupTest::SetUp() {
    folder_ = MakeTempDirectory("ostrel_setup").string();
    SetInstanceHome(folder_);
    SetClockForTesting([this] { return now; });
    SetMsgBoxHandler([this](const std::string& text, const std::string& title, int flags) {
        return ShowBox(text, title, flags);
    });
}

int SetupTest::ShowBox(const std::string& text, const std::string& title, int flags) {
    boxes.push_back({text, title, flags});
    if (flags != kMsgBoxQuestionYesNo) {
        return kMsgBoxResultOk;
    }
    if (answers_.empty()) {
        return kMsgBoxResultNo;
    }
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void SetupTest::TearDown() {
    SetMsgBoxHandler({});
    SetClockForTesting({});
    SetInstanceHome({});
    std::error_code error;
    // The error_code overload keeps a folder that cannot be removed from throwing out of TearDown.
    std::filesystem::remove_all(folder_, error);
}

void SetupTest::MakeFolder(const std::string& path) const {
    std::filesystem::create_directories(path);
}

void SetupTest::WriteFile(const std::string& path, const std::string& content) const {
    std::ofstream file(path, std::ios::binary);
    file << content;
}

std::string SetupTest::ReadFile(const std::string& path) const {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}
