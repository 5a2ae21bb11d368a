#pragma once

#include "SftpSocket.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>

// Bytes asked of libssh2 per read or write call unless a test sets another size.
inline constexpr int kDefaultChunkBytes = 2 * 1024 * 1024;

// State the user-interface side and the worker share: progress counters, the stop request, the
// socket (so the UI side can cut it) and the fingerprint last seen.
struct SftpShared {
    std::atomic<bool> cancel{false};
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{-1};
    std::atomic<qint64> lastActivityMs{0};
    std::atomic<int> timeoutMs{30000};
    std::atomic<int> chunkBytes{kDefaultChunkBytes};
    std::atomic<int> resumePauseMs{1000};
    std::atomic<bool> compress{false};
    // The last download failed because the server has no such file (when it tried to open it).
    std::atomic<bool> missing{false};

    static qint64 NowMs() {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void Touch() { lastActivityMs = NowMs(); }

    void SetSocket(long long s) {
        std::lock_guard lock(mutex);
        socket = s;
    }
    // Cuts the socket from any thread, with a reset (AbortTcp); the worker's blocking call then
    // fails at once.
    void ShutdownSocket() {
        std::lock_guard lock(mutex);
        if (socket >= 0)
            AbortTcp(socket);
    }
    // The worker's close: under the lock, so a cut from outside never hits a reused descriptor.
    void CloseSocket() {
        std::lock_guard lock(mutex);
        if (socket >= 0)
            CloseTcp(socket);
        socket = -1;
    }
    // A small file the worker rewrites between chunks of every transfer, everyMs apart: the table
    // lock's heartbeat, so a holder that moves the table over a slow line shows it is alive.
    struct TransferBeat {
        QString name; // empty: none
        QByteArray content;
        int everyMs = 0;
    };
    void SetBeat(const TransferBeat& beat) {
        std::lock_guard lock(mutex);
        transferBeat = beat;
    }
    TransferBeat Beat() const {
        std::lock_guard lock(mutex);
        return transferBeat;
    }

    void SetFingerprint(const QString& f) {
        std::lock_guard lock(mutex);
        fingerprint = f;
    }
    QString Fingerprint() const {
        std::lock_guard lock(mutex);
        return fingerprint;
    }

private:
    mutable std::mutex mutex;
    long long socket = -1;
    QString fingerprint;
    TransferBeat transferBeat;
};
