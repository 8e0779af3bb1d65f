#include <chrono>
#include <thread>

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

}  // namespace
