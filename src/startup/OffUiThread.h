#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>
#include <memory>

// Runs work on a thread of its own while this thread processes its events every 10 ms at most, so
// the window stays live through long work that cannot report progress (a signature check over the
// whole package, the removal of a large folder). Returns when work has ended. flags chooses which
// events are processed; once stopRequested() (when given) turns true, user input is held back,
// so nothing new starts from a click while the work ends. True when a stop was requested.
inline bool RunOffUiThread(const std::function<void()>& work,
                           QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents,
                           const std::function<bool()>& stopRequested = {}) {
    const std::unique_ptr<QThread> worker(QThread::create(work));
    worker->start();
    bool stopped = stopRequested && stopRequested();
    while (!worker->wait(QDeadlineTimer(10))) {
        QCoreApplication::processEvents(stopped ? flags | QEventLoop::ExcludeUserInputEvents : flags);
        stopped = stopped || (stopRequested && stopRequested());
    }
    return stopped || (stopRequested && stopRequested());
}
