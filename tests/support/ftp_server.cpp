/*
 * Runs the Python FTP test server as a child process that serves a root folder inside its own
 * temporary folder, and restarts it on request. The constructor makes the root and calls Start.
 * Start stops any running process, builds the command line from the stored options, and waits for
 * the port to accept connections. Start with options replaces the stored ones first, so later
 * plain restarts keep them.
 */
#include "support/ftp_server.h"

#include <filesystem>
#include <stdexcept>

namespace {

constexpr const char* Python = "/usr/bin/python3";
constexpr auto StartLimit = std::chrono::milliseconds(15000);

}  // namespace

TTestFtpServer::TTestFtpServer(TFtpServerOptions options) : options_(std::move(options)) {
    root_ = folder_.Path() + "/root";
    std::filesystem::create_directories(root_);
    Start();
}

TTestFtpServer::~TTestFtpServer() {
    process_.Stop();
}

void TTestFtpServer::Start(const TFtpServerOptions& options) {
    options_ = options;
    Start();
}

void TTestFtpServer::Start() {
    process_.Stop();
    // A port picked as free may be taken before the server binds it: try another.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (port_ == 0 || attempt > 0) {
            port_ = FreeLocalPort();
        }
        std::vector<std::string> argv = {
            Python,       std::string(OSTREL_TEST_SERVERS_DIR) + "/ftp_server.py",
            "--port",     std::to_string(port_),
            "--root",     root_,
            "--user",     user_,
            "--password", password_};
        if (!options_.PassivePorts.empty()) {
            argv.insert(argv.end(), {"--passive-ports", options_.PassivePorts});
        }
        if (options_.ReadLimit > 0) {
            argv.insert(argv.end(), {"--read-limit", std::to_string(options_.ReadLimit)});
        }
        if (options_.DropTail > 0) {
            argv.insert(argv.end(), {"--drop-tail", std::to_string(options_.DropTail)});
        }
        process_.Start(argv, folder_.Path() + "/server.log");
        if (WaitForLocalPort(port_, process_, StartLimit)) {
            return;
        }
        process_.Stop();
    }
    throw std::runtime_error("The FTP server did not start: " + Output());
}

void TTestFtpServer::Kill() {
    process_.Kill();
}

std::string TTestFtpServer::Output() const {
    return ReadWholeFile(folder_.Path() + "/server.log");
}
