#include "SftpTransfers.h"

#include "SftpOper.h"
#include "SftpSession.h"

#include "AbortFlag.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProgressBar>
#include <QThread>

namespace {

constexpr int kPauseMs = 50;
constexpr int kPumpMs = 5;

// floor: the highest value this wait has shown. A download that has to start over (its file was
// replaced on the server while the line was down) holds the bar there until it catches up.
void moveBar(QProgressBar* bar, const SftpSession& session, int& floor) {
    if (!bar)
        return;
    const qint64 total = session.TransferTotal();
    if (total > 0) {
        const qint64 span = qint64(bar->maximum()) - bar->minimum();
        const qint64 done = qMin(session.TransferDone(), total);
        floor = qMax(floor, int(bar->minimum() + span * done / total));
        bar->setValue(floor);
    } else if (bar->value() < bar->maximum()) {
        // Size unknown: one step per cycle is all that can be shown.
        bar->setValue(qMax(bar->value(), bar->minimum()) + 1);
    }
}

// One pause of a cycle: events are processed every few milliseconds through it rather than once
// before a 50 ms sleep, which kept every paint and click waiting up to 50 ms.
void pumpThroughPause() {
    QDeadlineTimer pause(kPauseMs);
    do {
        QCoreApplication::processEvents();
        QThread::msleep(kPumpMs);
    } while (!pause.hasExpired());
}

// The cycles of the transfer routines: `pauses` x (process events, 50 ms), then the test. A flag
// that was already set when the wait began belongs to an earlier failure and does not end it.
void waitForTransfer(SftpSession& session, int pauses, QProgressBar* bar) {
    const bool flagWasSet = AbortFlag;
    int floor = bar ? bar->minimum() : 0;
    for (;;) {
        for (int i = 0; i < pauses; ++i) {
            pumpThroughPause();
            session.CheckStall();
        }
        moveBar(bar, session, floor);
        if (OperStatus != 0)
            return;
        if (AbortFlag && !flagWasSet) {
            // Stop the worker too and let it remove its partial file before the caller goes on.
            session.CancelTransfer();
            while (session.TransferRunning()) {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                QThread::msleep(10);
                session.CheckStall();
            }
            return;
        }
    }
}

} // namespace

void ServerDownload(const QString& remote, const QString& local) {
    ServerDownload(ServerSession(), remote, local);
}

void ServerUpload(const QString& local, const QString& remote) {
    ServerUpload(ServerSession(), local, remote);
}

void ServerDownload(SftpSession& session, const QString& remote, const QString& local) {
    OperStatus = 0;
    session.StartDownload(remote, local);
    waitForTransfer(session, 5, nullptr);
}

void ServerUpload(SftpSession& session, const QString& local, const QString& remote) {
    OperStatus = 0;
    session.StartUpload(local, remote);
    waitForTransfer(session, 7, nullptr);
}

void ServerDownloadProgress(const QString& remote, const QString& local, QProgressBar* bar) {
    OperStatus = 0;
    SftpSession& session = ServerSession();
    session.StartDownload(remote, local, true);
    waitForTransfer(session, 15, bar);
}
