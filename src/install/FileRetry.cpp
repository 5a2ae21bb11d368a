/*
 * Retries a rename or removal with growing waits until it succeeds, fails for a reason that is not
 * passing, or runs out of patience. WithSystemText joins a message and a failure's system text
 * into one sentence.
 */
#include "FileRetry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace {

// Every wait is bounded by the patience; this only bounds the count if a clock misbehaves.
constexpr int MaxTries = 200;

// Sleeps in slices of at most 10 ms until the deadline. On the application's thread it handles
// non-input events between slices; `i` caps the slices at ms/10 + 1.
void Wait(int ms) {
    const QDeadlineTimer until(ms);
    const bool uiThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    for (int i = 0; i <= ms / 10 && !until.hasExpired(); ++i) {
        if (uiThread)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(std::min<qint64>(10, std::max<qint64>(until.remainingTime(), 0)));
    }
}

} // namespace

FileOutcome RetryFileStep(const std::function<FileOutcome()>& step, int patienceMs) {
    QElapsedTimer clock;
    clock.start();
    // Waits go 20, 40, 80 ms and so on, up to 1000, and never past the time left.
    int delay = 20;
    FileOutcome outcome;
    for (int i = 0; i < MaxTries; ++i) {
        outcome = step();
        const qint64 left = patienceMs - clock.elapsed();
        // A success, a refusal that is not passing, or spent patience ends the loop with that
        // outcome.
        if (outcome || !outcome.passing || left <= 0)
            break;
        Wait(int(std::min<qint64>(delay, left)));
        delay = std::min(delay * 2, 1000);
    }
    return outcome;
}

FileOutcome MoveRetrying(const QString& from, const QString& to, int patienceMs) {
    return RetryFileStep([&] { return CurrentPlatform().MovePath(from, to); }, patienceMs);
}

FileOutcome RemoveRetrying(const QString& path, int patienceMs) {
    return RetryFileStep([&] { return CurrentPlatform().RemovePath(path); }, patienceMs);
}

QString WithSystemText(const QString& message, const FileOutcome& outcome) {
    if (outcome || outcome.text.isEmpty())
        return message + QLatin1Char('.');
    QString text = outcome.text;
    // Trailing full stops are dropped so the sentence ends with exactly one.
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return message + QStringLiteral(": ") + text + QLatin1Char('.');
}
