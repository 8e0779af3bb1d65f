/*
 * Exercises TMFile against real files in a fresh temporary directory for each test. A file is
 * configured with SetPath and SetReadOnly before Open, then written line by line, repositioned
 * with SetPointer, measured with GetSize and read with ReadAll. FileContent reads the bytes
 * through a separate stream, so each check sees what has reached the disk rather than anything
 * TMFile may still hold. Failures must arrive as EMException whose text carries the system's
 * reason and the path.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/exceptions.h"
#include "platform/text_file.h"
#include "support/temp_directory.h"

namespace {

class TextFileTest : public ::testing::Test {
protected:
    // Each test gets its own directory, removed with all its content afterwards, so file names can
    // repeat across tests.
    void SetUp() override { dir_ = MakeTempDirectory("textfile"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    static std::string FileContent(const std::string& path) {
        // Binary mode keeps \r\n as the two bytes written.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    std::filesystem::path dir_;
};

TEST_F(TextFileTest, EachWrittenLineIsOnDiskBeforeClose) {
    TMFile file;
    file.SetPath(PathOf("a.txt"));
    file.SetReadOnly(false);
    file.Open();
    // A new writable file opens empty, and each following check runs right after a WriteLine
    // without Close, so every line with its chosen terminator must already be on disk.
    EXPECT_EQ(file.GetSize(), 0u);
    file.WriteLine("pierwsza", "\r\n");
    EXPECT_EQ(FileContent(PathOf("a.txt")), "pierwsza\r\n");
    file.WriteLine("zażółć", "\n");
    EXPECT_EQ(FileContent(PathOf("a.txt")), "pierwsza\r\nzażółć\n");
    // 21 bytes: "pierwsza\r\n" is 10, and "zażółć\n" is 11 because ż, ó, ł and ć take two bytes
    // each in UTF-8.
    EXPECT_EQ(file.GetSize(), 21u);
    EXPECT_EQ(file.GetPath(), PathOf("a.txt"));
}

TEST_F(TextFileTest, OpenKeepsContentAndSetPointerPlacesTheWrite) {
    { std::ofstream(PathOf("b.txt"), std::ios::binary) << "stare\r\n"; }
    TMFile file;
    file.SetPath(PathOf("b.txt"));
    file.SetReadOnly(false);
    file.Open();
    EXPECT_EQ(file.GetSize(), 7u);
    // Opening for writing keeps the 7 existing bytes. The pointer decides where the next line
    // lands: at the size it appends, at 0 it overwrites in place without truncating the rest.
    file.SetPointer(file.GetSize());
    file.WriteLine("nowe", "\r\n");
    EXPECT_EQ(FileContent(PathOf("b.txt")), "stare\r\nnowe\r\n");
    file.SetPointer(0);
    file.WriteLine("STARE", "\r\n");
    EXPECT_EQ(FileContent(PathOf("b.txt")), "STARE\r\nnowe\r\n");
    file.Close();
    EXPECT_FALSE(file.IsOpen());

    // Without SetReadOnly(false) the file is opened for reading only.
    TMFile reader;
    reader.SetPath(PathOf("b.txt"));
    reader.Open();
    EXPECT_EQ(reader.ReadAll(), "STARE\r\nnowe\r\n");
}

TEST_F(TextFileTest, FailuresRaiseWithTheSystemReason) {
    TMFile readOnly;
    readOnly.SetPath(PathOf("missing.txt"));
    try {
        readOnly.Open();
        FAIL() << "opening a missing file read-only must fail";
    } catch (const EMException& error) {
        EXPECT_NE(ExceptionText(&error).find("No such file or directory"), std::string::npos)
            << ExceptionText(&error);
        EXPECT_NE(ExceptionText(&error).find(PathOf("missing.txt")), std::string::npos);
    }
    // A failed read-only open must not create the file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(PathOf("missing.txt")));

    TMFile inMissingFolder;
    inMissingFolder.SetPath(PathOf("brak/c.txt"));
    inMissingFolder.SetReadOnly(false);
    EXPECT_THROW(inMissingFolder.Open(), EMException);

    TMFile notOpen;
    // Writing or asking the size before Open throws rather than acting on no file.
    EXPECT_THROW(notOpen.WriteLine("x", "\r\n"), EMException);
    EXPECT_THROW(static_cast<void>(notOpen.GetSize()), EMException);

    // A file opened read-only refuses writes with the reason.
    { std::ofstream(PathOf("d.txt")) << "x"; }
    TMFile reader;
    reader.SetPath(PathOf("d.txt"));
    reader.Open();
    try {
        reader.WriteLine("y", "\r\n");
        FAIL() << "writing a read-only file must fail";
    } catch (const EMException& error) {
        EXPECT_NE(ExceptionText(&error).find("Bad file descriptor"), std::string::npos)
            << ExceptionText(&error);
    }
}

}  // namespace
