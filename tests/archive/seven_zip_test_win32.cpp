/*
 * Tests Pack7Zip on Windows with a copy of the real 7-Zip console program and a copy of a fake
 * 7z.exe, each in its own folder of a temporary directory. The fake's behaviour is chosen by a
 * fake.txt written beside it. The fixture makes the exe folder the instance home and clears it
 * afterwards. SevenZipRegistry saves, clears and restores the 7-Zip values under HKLM, so the
 * empty-folder test controls where the installed 7-Zip is found.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "archive/seven_zip.h"
#include "platform/instance_home.h"
#include "support/temp_directory.h"

namespace fs = std::filesystem;

namespace {

class SevenZipWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = MakeTempDirectory("ostrel-7z");
        fs::create_directory(dir_ / "exe");
        fs::create_directory(dir_ / "7-Zip");
        fs::create_directory(dir_ / "fake");
        SetInstanceHome((dir_ / "exe").string());
    }
    void TearDown() override {
        SetInstanceHome("");
        std::error_code ignored;
        // Errors are collected rather than thrown, so a file still in use cannot make TearDown
        // throw.
        fs::remove_all(dir_, ignored);
    }

    static void WriteFile(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The Windows 7-Zip console program, as 7z.exe in a 7-Zip folder of its own.
    std::string RealSevenZip() {
        // copy_file fails if 7z.exe is already there, so each test may call this only once.
        fs::copy_file(OSTREL_WINDOWS_7ZA, dir_ / "7-Zip" / "7z.exe");
        return (dir_ / "7-Zip").string();
    }
    std::string FakeSevenZip(const std::string& behaviour) {
        fs::copy_file(OSTREL_FAKE_7Z, dir_ / "fake" / "7z.exe");
        // The fake reads only the first line of fake.txt, so a behaviour must be one of its
        // commands on a single line.
        WriteFile(dir_ / "fake" / "fake.txt", behaviour + "\n");
        return (dir_ / "fake").string();
    }
    // A path as the Windows API writes it.
    static std::string Native(const fs::path& path) {
        // make_preferred turns forward slashes into backslashes, which is how GetCurrentDirectoryW
        // and the built command line spell paths.
        return fs::path(path).make_preferred().string();
    }

    fs::path dir_;
};

TEST_F(SevenZipWindowsTest, RealSevenZipPacksTarThenTarGz) {
    WriteFile(dir_ / "S.csv", "a\tb\r\n");
    WriteFile(dir_ / "S.inf", "c\r\n");
    const std::string sevenZip = RealSevenZip();
    std::string tar, gz, message;
    // A trailing backslash on the folder is accepted, just as a trailing slash is on POSIX.
    ASSERT_TRUE(Pack7Zip(sevenZip + "\\", (dir_ / "S.*").string(), tar, message, kArchiveTar))
        << message;
    EXPECT_EQ(tar, (dir_ / "S.tar").string());
    ASSERT_TRUE(Pack7Zip(sevenZip, tar, gz, message, kArchiveTarGz)) << message;
    EXPECT_EQ(gz, (dir_ / "S.tar.gz").string());
    EXPECT_EQ(message, "");
    // The tar holds both files: their names are in its headers.
    const std::string content = Read(tar);
    EXPECT_NE(content.find("S.csv"), std::string::npos);
    EXPECT_NE(content.find("S.inf"), std::string::npos);
    EXPECT_GT(fs::file_size(gz), 0u);
}

TEST_F(SevenZipWindowsTest, FailuresGiveTheirMessages) {
    WriteFile(dir_ / "S.csv", "x");
    std::string archive, message;
    EXPECT_FALSE(
        Pack7Zip((dir_ / "exe").string(), (dir_ / "S.*").string(), archive, message, kArchiveTar));
    // The text is compared literally here, so any change to the wording of the missing-program
    // message fails this test.
    EXPECT_EQ(message, "We wskazanym katalogu nie znaleziono programu 7z.exe");

    message.clear();
    EXPECT_FALSE(
        Pack7Zip(FakeSevenZip("exit 2"), (dir_ / "S.*").string(), archive, message, kArchiveTar));
    EXPECT_EQ(message, kPack7ZipFailed);
}

TEST_F(SevenZipWindowsTest, CommandLineQuotesTheProgramAndThePaths) {
    const std::string fake = FakeSevenZip("record");
    WriteFile(dir_ / "S x.csv", "x");
    std::string archive, message;
    ASSERT_TRUE(Pack7Zip(fake, (dir_ / "S x.*").string(), archive, message, kArchiveTar))
        << message;
    // The working folder comes first, without a trailing separator. The command line then quotes
    // the program, named without .exe, and both paths, while "a" and the type switch stay
    // unquoted. The space in "S x" is what the quotes protect.
    EXPECT_EQ(Read(dir_ / "fake" / "seen.txt"),
              Native(dir_ / "exe") + "\n\"" + Native(dir_ / "fake" / "7z") + "\" a -ttar \"" +
                  Native(dir_ / "S x.tar") + "\" \"" + Native(dir_ / "S x.*") + "\"\n");
}

// HKLM\SOFTWARE\7-Zip as 7-Zip's installer leaves it, put back as it was afterwards.
class SevenZipRegistry {
public:
    SevenZipRegistry() {
        // KEY_WOW64_64KEY opens the 64-bit view of the key, so reads, deletes and writes all go to
        // the same place.
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\7-Zip", 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key_, nullptr);
        for (const wchar_t* name : {L"Path", L"Path64"}) {
            wchar_t value[1024] = {};
            // The size is in bytes and one character short of the buffer, which leaves room for a
            // terminating null.
            DWORD size = sizeof value - sizeof(wchar_t);
            if (RegGetValueW(key_, nullptr, name, RRF_RT_REG_SZ, nullptr, value, &size) ==
                ERROR_SUCCESS) {
                saved_.emplace_back(name, value);
            }
            // Both values are removed, so the test starts with no installed 7-Zip recorded.
            RegDeleteValueW(key_, name);
        }
    }
    ~SevenZipRegistry() {
        // Drops whatever the test set before putting back the saved values, so a value that was
        // absent at the start stays absent.
        RegDeleteValueW(key_, L"Path");
        RegDeleteValueW(key_, L"Path64");
        for (const auto& [name, value] : saved_) {
            Set(name.c_str(), value);
        }
        RegCloseKey(key_);
    }
    void Set(const wchar_t* name, const std::wstring& folder) {
        // The length counts the terminating null, in bytes.
        RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    }

private:
    HKEY key_ = nullptr;
    std::vector<std::pair<std::wstring, std::wstring>> saved_;
};

// With Katalog7Zip empty, the folder 7-Zip's installer recorded; Path64 before Path, and a
// recorded folder without 7z.exe does not count.
TEST_F(SevenZipWindowsTest, AnEmptyFolderSettingMeansTheInstalledSevenZip) {
    WriteFile(dir_ / "S.csv", "a\tb\r\n");
    SevenZipRegistry registry;
    std::string archive, message;
    // With nothing recorded and an empty folder setting, the program counts as missing.
    EXPECT_FALSE(Pack7Zip("", (dir_ / "S.*").string(), archive, message, kArchiveTar));
    EXPECT_EQ(message, "We wskazanym katalogu nie znaleziono programu 7z.exe");

    const std::string installed = RealSevenZip();
    // Path names the exe folder, which has no 7z.exe, and Path64 names the real one.
    registry.Set(L"Path", fs::path(dir_ / "exe").make_preferred().wstring() + L"\\");
    registry.Set(L"Path64", fs::path(installed).make_preferred().wstring());
    const fs::path program = fs::path(installed) / "7z.exe";
    // equivalent compares the files themselves, so separators and trailing backslashes do not
    // matter.
    EXPECT_TRUE(fs::equivalent(SevenZipProgramFor(""), program)) << SevenZipProgramFor("");
    EXPECT_TRUE(fs::equivalent(SevenZipProgramFor(installed), program));
    message.clear();
    ASSERT_TRUE(Pack7Zip("", (dir_ / "S.*").string(), archive, message, kArchiveTar)) << message;
    EXPECT_EQ(archive, (dir_ / "S.tar").string());

    // Swapped: Path64 now names a folder without 7z.exe, so it is skipped and Path's folder is
    // used.
    registry.Set(L"Path64", fs::path(dir_ / "exe").make_preferred().wstring());
    registry.Set(L"Path", fs::path(installed).make_preferred().wstring());
    EXPECT_TRUE(fs::equivalent(SevenZipProgramFor(""), program)) << SevenZipProgramFor("");
}

TEST_F(SevenZipWindowsTest, SevenZipOutlivingTheLimitIsTerminated) {
    const std::string hanging = FakeSevenZip("hang");
    WriteFile(dir_ / "S.csv", "x");
    std::string archive, message;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Pack7Zip(hanging, (dir_ / "S.*").string(), archive, message, kArchiveTar, 3));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(message, kPack7ZipTimedOut);
    // Terminated: the program file is no longer in use and can be deleted.
    std::error_code error;
    // Windows refuses to delete an executable that a running process was started from, so a
    // successful remove shows the process has ended.
    EXPECT_TRUE(fs::remove(dir_ / "fake" / "7z.exe", error)) << error.message();
}

}  // namespace
