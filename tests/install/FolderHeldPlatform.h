#pragma once

#include "StagedInstall.h"

#include "platform/ForwardingPlatform.h"

#include <QList>
#include <QStringList>

// The native platform, except that the renames of `folder` to its backup name numbered in `refused`
// (from 1) are refused as Windows refuses one while Zelvor Cloud runs from it, and the programs
// holding files are `holders`, whatever is asked.
class FolderHeldPlatform : public ForwardingPlatform {
public:
    explicit FolderHeldPlatform(const QString& folder) : folder(folder) {}
    QList<int> refused;
    QStringList holders;
    QStringList asked; // the files last asked about, sorted
    int renames = 0;

    FileOutcome MovePath(const QString& from, const QString& to) override {
        if (from == folder && to == BackupFolderOf(folder) && refused.contains(++renames))
            return {5, QStringLiteral("Access is denied.\r\n"), true};
        return NativePlatform().MovePath(from, to);
    }
    QStringList ProgramsHolding(const QStringList& files) override {
        asked = files;
        asked.sort();
        return holders;
    }

private:
    QString folder;
};

// The question asked then, in English, up to the holders and the system's text.
inline const QString FolderInUseText = QStringLiteral("Zelvor Cloud's files are in use. Close Zelvor Cloud "
                                                      "(back office and point of sale), then choose Retry.");
