/*
 * POSIX versions: dup gives a second descriptor, close releases it, shutdown ends both directions.
 */
#include "transfer/watched_socket.h"

#include <sys/socket.h>
#include <unistd.h>

int DuplicateSocket(int socketFd) {
    return dup(socketFd);
}

void CloseDuplicatedSocket(int socketFd) {
    close(socketFd);
}

void ShutDownSocket(int socketFd) {
    shutdown(socketFd, SHUT_RDWR);
}
