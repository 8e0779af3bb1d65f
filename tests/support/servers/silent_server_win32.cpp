/*
 * Windows form of the silent server: each instance starts Winsock and opens a listening loopback
 * socket on a kernel-chosen port, and the destructor closes it and cleans Winsock up again.
 */
#include <winsock2.h>

#include <stdexcept>

#include "support/servers/silent_server.h"

TSilentServer::TSilentServer() {
    WSADATA data;
    // Each object starts Winsock for itself. Each WSAStartup is matched by one WSACleanup, on
    // every failure path and in the destructor.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        throw std::runtime_error("WSAStartup failed");
    }
    const SOCKET handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (handle == INVALID_SOCKET) {
        WSACleanup();
        throw std::runtime_error("socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(handle, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(handle, 16) != 0 ||
        getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(handle);
        WSACleanup();
        throw std::runtime_error("Cannot open a listening socket");
    }
    // The SOCKET value is kept in the integer-sized field shared with the POSIX build.
    socket_ = static_cast<std::intptr_t>(handle);
    port_ = ntohs(address.sin_port);
}

TSilentServer::~TSilentServer() {
    closesocket(static_cast<SOCKET>(socket_));
    WSACleanup();
}
