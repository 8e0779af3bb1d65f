#pragma once
// The socket operations of the idle watchdog.

// A descriptor of the same connection that stays valid after the original is
// closed (the original itself where the platform has no such duplicate).
int DuplicateSocket(int socketFd);
void CloseDuplicatedSocket(int socketFd);
// Both directions shut down: a call blocked on the connection returns with an error.
void ShutDownSocket(int socketFd);
