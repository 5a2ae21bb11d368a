/*
 * Opens a blocking TCP connection with Winsock, trying each address the name resolves to, each
 * with its own time-out, and hands the socket out as a long long so callers need no Winsock types.
 * Connect starts Winsock once and reports a failed step and its code, which ErrorText turns into
 * the system's text. Shutdown, Abort and Close act on the handle Connect returned.
 */
#include "WinTcp.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

namespace wintcp {
namespace {

void ensureWinsock() {
    // The static flag makes Winsock start a single time, even when threads connect at once.
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

// Non-blocking connect so the time-out is ours, then back to blocking for libssh2.
SOCKET connectOne(const ADDRINFOW* ai, int timeoutMs, int* errorCode) {
    SOCKET s = ::socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (s == INVALID_SOCKET) {
        *errorCode = WSAGetLastError();
        return INVALID_SOCKET;
    }
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    int rc = ::connect(s, ai->ai_addr, int(ai->ai_addrlen));
    // A non-blocking connect reports WSAEWOULDBLOCK while the handshake is under way; the poll
    // then waits up to timeoutMs for the socket to become writable.
    if (rc != 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
        WSAPOLLFD p{s, POLLWRNORM, 0};
        rc = WSAPoll(&p, 1, timeoutMs);
        // A result of 0 means the time-out ran out with no outcome.
        if (rc == 0) {
            *errorCode = WSAETIMEDOUT;
            closesocket(s);
            return INVALID_SOCKET;
        }
        int soError = 0;
        int len = sizeof soError;
        // Once the poll returns, SO_ERROR holds the connect's outcome; storing it as the last
        // error lets the branch below report it like an immediate failure.
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len);
        rc = soError == 0 ? 0 : -1;
        WSASetLastError(soError);
    }
    if (rc != 0) {
        *errorCode = WSAGetLastError();
        closesocket(s);
        return INVALID_SOCKET;
    }
    nonBlocking = 0;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    const BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&one), sizeof one);
    return s;
}

} // namespace

long long Connect(const std::wstring& host, int port, int timeoutMs, Failure* failure, int* errorCode) {
    ensureWinsock();
    *failure = Failure::None;
    *errorCode = 0;
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* list = nullptr;
    const std::wstring service = std::to_wstring(port);
    const int gai = GetAddrInfoW(host.c_str(), service.c_str(), &hints, &list);
    if (gai != 0) {
        *failure = Failure::Lookup;
        *errorCode = gai;
        return -1;
    }
    SOCKET s = INVALID_SOCKET;
    // Stops at the first address that connects; until then errorCode holds the code of the latest
    // failed address.
    for (const ADDRINFOW* ai = list; ai && s == INVALID_SOCKET; ai = ai->ai_next)
        s = connectOne(ai, timeoutMs, errorCode);
    FreeAddrInfoW(list);
    if (s == INVALID_SOCKET) {
        *failure = Failure::Connect;
        return -1;
    }
    *errorCode = 0;
    return static_cast<long long>(s);
}

std::wstring ErrorText(int code) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // When the system has no text for the code, text stays null and a plain "error <code>" is used
    // instead.
    std::wstring message = text ? std::wstring(text) : L"error " + std::to_wstring(code);
    LocalFree(text);
    // System messages end in a line break, which is trimmed off here.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    return message;
}

void Shutdown(long long socket) {
    ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
    // Unlike on Unix, a shutdown does not end a receive or a select() already waiting on the
    // socket in another thread; cancelling the socket's pending I/O does. The socket itself
    // stays open (its owner closes it), so its handle cannot be reused under the waiting call.
    CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
}

void Abort(long long socket) {
    // Linger on with a zero time: the later close resets the connection.
    const LINGER abortive{1, 0};
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
               sizeof abortive);
    Shutdown(socket);
}

void Close(long long socket) {
    closesocket(static_cast<SOCKET>(socket));
}

} // namespace wintcp
