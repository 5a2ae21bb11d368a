#include "Registration.h"

#include "CommandLine.h"
#include "InstallLocations.h"
#include "LangText.h"
#include "SetupLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

const QString failedText = QStringLiteral("تعذر إضافة زلفور السحابي إلى قائمة البرامج المثبتة~Cannot add "
                                          "Zelvor Cloud to the list of installed programs");

qint64 BytesBelow(const QString& folder) {
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

// The copy appears whole under its name, or not at all. It is made from this program's own file as
// it was started (CopyOwnProgram), never from its name in Downloads, where another file may stand by
// now.
bool KeepCopy(const QString& running, const QString& kept) {
    if (QFileInfo(running) == QFileInfo(kept))
        return true;
    if (!QDir().mkpath(KeptSetupFolder()))
        return false;
    const QString part = kept + QStringLiteral(".part");
    QFile::remove(part);
    QString error;
    if (!CopyOwnProgram(part, error)) {
        SetupLog(QStringLiteral("register: the setup program cannot be kept: %1").arg(error));
        return false;
    }
    // The copy starts from Settings > Apps for the uninstall: not as a file from the internet.
    if (!CurrentPlatform().RemoveDownloadMark(part))
        SetupLog(QStringLiteral("kept copy: the download mark stays on ") + QDir::toNativeSeparators(part));
    QFile::remove(kept);
    if (QFile::rename(part, kept))
        return true;
    QFile::remove(part);
    return false;
}

} // namespace

QString KeptSetupFolder() {
    return ProgramFolder() + QStringLiteral("Setup");
}

QString KeptSetupProgram() {
    const QString suffix = QFileInfo(QCoreApplication::applicationFilePath()).suffix();
    return KeptSetupFolder() + PathSeparator() + QStringLiteral("ZelvorCloudSetup") +
           (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

UninstallEntry InstallationEntry() {
    const QString kept = QDir::toNativeSeparators(KeptSetupProgram());
    UninstallEntry entry;
    entry.displayName = LangText(QStringLiteral("زلفور السحابي~Zelvor Cloud"));
    entry.displayVersion = QStringLiteral(ZELVOR_DISPLAY_VERSION);
    entry.publisher = QStringLiteral("Morvane");
    entry.displayIcon = kept;
    entry.installLocation = QDir::toNativeSeparators(ProgramFolder());
    entry.uninstallString = QLatin1Char('"') + kept + QStringLiteral("\" ") + UninstallSwitch;
    const qint64 bytes = BytesBelow(ProgramFolder()) + QFileInfo(KeptSetupProgram()).size();
    entry.estimatedSize = quint32((bytes + 1023) / 1024);
    return entry;
}

QString RegisterInstallation() {
    const QString kept = KeptSetupProgram();
    if (!KeepCopy(QCoreApplication::applicationFilePath(), kept))
        return LangText(failedText) + QStringLiteral(": ") + QDir::toNativeSeparators(kept);
    if (!CurrentPlatform().WriteUninstallEntry(UninstallKeyName, InstallationEntry()))
        return LangText(failedText) + QLatin1Char('.');
    return {};
}

void UnregisterInstallation() {
    Platform& platform = CurrentPlatform();
    platform.RemoveUninstallEntry(UninstallKeyName);
    // Only the kept copy lives there (and the part of one that a killed run left, or an earlier
    // running copy still waiting for a restart). Listed before any goes: one that must wait is
    // renamed within the folder, and is not to be met again under its new name.
    const QDir kept(KeptSetupFolder());
    for (const QString& name : kept.entryList(QDir::Files | QDir::Hidden | QDir::System))
        platform.RemoveNowOrAtRestart(kept.filePath(name));
    platform.RemoveNowOrAtRestart(KeptSetupFolder());
}
