#pragma once

// The Windows side of the server session's TCP socket (Winsock), free of Qt so it builds and runs
// on its own under mingw-w64 and Wine. SftpSocket_win.cpp wraps it for the program.

#include <string>

namespace wintcp {

enum class Failure { None, Lookup, Connect };

// Connects to host:port, trying every address GetAddrInfoW gives, each within timeoutMs. The
// socket is blocking, with TCP_NODELAY and keep-alive. On failure returns -1, says which step
// failed and sets *errorCode (a Winsock code).
long long Connect(const std::wstring& host, int port, int timeoutMs, Failure* failure, int* errorCode);
// The system's text for a Winsock code.
std::wstring ErrorText(int code);
// Stops all traffic on the socket; a receive or select() waiting on it in another thread returns
// at once.
void Shutdown(long long socket);
// Shutdown, with a zero linger time: the close that follows is a reset, which drops what is still
// unsent instead of delivering it (a connection given up for dead).
void Abort(long long socket);
void Close(long long socket);

} // namespace wintcp
