/*
 * Opens a loopback TCP socket on a kernel-chosen port, puts it into listening state and records
 * the port, without ever accepting. The destructor closes the socket.
 */
#include "support/servers/silent_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

TSilentServer::TSilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in the zeroed address lets bind choose a port, and getsockname then reads the port
    // that was chosen. The backlog of 16 bounds how many connections can queue without an accept.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The socket is closed before the throw, because the destructor does not run for a
        // constructor that throws.
        close(fd_);
        throw std::runtime_error("Cannot open a listening socket");
    }
    port_ = ntohs(address.sin_port);
}

TSilentServer::~TSilentServer() {
    close(fd_);
}
