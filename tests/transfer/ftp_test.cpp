/*
 * Runs FtpSendFile and FtpTestConnection against real FTP test servers on the loopback, most often
 * one fresh server per test. An upload travels under a name ending in _tmp, and a stale file of
 * that name is deleted first. The size on the server is compared with the local size, and the file
 * is renamed to its final name only if they match. An existing final name is never overwritten; a
 * non-empty one counts as sent. Failures are reported through the status and messages
 * out-parameters. FtpOverTls repeats uploads with TLS required, trusting an authority copied into
 * the key directory of a temporary instance home.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/instance_home.h"
#include "support/ftp_server.h"
#include "support/servers/silent_server.h"
#include "transfer/ftp.h"
#include "transfer/key_directory.h"
#include "transfer/tls_platform.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// The fixed seed makes every run send the same bytes. Masking to 0xFF covers all byte values,
// including CR and LF, so any transfer that altered bytes would fail the content checks.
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
    // Timeout is in milliseconds; the pause test below treats 2000 as a 2 s idle limit. Tests
    // change single fields of the returned settings.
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

    // Files are written into this test's own folder, which is the sending side.
    std::string Local(const std::string& name, const std::string& content) {
        const std::string path = local_.Path() + "/" + name;
        WriteFile(path, content);
        return path;
    }

    // Sorted, so comparing against an expected vector does not depend on the order in which the
    // directory lists its entries.
    std::vector<std::string> Names(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TTempFolder local_{"ostrel-ftp-local"};
};

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Searching again one character past each match also counts overlapping occurrences.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

struct SendCase {
    const char* localName;
    bool passive;
    const char* folder;
};

TEST_F(FtpTransfer, SendsCompleteFileUnderItsFinalNameOnly) {
    // The cases cover both transfer modes, a local name without _tmp, and a subfolder. Every case
    // expects data.csv as the final name.
    const SendCase cases[] = {
        {"data.csv_tmp", true, "./"},
        {"data.csv_tmp", false, "./"},
        {"data.csv", true, "./"},
        {"data.csv_tmp", true, "upload"},
    };
    for (const auto& sendCase : cases) {
        SCOPED_TRACE(std::string(sendCase.localName) +
                     (sendCase.passive ? " passive " : " active ") + sendCase.folder);
        // A new server per case, so no file left by one case is seen by the next.
        TTestFtpServer server;
        const std::string remoteFolder =
            std::string(sendCase.folder) == "./" ? server.Root() : server.PathOf(sendCase.folder);
        fs::create_directories(remoteFolder);
        // A tab, a Polish letter, CRLF and LF come before the binary bytes, so any change of line
        // ends or encoding shows in the comparison.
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
        // Sending leaves the local file in place; deleting it is the caller's business.
        EXPECT_TRUE(fs::exists(path)) << "the local file is the caller's business";
    }
}

// A final name already on the server counts as sent: the call returns true with status Ok and the
// existing file is kept.
TEST_F(FtpTransfer, NeverOverwritesAFinalNameAndCountsItAsSent) {
    TTestFtpServer server;
    WriteFile(server.PathOf("data.csv"), "already there");
    const std::string path = Local("data.csv_tmp", "new content");

    int status = -1;
    std::string messages = "earlier";
    EXPECT_TRUE(FtpSendFile(Settings(server), path, status, messages));

    EXPECT_EQ(status, FtpStatusOk);
    // Messages are appended, not replaced: the earlier text stays, and a tab comes before the new
    // note.
    EXPECT_EQ(messages,
              "earlier\tJuż istnieje plik o nazwie: data.csv, plik nie zostanie nadpisany.");
    EXPECT_EQ(ReadWholeFile(server.PathOf("data.csv")), "already there");
    EXPECT_FALSE(fs::exists(server.PathOf("data.csv_tmp")));
}

TEST_F(FtpTransfer, DeletesAStaleTemporaryFileBeforeSending) {
    TTestFtpServer server;
    // The stale file (5000 bytes) is longer than the new one (5 bytes). Any resume or append into
    // it instead of deleting it first would show in the final contents.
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
    // rfind(prefix, 0) == 0 checks that messages start with the prefix: the login report, then the
    // server's 530 reply.
    EXPECT_EQ(messages.rfind("Błąd podczas łączenia do FTP: 530 ", 0), 0u) << messages;
    // The rejected password must not be echoed into messages.
    EXPECT_EQ(messages.find("not-the-password"), std::string::npos);
    // A failed login must create nothing on the server.
    EXPECT_TRUE(fs::is_empty(server.Root()));

    status = 0;
    messages.clear();
    FtpTestConnection(settings, status, messages);
    EXPECT_EQ(status, FtpStatusFailed);
    EXPECT_EQ(messages.rfind("Błąd podczas łączenia do FTP: 530 ", 0), 0u) << messages;
    // The connection test adds its own closing text after the server's reply.
    EXPECT_TRUE(messages.ends_with(" Błąd połączenia z serwerem ftp. ")) << messages;
}

TEST_F(FtpTransfer, ConnectionTestEntersTheFolder) {
    TTestFtpServer server;
    fs::create_directories(server.PathOf("upload"));
    // A relative name, a name with a leading '/', and "./" must all be entered successfully.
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
    // The report names the folder, then quotes the server's 550 reply.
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

// Without the local file, the only report is the general send error, and the server receives
// nothing.
TEST_F(FtpTransfer, LocalFileGoneGivesOnlyTheSendMessage) {
    TTestFtpServer server;
    int status = 0;
    std::string messages;
    EXPECT_FALSE(FtpSendFile(Settings(server), local_.Path() + "/gone.csv_tmp", status, messages));
    EXPECT_EQ(status, FtpStatusFailed);
    EXPECT_EQ(messages, " Błąd wysyłania paczki. ");
    EXPECT_TRUE(fs::is_empty(server.Root()));
}

// TSilentServer is the server that never answers; only the 1000 ms timeout can end this call.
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
    // The 8 s bound leaves slack for a busy machine while still failing a call that waits without
    // a limit.
    EXPECT_LT(elapsed, std::chrono::seconds(8));
}

TEST_F(FtpTransfer, ServerGoneMidUploadLeavesNoFinalNameAndTheNextSendCompletes) {
    TFtpServerOptions slow;
    // ReadLimit slows the server's reading, so the 3 MiB upload is still going when the server is
    // killed.
    slow.ReadLimit = 512 * 1024;
    TTestFtpServer server(slow);
    const std::string content = RandomBytes(3 * 1024 * 1024);
    const std::string path = Local("big.tar.gz_tmp", content);
    const TFtpSettings settings = Settings(server);

    int status = 0;
    std::string messages;
    // The upload runs on another thread so the test can watch the temporary file grow. status and
    // messages are read only after join.
    std::thread sender([&] { FtpSendFile(settings, path, status, messages); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::error_code error;
        const auto received = fs::file_size(server.PathOf("big.tar.gz_tmp"), error);
        // The wait ends once 256 KiB have arrived, or after 20 s, so a stuck upload cannot hang
        // the test.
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
    // find(...) == 0 requires the report to begin with the send error naming the local path.
    EXPECT_TRUE(messages.find("Błąd podczas wysyłania pliku: " + path + ": ") == 0) << messages;
    EXPECT_FALSE(fs::exists(server.PathOf("big.tar.gz")));
    // The partial upload stays under its temporary name, shorter than the content.
    EXPECT_LT(fs::file_size(server.PathOf("big.tar.gz_tmp")), content.size());
    EXPECT_TRUE(fs::exists(path));

    // The restarted server has no read limit. The next send must delete the partial temporary file
    // and complete, leaving only the final name.
    server.Start(TFtpServerOptions{});
    status = -1;
    messages.clear();
    EXPECT_TRUE(FtpSendFile(settings, path, status, messages)) << messages;
    EXPECT_EQ(status, FtpStatusOk);
    EXPECT_TRUE(ReadWholeFile(server.PathOf("big.tar.gz")) == content);
    EXPECT_FALSE(fs::exists(server.PathOf("big.tar.gz_tmp")));
}

TEST_F(FtpTransfer, ServerThatStopsAnsweringMidUploadEndsTheCall) {
    TFtpServerOptions slow;
    slow.ReadLimit = 256 * 1024;
    TTestFtpServer server(slow);
    const std::string path = Local("big.csv_tmp", RandomBytes(8 * 1024 * 1024));
    TFtpSettings settings = Settings(server);
    // 2000 ms is the idle limit that the paused server must trigger.
    settings.Timeout = 2000;

    int status = 0;
    std::string messages;
    std::chrono::steady_clock::time_point paused;
    std::thread sender([&] { FtpSendFile(settings, path, status, messages); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::error_code error;
        const auto received = fs::file_size(server.PathOf("big.csv_tmp"), error);
        if ((!error && received >= 128 * 1024) || std::chrono::steady_clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Pausing keeps the connection open but silent, so only the idle limit can end the upload.
    server.Pause();
    paused = std::chrono::steady_clock::now();
    sender.join();
    const auto elapsed = std::chrono::steady_clock::now() - paused;
    server.Resume();

    EXPECT_EQ(status, FtpStatusFailed);
    EXPECT_TRUE(messages.ends_with(" Błąd wysyłania paczki. ")) << messages;
    EXPECT_FALSE(fs::exists(server.PathOf("big.csv")));
    // The idle limit of 2 s, the 2 s pause of the disconnect, and slack for a busy machine;
    // without the limit the call would never end.
    EXPECT_LT(elapsed, std::chrono::seconds(25));
}

// A stop during the transfer ends it: the file stays unsent, under its temporary name
// on the server, and the stop query is not asked again.
TEST_F(FtpTransfer, StopMidUploadLeavesTheFileUnsent) {
    TFtpServerOptions slow;
    slow.ReadLimit = 256 * 1024;
    TTestFtpServer server(slow);
    const std::string content = RandomBytes(8 * 1024 * 1024);
    const std::string path = Local("big.csv_tmp", content);
    bool stopped = false;
    int askedAfterStop = 0;
    // The query says no until 128 KiB have arrived, then yes. Any query after that first yes is
    // counted, which proves the sender stops asking once told to stop.
    const auto stop = [&] {
        if (stopped) {
            ++askedAfterStop;
            return true;
        }
        std::error_code error;
        stopped = fs::file_size(server.PathOf("big.csv_tmp"), error) >= 128 * 1024 && !error;
        return stopped;
    };

    int status = 0;
    std::string messages;
    EXPECT_FALSE(FtpSendFile(Settings(server), path, status, messages, stop));

    EXPECT_TRUE(stopped);
    EXPECT_EQ(askedAfterStop, 0);
    // A stop is no failure: its own status and no report.
    EXPECT_EQ(status, FtpStatusStopped);
    EXPECT_EQ(messages, "");
    EXPECT_FALSE(fs::exists(server.PathOf("big.csv")));
    // The partial data stays under the temporary name, shorter than the content.
    EXPECT_LT(fs::file_size(server.PathOf("big.csv_tmp")), content.size());
}

TEST_F(FtpTransfer, ShortFileOnTheServerIsNotRenamed) {
    TFtpServerOptions faulty;
    // DropTail = 10 makes the server drop the last 10 bytes of each upload. 4096 bytes sent leave
    // 4086 stored, so the size check fails and the file is not renamed.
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

TEST_F(FtpTransfer, ConnectionDroppedAfterEnteringTheFolderNeverDeliversElsewhere) {
    // CloseAfterCwd makes the server close the connection after entering a folder: just once, or
    // every time. A reconnect must enter the folder again instead of uploading into the root.
    for (const std::string mode : {"once", "always"}) {
        SCOPED_TRACE(mode);
        TFtpServerOptions options;
        options.CloseAfterCwd = mode;
        TTestFtpServer server(options);
        fs::create_directories(server.PathOf("upload"));
        const std::string content = RandomBytes(20000);
        const std::string path = Local("data.csv_tmp", content);
        TFtpSettings settings = Settings(server);
        settings.Folder = "upload";

        int status = 12;
        std::string messages;
        bool sent = FtpSendFile(settings, path, status, messages);
        // Whatever the outcome, the root holds nothing but the upload folder.
        EXPECT_EQ(Names(server.Root()), std::vector<std::string>{"upload"}) << messages;
        // When every connection drops, no send can succeed and the folder must stay empty.
        if (mode == "always") {
            EXPECT_FALSE(sent);
            EXPECT_NE(status, FtpStatusOk);
            EXPECT_TRUE(fs::is_empty(server.PathOf("upload"))) << messages;
            continue;
        }
        if (!sent) {
            // The drop may be noticed mid-step; then the file stays pending and goes next time.
            EXPECT_EQ(status, FtpStatusFailed) << messages;
            messages.clear();
            sent = FtpSendFile(settings, path, status, messages);
        }
        EXPECT_TRUE(sent) << messages;
        EXPECT_EQ(status, FtpStatusOk);
        EXPECT_EQ(Names(server.Root()), std::vector<std::string>{"upload"});
        EXPECT_TRUE(ReadWholeFile(server.PathOf("upload/data.csv")) == content);
        EXPECT_FALSE(fs::exists(server.PathOf("upload/data.csv_tmp")));
    }
}

TEST_F(FtpTransfer, ServerWithoutSizeStillReceivesFilesAndKeepsFinalNames) {
    // The note that SIZE is unsupported must appear exactly once per send, whichever refusal code
    // (500 or 502) the server gives.
    const std::string note = "Serwer nie obsługuje polecenia SIZE";
    struct NoSizeCase {
        const char* reply;
        bool noMdtm;
    };
    for (const NoSizeCase noSize :
         {NoSizeCase{"500", false}, NoSizeCase{"502", false}, NoSizeCase{"502", true}}) {
        SCOPED_TRACE(std::string(noSize.reply) + (noSize.noMdtm ? " without MDTM" : ""));
        TFtpServerOptions options;
        options.NoSize = noSize.reply;
        options.NoMdtm = noSize.noMdtm;
        TTestFtpServer server(options);
        // Even without SIZE, the stale temporary file must be replaced, not kept.
        WriteFile(server.PathOf("data.csv_tmp"), "stale");
        const std::string content = RandomBytes(50000);
        const std::string path = Local("data.csv_tmp", content);

        int status = 12;
        std::string messages;
        EXPECT_TRUE(FtpSendFile(Settings(server), path, status, messages)) << messages;
        EXPECT_EQ(status, FtpStatusOk);
        EXPECT_EQ(Occurrences(messages, note), 1u) << messages;
        EXPECT_TRUE(ReadWholeFile(server.PathOf("data.csv")) == content);
        EXPECT_FALSE(fs::exists(server.PathOf("data.csv_tmp")));

        // With MDTM still working, an existing final name is found and kept. The case without MDTM
        // skips this second send.
        if (!noSize.noMdtm) {
            // The final name is found without SIZE and left alone.
            status = 12;
            messages.clear();
            EXPECT_TRUE(
                FtpSendFile(Settings(server), Local("data.csv_tmp", "newer"), status, messages));
            EXPECT_NE(messages.find("Już istnieje plik o nazwie: data.csv"), std::string::npos)
                << messages;
            EXPECT_TRUE(ReadWholeFile(server.PathOf("data.csv")) == content);
        }
    }
}

// An empty final file does not count as sent when the local file has content. The call fails and
// leaves the empty file alone, since a final name is never overwritten.
TEST_F(FtpTransfer, EmptyFinalFileOnTheServerIsNeverTakenAsSent) {
    TTestFtpServer server;
    WriteFile(server.PathOf("data.csv"), "");
    const std::string path = Local("data.csv_tmp", "content that must arrive");

    int status = 0;
    std::string messages;
    EXPECT_FALSE(FtpSendFile(Settings(server), path, status, messages));
    EXPECT_EQ(status, FtpStatusFailed);
    EXPECT_NE(messages.find("Plik data.csv na serwerze jest pusty, a plik lokalny nie"),
              std::string::npos)
        << messages;
    EXPECT_EQ(ReadWholeFile(server.PathOf("data.csv")), "");

    // An empty local file with an empty file on the server is the same file.
    status = 0;
    messages.clear();
    // An empty local file matching an empty file on the server counts as sent.
    EXPECT_TRUE(FtpSendFile(Settings(server), Local("data.csv_tmp", ""), status, messages));
}

// A CR or LF in the user or password could smuggle in another command, such as DELE. Both are
// refused before any connection is made.
TEST_F(FtpTransfer, LineBreakInUserOrPasswordIsRefusedBeforeConnecting) {
    struct LoginCase {
        const char* user;
        const char* password;
        const char* expected;
    };
    const LoginCase cases[] = {
        {"ostrel\r\nDELE victim.csv", "x",
         "Niedozwolony znak końca linii w nazwie użytkownika FTP"},
        {nullptr, "\nDELE victim.csv", "Niedozwolony znak końca linii w haśle FTP"},
        {nullptr, "\rDELE victim.csv", "Niedozwolony znak końca linii w haśle FTP"},
    };
    TTestFtpServer server;
    WriteFile(server.PathOf("victim.csv"), "keep me");
    for (const auto& login : cases) {
        SCOPED_TRACE(login.expected);
        TFtpSettings settings = Settings(server);
        if (login.user != nullptr) {
            settings.User = login.user;
        }
        // The line break is appended to the server's real password.
        settings.Password = server.Password() + login.password;
        int status = 0;
        std::string messages;
        EXPECT_FALSE(FtpSendFile(settings, Local("data.csv_tmp", "x"), status, messages));
        EXPECT_EQ(status, FtpStatusFailed);
        EXPECT_NE(messages.find(login.expected), std::string::npos) << messages;
        // The refusal names the field only, never the text of the credential.
        EXPECT_EQ(messages.find("DELE"), std::string::npos) << "no secret in the messages";
        FtpTestConnection(settings, status, messages);
        EXPECT_EQ(status, FtpStatusFailed);
        EXPECT_TRUE(fs::exists(server.PathOf("victim.csv")));
        EXPECT_FALSE(fs::exists(server.PathOf("data.csv")));
    }
    // No USER command reached the server in any case, which proves the refusal came before login.
    EXPECT_EQ(server.Output().find("USER"), std::string::npos) << server.Output();
}

// FTP over TLS against a server whose certificate a throw-away authority signed.
class FtpOverTls : public FtpTransfer {
protected:
    // Each test points the instance home at a throw-away folder, and clears it afterwards so that
    // later tests do not see it.
    void SetUp() override { SetInstanceHome(exe_.Path()); }
    void TearDown() override { SetInstanceHome(""); }

    TFtpSettings TlsSettings(const TTestFtpServer& server) const {
        TFtpSettings settings = Settings(server);
        settings.TlsRequired = true;
        return settings;
    }

    // Installs the test authority as the trusted certificate file in the key directory, replacing
    // any earlier one.
    void TrustAuthority(const TTestTlsFiles& files) {
        fs::copy_file(files.AuthorityCertificate, KeyDirectory() + FtpCertificateFileName,
                      fs::copy_options::overwrite_existing);
    }

    TTempFolder exe_{"ostrel-exe"};
    TTempFolder certificates_{"ostrel-tls"};
};

TEST_F(FtpOverTls, UploadToAVerifiedServerArrivesByteForByte) {
    // Skipped with the given reason where the check against the authority file cannot be relied
    // on.
    if (const std::string reason = AuthorityFileCheckUnreliable(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const TTestTlsFiles tls = MakeTestTlsFiles(certificates_.Path() + "/server");
    TFtpServerOptions options;
    options.TlsCertificate = tls.ServerCertificate;
    options.TlsKey = tls.ServerKey;
    TTestFtpServer server(options);
    fs::create_directories(server.PathOf("upload"));
    TrustAuthority(tls);
    const std::string content = RandomBytes(300000);
    const std::string path = Local("data.tar.gz_tmp", content);
    TFtpSettings settings = TlsSettings(server);

    // The same settings upload the same file first into a subfolder, then into the start folder.
    for (const std::string folder : {"upload", "./"}) {
        SCOPED_TRACE(folder);
        settings.Folder = folder;
        int status = 12;
        std::string messages;
        EXPECT_TRUE(FtpSendFile(settings, path, status, messages)) << messages;
        EXPECT_EQ(status, FtpStatusOk);
        EXPECT_EQ(messages, "");
        EXPECT_TRUE(ReadWholeFile(server.PathOf(folder == "upload" ? "upload/data.tar.gz"
                                                                   : "data.tar.gz")) == content);
    }
    int status = 12;
    std::string messages;
    FtpTestConnection(settings, status, messages);
    EXPECT_EQ(status, FtpStatusOk) << messages;
}

TEST_F(FtpOverTls, UnverifiedCertificateOrNoTlsIsAFailedConnection) {
    const TTestTlsFiles tls = MakeTestTlsFiles(certificates_.Path() + "/server");
    const TTestTlsFiles other = MakeTestTlsFiles(certificates_.Path() + "/other");
    TFtpServerOptions options;
    options.TlsCertificate = tls.ServerCertificate;
    options.TlsKey = tls.ServerKey;
    TTestFtpServer tlsServer(options);
    TTestFtpServer plainServer;

    struct RefusalCase {
        const char* name;
        TTestFtpServer& server;
        const TTestTlsFiles* trusted;  // null: the system's authorities
        const char* expected;
    };
    const RefusalCase cases[] = {
        {"another authority", tlsServer, &other, "nie przeszedł weryfikacji"},
        {"system authorities", tlsServer, nullptr, "nie przeszedł weryfikacji"},
        {"server without TLS", plainServer, &tls, "nie przyjął szyfrowania TLS"},
    };
    for (const auto& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        // The case with the system's authorities runs only where the platform checks them.
        if (refusal.trusted == nullptr && !SystemAuthoritiesAreChecked()) {
            continue;
        }
        // The trusted file is removed first, so trust set by an earlier case never carries over.
        fs::remove(KeyDirectory() + FtpCertificateFileName);
        if (refusal.trusted != nullptr) {
            TrustAuthority(*refusal.trusted);
        }
        const TFtpSettings settings = TlsSettings(refusal.server);
        int status = 12;
        std::string messages;
        EXPECT_FALSE(
            FtpSendFile(settings, Local("data.csv_tmp", "secret sales"), status, messages));
        EXPECT_EQ(status, FtpStatusFailed);
        EXPECT_EQ(messages.rfind("Błąd podczas łączenia do FTP: ", 0), 0u) << messages;
        EXPECT_NE(messages.find(refusal.expected), std::string::npos) << messages;
        // A refused connection must store nothing on the server.
        EXPECT_TRUE(fs::is_empty(refusal.server.Root()));

        status = 12;
        messages.clear();
        FtpTestConnection(settings, status, messages);
        EXPECT_EQ(status, FtpStatusFailed);
        EXPECT_NE(messages.find(refusal.expected), std::string::npos) << messages;
    }
    // Plain FTP to the plain server is unchanged.
    int status = 12;
    std::string messages;
    // A plain server still takes plain FTP while these TLS settings exist.
    EXPECT_TRUE(FtpSendFile(Settings(plainServer), Local("data.csv_tmp", "x"), status, messages));
}

}  // namespace
