#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <memory>

#include <unistd.h>

// Starts table_client, one wizard run through the real table code path (fetch, change of its own
// record, upload), as a PC of its own: a user profile with a Downloads folder, the given settings
// file, the offscreen platform. With holdAfterFetch it waits after its fetch (see table_client.cpp).
inline std::unique_ptr<QProcess> StartTableClient(const QString& program, const QString& profile,
                                                  const QString& settings, const QStringList& args,
                                                  bool holdAfterFetch = false) {
    QDir().mkpath(profile + QStringLiteral("/Downloads"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELVOR_SETUP_SETTINGS"), settings);
    env.insert(QStringLiteral("USERPROFILE"), profile);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (holdAfterFetch)
        env.insert(QStringLiteral("ZELVOR_TABLE_CLIENT_HOLD"), QStringLiteral("1"));
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    // A session of its own: a run stopped (SIGSTOP) by a test must not share a process group with
    // the others, since the system hangs up on an orphaned group that holds a stopped process as
    // soon as one of its members exits (a benchmark started in the background would lose its
    // paused runs to SIGHUP).
    process->setChildProcessModifier([] { ::setsid(); });
    process->start(program, args);
    return process;
}

// True when the served folder holds the copy prefix + <id> of the run that holds the table's lock
// now. (A run also writes its ".part-" and ".new-" names before it takes the lock, to learn how
// the server renames; those tell nothing.)
inline bool LockHolderCopyThere(const QString& servedFolder, const QString& prefix) {
    QFile lock(QDir(servedFolder).filePath(QStringLiteral("DBsT.CDS.lock")));
    if (!lock.open(QIODevice::ReadOnly))
        return false;
    const QString holder = QString::fromLatin1(lock.readAll()).trimmed();
    return !holder.isEmpty() && QFile::exists(QDir(servedFolder).filePath(prefix + holder));
}

// True while a run replaces the table in the served folder: the lock holder's ".part-" or ".new-"
// copy is there. (A replace keeps the previous generation's ".old-" copy after it, so that one
// tells nothing.)
inline bool TableReplaceUnderWay(const QString& servedFolder) {
    return LockHolderCopyThere(servedFolder, QStringLiteral("DBsT.CDS.part-")) ||
           LockHolderCopyThere(servedFolder, QStringLiteral("DBsT.CDS.new-"));
}
