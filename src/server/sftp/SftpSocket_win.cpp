/*
 * Windows side of the TCP calls: each forwards to wintcp, and ConnectTcp turns the failure kind
 * and code wintcp reports into the same messages the Unix side gives.
 */
#include "SftpSocket.h"

#include "WinTcp.h"

namespace {

QString errorText(int code) {
    return QString::fromStdWString(wintcp::ErrorText(code));
}

} // namespace

long long ConnectTcp(const QString& host, int port, int timeoutMs, QString* error) {
    wintcp::Failure failure = wintcp::Failure::None;
    int code = 0;
    const long long s = wintcp::Connect(host.toStdWString(), port, timeoutMs, &failure, &code);
    // Only a Lookup or Connect failure fills error; for any other outcome it is left as it was,
    // and s is returned just as wintcp gave it.
    if (failure == wintcp::Failure::Lookup)
        *error = QStringLiteral("Cannot find the subscription server %1: %2").arg(host, errorText(code));
    else if (failure == wintcp::Failure::Connect)
        *error = QStringLiteral("Cannot connect to the subscription server %1 port %2: %3")
                     .arg(host)
                     .arg(port)
                     .arg(errorText(code));
    return s;
}

void AbortTcp(long long socket) {
    wintcp::Abort(socket);
}

void CloseTcp(long long socket) {
    wintcp::Close(socket);
}
