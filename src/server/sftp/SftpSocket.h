#pragma once

#include <QString>

// The TCP side of the server session. Platform code: SftpSocket_unix.cpp / SftpSocket_win.cpp.

// Connects to host:port, trying every address getaddrinfo gives, each within timeoutMs.
// The socket is blocking, with TCP_NODELAY. Returns -1 and a readable message on failure.
long long ConnectTcp(const QString& host, int port, int timeoutMs, QString* error);
// Ends a connection given up for dead at once and abortively: a reset instead of an orderly end,
// so requests still queued on this side are dropped, never delivered to the server after a new
// connection has made its own. A call blocked on the socket in another thread returns at once; the
// socket itself stays open until CloseTcp.
void AbortTcp(long long socket);
void CloseTcp(long long socket);
