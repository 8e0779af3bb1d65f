/*
 * POSIX form of the silent server: a loopback socket on a kernel-chosen port that listens and
 * never accepts, kept in the integer-sized field that is shared with the Windows handle.
 */
#include "support/servers/silent_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

TSilentServer::TSilentServer() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets bind choose a port, and getsockname reads back the port the kernel gave.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("Cannot open a listening socket");
    }
    // The descriptor is stored only after every step has succeeded, so a constructor that throws
    // leaves nothing for the destructor.
    socket_ = fd;
    port_ = ntohs(address.sin_port);
}

TSilentServer::~TSilentServer() {
    // Converts back from the shared integer field to a descriptor.
    close(static_cast<int>(socket_));
}
