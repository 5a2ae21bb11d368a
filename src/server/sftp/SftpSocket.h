#pragma once

#include <QString>

// The TCP side of the server session. Platform code: SftpSocket_unix.cpp / SftpSocket_win.cpp.

// Connects to host:port, trying every address getaddrinfo gives, each within timeoutMs.
// The socket is blocking, with TCP_NODELAY. Returns -1 and a readable message on failure.
long long ConnectTcp(const QString& host, int port, int timeoutMs, QString* error);
// Stops all traffic on the socket; a call blocked on it in another thread returns at once.
void ShutdownTcp(long long socket);
void CloseTcp(long long socket);
