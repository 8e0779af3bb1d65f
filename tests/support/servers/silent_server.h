#pragma once
// A server that accepts connections and never says a word: the kernel
// completes the handshake on the listening socket, nobody reads or writes.

#include <cstdint>

class TSilentServer {
public:
    TSilentServer();
    ~TSilentServer();
    TSilentServer(const TSilentServer&) = delete;
    TSilentServer& operator=(const TSilentServer&) = delete;

    int Port() const noexcept { return port_; }

private:
    std::intptr_t socket_ = -1;  // a descriptor, or a Windows SOCKET
    int port_ = 0;
};
