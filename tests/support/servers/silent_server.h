#pragma once
// A server that accepts connections and never says a word: the kernel
// completes the handshake on the listening socket, nobody reads or writes.

class TSilentServer {
public:
    TSilentServer();
    ~TSilentServer();
    TSilentServer(const TSilentServer&) = delete;
    TSilentServer& operator=(const TSilentServer&) = delete;

    int Port() const noexcept { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};
