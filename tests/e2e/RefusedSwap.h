#pragma once

#include "platform/RefusingPlatform.h"

#include "InstallLocations.h"
#include "StagedInstall.h"

#include <QString>

// Arms `platform` to refuse one step of the installation page's swap, as a table row names it:
// "move:program" (the program folder renamed to its backup), "move:staging" (the staging folder
// taking its name), "remove:backup" (the backup's removal, stopped at `fileInBackup`) or
// "move:backup" (the way back, which the page's first probe of the swap takes first). The page's two
// probes of the swap (before the download, before the upload) rename the program folder too; they
// go through, unless the way back is the step refused.
inline void RefuseSwapStep(RefusingPlatform& platform, const QString& refused, const QString& fileInBackup,
                           int times, bool passing) {
    const QString kind = refused.section(QLatin1Char(':'), 0, 0);
    const QString which = refused.section(QLatin1Char(':'), 1);
    QString path = which == QStringLiteral("program")   ? ProgramFolder()
                   : which == QStringLiteral("staging") ? StagingFolderOf(ProgramFolder())
                                                        : BackupFolderOf(ProgramFolder());
    if (kind == QStringLiteral("remove"))
        path += QLatin1Char('/') + fileInBackup;
    platform.refused << RefusingPlatform::Refuse(kind, path);
    platform.times = times;
    platform.passing = passing;
    platform.skip = kind == QStringLiteral("move") && which == QStringLiteral("program") ? 2 : 0;
}
