#include "LaunchingUser.h"

#include "InstallLocations.h"
#include "Platform.h"

QString UseLaunchingUser(const QString& passed) {
    Platform& platform = CurrentPlatform();
    const QString own = platform.ProcessUser();
    QString refused;
    if (passed.isEmpty()) {
        refused = QStringLiteral("no user named");
    } else if (passed != own) {
        // Anybody can start the program with any user named; only the user's own launcher counts.
        if (const QString starting = platform.StartingUser(); starting != passed)
            refused = QStringLiteral("%1 named, but setup was started by %2")
                          .arg(passed, starting.isEmpty() ? QStringLiteral("a process that cannot be read")
                                                          : starting);
        else if (!platform.UserFolders(passed))
            refused = QStringLiteral("%1 named, but that user has no profile here").arg(passed);
    }
    if (!refused.isEmpty()) {
        SetProfileUser(QString());
        return QStringLiteral("start: profile of this process's user %1 (%2)").arg(own, refused);
    }
    SetProfileUser(passed);
    return QStringLiteral("start: profile of %1, who started setup%2")
        .arg(passed, passed == own ? QStringLiteral(" (also this process's user)") : QString());
}
