#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "support/ftp_server.h"
#include "support/servers/silent_server.h"
#include "transfer/ftp.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string RandomBytes(std::size_t size) {
    std::mt19937 generator(12345);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

class FtpTransfer : public ::testing::Test {
protected:
    TFtpSettings Settings(const TTestFtpServer& server) const {
        TFtpSettings settings;
        settings.Host = server.Host();
        settings.User = server.User();
        settings.Password = server.Password();
        settings.Port = server.Port();
        settings.Passive = true;
        settings.Folder = "./";
        settings.Timeout = 5000;
        return settings;
    }

    std::string Local(const std::string& name, const std::string& content) {
        const std::string path = local_.Path() + "/" + name;
        WriteFile(path, content);
        return path;
    }

    TTempFolder local_{"ostrel-ftp-local"};
};

struct SendCase {
    const char* localName;
    bool passive;
    const char* folder;
};

TEST_F(FtpTransfer, SendsCompleteFileUnderItsFinalNameOnly) {
    const SendCase cases[] = {
        {"data.csv_tmp", true, "./"},
        {"data.csv_tmp", false, "./"},
        {"data.csv", true, "./"},
        {"data.csv_tmp", true, "upload"},
    };
    for (const auto& sendCase : cases) {
        SCOPED_TRACE(std::string(sendCase.localName) +
                     (sendCase.passive ? " passive " : " active ") + sendCase.folder);
        TTestFtpServer server;
        const std::string remoteFolder =
            std::string(sendCase.folder) == "./" ? server.Root() : server.PathOf(sendCase.folder);
        fs::create_directories(remoteFolder);
        const std::string content = "line 1\tą\r\nline 2\n" + RandomBytes(70000);
        const std::string path = Local(sendCase.localName, content);
        TFtpSettings settings = Settings(server);
        settings.Passive = sendCase.passive;
        settings.Folder = sendCase.folder;

        int status = 12;
        std::string messages;
        EXPECT_TRUE(FtpSendFile(settings, path, status, messages));

        EXPECT_EQ(status, FtpStatusOk);
        EXPECT_EQ(messages, "");
        EXPECT_EQ(ReadWholeFile(remoteFolder + "/data.csv"), content);
        EXPECT_FALSE(fs::exists(remoteFolder + "/data.csv_tmp"));
        EXPECT_TRUE(fs::exists(path)) << "the local file is the caller's business";
    }
}

TEST_F(FtpTransfer, NeverOverwritesAFinalNameAndCountsItAsSent) {
    TTestFtpServer server;
    WriteFile(server.PathOf("data.csv"), "already there");
    const std::string path = Local("data.csv_tmp", "new content");

    int status = -1;
    std::string messages = "earlier";
    EXPECT_TRUE(FtpSendFile(Settings(server), path, status, messages));

    EXPECT_EQ(status, FtpStatusOk);
    EXPECT_EQ(messages,
              "earlier\tJuż istnieje plik o nazwie: data.csv, plik nie zostanie nadpisany.");
    EXPECT_EQ(ReadWholeFile(server.PathOf("data.csv")), "already there");
    EXPECT_FALSE(fs::exists(server.PathOf("data.csv_tmp")));
}

TEST_F(FtpTransfer, DeletesAStaleTemporaryFileBeforeSending) {
    TTestFtpServer server;
    WriteFile(server.PathOf("data.csv_tmp"), std::string(5000, 'x'));
    const std::string path = Local("data.csv_tmp", "fresh");

    int status = -1;
    std::string messages;
    EXPECT_TRUE(FtpSendFile(Settings(server), path, status, messages));

    EXPECT_EQ(status, FtpStatusOk);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(ReadWholeFile(server.PathOf("data.csv")), "fresh");
    EXPECT_FALSE(fs::exists(server.PathOf("data.csv_tmp")));
}

