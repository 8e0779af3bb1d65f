/*
 * Platform-independent helpers built on TServerProcess: removing a temporary folder, running a
 * program to its end and collecting its output through a file, reading whole files, and waiting
 * for a child server's port.
 */
#include "support/servers/child_process.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

TTempFolder::~TTempFolder() {
    std::error_code error;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, error);
}

TServerProcess::~TServerProcess() {
    Stop();
}

std::string RunProgramForOutput(const std::vector<std::string>& argv) {
    // The child writes to a file in a folder of its own, which is removed with everything in it on
    // return.
    TTempFolder folder("ostrel-run");
    const std::string output = folder.Path() + "/output";
    TServerProcess child;
    child.Start(argv, output);
    // A nonzero exit throws, and so does an end by a signal, because Wait reports that as -1.
    if (child.Wait() != 0) {
        throw std::runtime_error(argv[0] + " failed: " + ReadWholeFile(output));
    }
    return ReadWholeFile(output);
}

void RunProgram(const std::vector<std::string>& argv) {
    RunProgramForOutput(argv);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool WaitForLocalPort(int port, TServerProcess& server, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // A server that has exited will never listen, so the wait returns false at once instead of
        // waiting out the limit.
        if (!server.Running()) {
            return false;
        }
        if (LocalPortAccepts(port)) {
            return true;
        }
        // Checks every 25 ms until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}
