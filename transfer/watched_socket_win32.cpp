#include "transfer/watched_socket.h"

#include <winsock2.h>

// A Windows socket has no duplicate within the process; the watchdog lives
// inside the session that owns the socket, so it watches the original.
int DuplicateSocket(int socketFd) {
    return socketFd;
}

void CloseDuplicatedSocket(int /*socketFd*/) {}

void ShutDownSocket(int socketFd) {
    shutdown(static_cast<SOCKET>(socketFd), SD_BOTH);
}
