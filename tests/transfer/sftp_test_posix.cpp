#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <thread>

#include "support/file_size_limit.h"
#include "transfer/sftp_fixture.h"

namespace {

namespace fs = std::filesystem;

// Linux only: under Wine a shutdown of the socket does not wake the SFTP call that
// waits on it in another thread, so the idle watchdog cannot end it there.
TEST_F(SftpTransfer, ServerThatStopsAnsweringMidUploadEndsTheCall) {
    TTestSshServer server(TSshServerKind::PasswordLogin);
    const std::string path = Local("big.csv_tmp", std::string(64 * 1024 * 1024, 'b'));
    TFtpSettings settings = Settings(server);
    settings.Timeout = 2000;

    TDmSFtp module;
    ASSERT_EQ(module.ConnectPassword(settings, true), "");
    std::string failure;
    std::thread sender([&] {
        try {
            module.Upload(path, "./big.csv_tmp", true);
        } catch (const EMException& error) {
            failure = TextOf(error);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::error_code error;
        const auto received = fs::file_size(server.PathOf("big.csv_tmp"), error);
        if ((!error && received >= 1024 * 1024) || std::chrono::steady_clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    server.Pause();
    const auto paused = std::chrono::steady_clock::now();
    sender.join();
    const auto elapsed = std::chrono::steady_clock::now() - paused;
    server.Resume();

    EXPECT_NE(failure.find("Serwer nie odpowiada od 2 s"), std::string::npos) << failure;
    EXPECT_LT(elapsed, std::chrono::seconds(20));
}

// A server that refuses a write half way (a full disk) fails the upload with its reason;
// the file stays under its temporary name, and the connection serves the next file.
TEST_F(SftpTransfer, WriteRefusedMidWayFailsTheUploadAndKeepsTheSession) {
    const std::size_t limit = 3 * 1024 * 1024;
    const std::string path = Local("big.csv_tmp", std::string(4 * limit, 'c'));
    std::optional<ostrel_test::TFileSizeLimit> full(limit);
    TTestSshServer server;  // started with the limit
    full.reset();
    InstallKey(server, "", TSshKeyFormat::OpenSsh);

    TDmSFtp module;
    ASSERT_EQ(module.ConnectKey(Settings(server), ""), "");
    try {
        module.Upload(path, "./big.csv_tmp", true);
        ADD_FAILURE() << "a refused write must fail the upload";
    } catch (const EMException& error) {
        EXPECT_NE(TextOf(error).find("Błąd zapisu pliku ./big.csv_tmp na serwerze"),
                  std::string::npos)
            << TextOf(error);
    }
    EXPECT_LE(fs::file_size(server.PathOf("big.csv_tmp")), limit);
    EXPECT_THROW(module.Rename("./big.csv_tmp", "./big.csv"), EMException);
    EXPECT_FALSE(fs::exists(server.PathOf("big.csv")));

    EXPECT_TRUE(module.Upload(Local("small.csv_tmp", "small"), "./small.csv_tmp", true));
    EXPECT_TRUE(module.Rename("./small.csv_tmp", "./small.csv"));
    EXPECT_EQ(ReadWholeFile(server.PathOf("small.csv")), "small");
}

// What stands in the key folder, or at test.txt, is used only when it is a regular file:
// a link or FIFO there is refused at once with its name, or, for test.txt, replaced by
// a new file; what a link leads to stays as it was.
TEST_F(SftpTransfer, LinksAndFifosAmongTheKeyFilesAreNeverFollowedNorWaitedOn) {
    TTestSshServer server;
    TTempFolder outside("ostrel-outside");
    const std::string target = outside.Path() + "/secret";
    WriteFile(target, "secret\n");
    struct TPlantCase {
        const char* name;     // under the home
        bool fifo;            // else a link to the outside file (a folder for Keys)
        const char* refusal;  // empty: the round trip succeeds
    };
    for (const TPlantCase& c :
         {TPlantCase{"Keys", false, "Błąd katalogu kluczy"},
          TPlantCase{"Keys/known_hosts", false, "dowiązanie symboliczne"},
          TPlantCase{"Keys/known_hosts", true, "potok (FIFO)"},
          TPlantCase{"Keys/Private.ssl", false, "Nie udało się wczytać klucza prywatnego"},
          TPlantCase{"Keys/Private.ssl", true, "potok (FIFO)"}, TPlantCase{"test.txt", false, ""},
          TPlantCase{"test.txt", true, ""}}) {
        SCOPED_TRACE(std::string(c.name) + (c.fifo ? " FIFO" : " link"));
        fs::remove_all(KeysFolder());
        InstallKey(server, "", TSshKeyFormat::OpenSsh);
        const std::string planted = exe_.Path() + "/" + c.name;
        fs::remove_all(planted);
        if (c.fifo) {
            ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
        } else {
            fs::create_symlink(std::string(c.name) == "Keys" ? outside.Path() : target, planted);
        }
        const auto start = std::chrono::steady_clock::now();
        std::string failure;
        try {
            TDmSFtp module;
            const std::string missing = module.ConnectKey(Settings(server), "");
            EXPECT_EQ(missing, "");
            EXPECT_TRUE(module.TestRoundTrip());
        } catch (const EMException& error) {
            failure = TextOf(error);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        if (*c.refusal == '\0') {
            EXPECT_EQ(failure, "");
            EXPECT_FALSE(fs::exists(fs::symlink_status(planted))) << "removed, never followed";
        } else {
            EXPECT_NE(failure.find(c.refusal), std::string::npos) << failure;
        }
        EXPECT_EQ(ReadWholeFile(target), "secret\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(outside.Path()), fs::directory_iterator()),
                  1);
        fs::remove_all(planted);
    }
}

}  // namespace