TEST_F(FtpTransfer, WrongPasswordFailsWithTheLoginReport) {
    TTestFtpServer server;
    const std::string path = Local("data.csv_tmp", "content");
    TFtpSettings settings = Settings(server);
    settings.Password = "not-the-password";

    int status = 0;
    std::string messages;
    EXPECT_FALSE(FtpSendFile(settings, path, status, messages));
    EXPECT_EQ(status, FtpStatusFailed);
    EXPECT_EQ(messages.rfind("Błąd podczas łączenia do FTP: 530 ", 0), 0u) << messages;
    EXPECT_EQ(messages.find("not-the-password"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(server.Root()));

    status = 0;
    messages.clear();
    FtpTestConnection(settings, status, messages);
    EXPECT_EQ(status, FtpStatusFailed);
    EXPECT_EQ(messages.rfind("Błąd podczas łączenia do FTP: 530 ", 0), 0u) << messages;
    EXPECT_TRUE(messages.ends_with(" Błąd połączenia z serwerem ftp. ")) << messages;
}

TEST_F(FtpTransfer, ConnectionTestEntersTheFolder) {
    TTestFtpServer server;
    fs::create_directories(server.PathOf("upload"));
    for (const char* folder : {"./", "upload", "/upload"}) {
        SCOPED_TRACE(folder);
        TFtpSettings settings = Settings(server);
        settings.Folder = folder;
        int status = -1;
        std::string messages;
        FtpTestConnection(settings, status, messages);
        EXPECT_EQ(status, FtpStatusOk);
        EXPECT_EQ(messages, "");
    }
}

TEST_F(FtpTransfer, MissingFolderGivesMinus100ForSendAndTest) {
    TTestFtpServer server;
    const std::string path = Local("data.csv_tmp", "content");
    TFtpSettings settings = Settings(server);
    settings.Folder = "missing";
    const std::string prefix = "Błąd podczas zmiany katalogu na: missing: 550 ";

    int status = 0;
    std::string messages;
    EXPECT_FALSE(FtpSendFile(settings, path, status, messages));
    EXPECT_EQ(status, FtpStatusNoFolder);
    EXPECT_EQ(messages.rfind(prefix, 0), 0u) << messages;
    EXPECT_TRUE(messages.ends_with(" Błąd zmiany katalogu. ")) << messages;

    status = 0;
    messages.clear();
    FtpTestConnection(settings, status, messages);
    EXPECT_EQ(status, FtpStatusNoFolder);
    EXPECT_EQ(messages.rfind(prefix, 0), 0u) << messages;
    EXPECT_TRUE(messages.ends_with(" Błąd zmiany katalogu. ")) << messages;
    EXPECT_TRUE(fs::is_empty(server.Root()));
}

TEST_F(FtpTransfer, LocalFileGoneGivesOnlyTheSendMessage) {
    TTestFtpServer server;
    int status = 0;
    std::string messages;
    EXPECT_FALSE(FtpSendFile(Settings(server), local_.Path() + "/gone.csv_tmp", status, messages));
    EXPECT_EQ(status, FtpStatusFailed);
    EXPECT_EQ(messages, " Błąd wysyłania paczki. ");
    EXPECT_TRUE(fs::is_empty(server.Root()));
}

TEST_F(FtpTransfer, ServerThatNeverAnswersEndsAtTheReadTimeout) {
    TSilentServer silent;
    TFtpSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = silent.Port();
    settings.User = "user";
    settings.Password = "secret";
    settings.Passive = true;
    settings.Folder = "./";
    settings.Timeout = 1000;
    const std::string path = Local("data.csv_tmp", "content");

    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    std::string messages;
    EXPECT_FALSE(FtpSendFile(settings, path, status, messages));
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(status, FtpStatusFailed);
    EXPECT_EQ(messages.rfind("Błąd podczas łączenia do FTP: ", 0), 0u) << messages;
    EXPECT_LT(elapsed, std::chrono::seconds(8));
}

TEST_F(FtpTransfer, ServerGoneMidUploadLeavesNoFinalNameAndTheNextSendCompletes) {
    TFtpServerOptions slow;
    slow.ReadLimit = 512 * 1024;
    TTestFtpServer server(slow);
    const std::string content = RandomBytes(3 * 1024 * 1024);
    const std::string path = Local("big.tar.gz_tmp", content);
    const TFtpSettings settings = Settings(server);

    int status = 0;
    std::string messages;
    std::thread sender([&] { FtpSendFile(settings, path, status, messages); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::error_code error;
        const auto received = fs::file_size(server.PathOf("big.tar.gz_tmp"), error);
        if ((!error && received >= 256 * 1024) || std::chrono::steady_clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(fs::exists(server.PathOf("big.tar.gz"))) << "visible before it was complete";
    server.Kill();
    sender.join();

    EXPECT_EQ(status, FtpStatusFailed);
    EXPECT_TRUE(messages.ends_with(" Błąd wysyłania paczki. ")) << messages;
    EXPECT_TRUE(messages.find("Błąd podczas wysyłania pliku: " + path + ": ") == 0) << messages;
    EXPECT_FALSE(fs::exists(server.PathOf("big.tar.gz")));
    EXPECT_LT(fs::file_size(server.PathOf("big.tar.gz_tmp")), content.size());
    EXPECT_TRUE(fs::exists(path));

    server.Start(TFtpServerOptions{});
    status = -1;
    messages.clear();
    EXPECT_TRUE(FtpSendFile(settings, path, status, messages)) << messages;
    EXPECT_EQ(status, FtpStatusOk);
    EXPECT_TRUE(ReadWholeFile(server.PathOf("big.tar.gz")) == content);
    EXPECT_FALSE(fs::exists(server.PathOf("big.tar.gz_tmp")));
}

TEST_F(FtpTransfer, ShortFileOnTheServerIsNotRenamed) {
    TFtpServerOptions faulty;
    faulty.DropTail = 10;
    TTestFtpServer server(faulty);
    const std::string path = Local("data.csv_tmp", RandomBytes(4096));

    int status = 0;
    std::string messages;
    EXPECT_FALSE(FtpSendFile(Settings(server), path, status, messages));

    EXPECT_EQ(status, FtpStatusFailed);
    EXPECT_NE(messages.find("Rozmiar pliku data.csv_tmp na serwerze (4086) różni się od rozmiaru "
                            "pliku lokalnego (4096)"),
              std::string::npos)
        << messages;
    EXPECT_FALSE(fs::exists(server.PathOf("data.csv")));
}

}  // namespace
