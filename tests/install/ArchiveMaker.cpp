#include "ArchiveMaker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace {
bool run(const QString& program, const QStringList& args, const QString& folder = QString()) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning() << program << args << process.readAllStandardError();
        return false;
    }
    return true;
}
} // namespace

bool MakeArchive(const QString& kind, const QString& out, const QStringList& args) {
    return run(QStringLiteral("/usr/bin/python3"),
               QStringList{QStringLiteral(MAKE_ZIP_SCRIPT), kind, out} + args);
}

bool ZipFolder(const QString& folder, const QString& out) {
    return run(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-q"), out, QStringLiteral(".")},
               folder);
}

bool RunShell(const QString& folder, const QString& command) {
    return run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, folder);
}

bool WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}
