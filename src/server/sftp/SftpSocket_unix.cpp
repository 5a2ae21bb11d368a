#include "SftpSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Non-blocking connect so the time-out is ours, then back to blocking for libssh2.
int connectOne(const addrinfo* ai, int timeoutMs, int* errorCode) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
        *errorCode = errno;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        do {
            rc = ::poll(&p, 1, timeoutMs);
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) {
            *errorCode = ETIMEDOUT;
            ::close(fd);
            return -1;
        }
        int soError = 0;
        socklen_t len = sizeof soError;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        rc = soError == 0 ? 0 : -1;
        errno = soError;
    }
    if (rc != 0) {
        *errorCode = errno;
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    return fd;
}

} // namespace

long long ConnectTcp(const QString& host, int port, int timeoutMs, QString* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const QByteArray service = QByteArray::number(port);
    const int gai = ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &list);
    if (gai != 0) {
        *error = QStringLiteral("Cannot find the subscription server %1: %2")
                     .arg(host, QString::fromLocal8Bit(::gai_strerror(gai)));
        return -1;
    }
    int lastError = 0;
    int fd = -1;
    for (const addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next)
        fd = connectOne(ai, timeoutMs, &lastError);
    ::freeaddrinfo(list);
    if (fd < 0)
        *error = QStringLiteral("Cannot connect to the subscription server %1 port %2: %3")
                     .arg(host)
                     .arg(port)
                     .arg(systemError(lastError));
    return fd;
}

void AbortTcp(long long socket) {
    const int fd = static_cast<int>(socket);
    // A zero linger time makes the close a reset that drops whatever is still unsent.
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    // Connecting to no address resets the connection now while the descriptor stays ours, so no
    // other thread's descriptor can take its number before the worker lets go of it. An orderly
    // shutdown instead would send the requests still queued, and its end, to the server first.
    sockaddr none{};
    none.sa_family = AF_UNSPEC;
    if (::connect(fd, &none, sizeof none) != 0)
        ::shutdown(fd, SHUT_RDWR);
}

void CloseTcp(long long socket) {
    ::close(static_cast<int>(socket));
}
