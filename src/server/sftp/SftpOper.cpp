/*
 * Records each server operation's outcome in OperStatus and keeps the last failure's message,
 * cleared by a success, for LastServerError.
 */
#include "SftpOper.h"

#include "AbortFlag.h"

namespace {
QString& lastError() {
    static QString message;
    return message;
}
} // namespace

void OperSuccess() {
    OperStatus = 1;
    lastError().clear();
}

void OperError(const QString& message) {
    OperStatus = 255;
    AbortFlag = true;
    lastError() = message;
}

QString LastServerError() {
    return lastError();
}
