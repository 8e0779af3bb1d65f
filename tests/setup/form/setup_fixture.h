#pragma once
// What every setup test needs: its own folder as the executable's folder, a
// fixed clock and a record of the message boxes with scripted answers.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/date_time.h"

struct TShownBox {
    std::string Text;
    std::string Title;
    int Flags = 0;
    bool operator==(const TShownBox&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TShownBox& box);

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The folder of this test, ending without '/'.
    const std::string& Folder() const { return folder_; }
    std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }
    void MakeFolder(const std::string& path) const;
    void WriteFile(const std::string& path, const std::string& content) const;
    std::string ReadFile(const std::string& path) const;

    // Answers of the next questions (6 Yes, 7 No); a question without one is answered No.
    void Answer(int result) { answers_.push_back(result); }
    // Notes a box in `boxes` and gives the answer the operator would.
    int ShowBox(const std::string& text, const std::string& title, int flags);

    std::vector<TShownBox> boxes;
    // 2024-03-15 10:30, a Friday.
    const TDateTime now = TdtTools::EncodeDate(2024, 3, 15) + TdtTools::EncodeTime(10, 30, 0);

private:
    std::string folder_;
    std::deque<int> answers_;
};
