#pragma once

#include <QString>

#include <cstdint>

// Outcome of the last server transfer: 0 pending (set when a transfer starts), 1 succeeded,
// 255 failed. Written and read on the user-interface thread only.
inline std::uint8_t OperStatus = 0;

// Completion handlers of server operations; the session queues them to the user-interface thread.
// OperSuccess sets OperStatus to 1. OperError sets OperStatus to 255 and AbortFlag to true, and
// keeps the message for callers that want to report it (LastServerError).
void OperSuccess();
void OperError(const QString& message);

// Readable message of the last failed operation (empty after a success).
QString LastServerError();
