#include "Shortcuts.h"

#include "InstallLocations.h"
#include "LangText.h"
#include "Platform.h"
#include "SetupLog.h"

#include <QDir>

#include <stdexcept>

QString ShortcutFile(const QString& name) {
    return CurrentPlatform().ShortcutPath(DesktopFolder(), name);
}

void CreateShortcut(const QString& executable, const QString& name) {
    const QString target = ProgramFolder() + PathSeparator() + executable;
    const QString file = ShortcutFile(name);
    const ShortcutResult result = CurrentPlatform().CreateShortcut(file, target, ProgramFolder(), name);
    // The installation goes on without it, but support has to be able to tell why the desktop
    // lacks it (controlled folder access, a desktop folder that is not there).
    if (result == ShortcutResult::NotSaved)
        SetupLog(QStringLiteral("shortcut: not saved: %1").arg(QDir::toNativeSeparators(file)));
    if (result != ShortcutResult::Failed)
        return;
    throw std::runtime_error((LangText(QStringLiteral("تعذر إنشاء الاختصار~Cannot create the shortcut")) +
                              QStringLiteral(" \"") + name + QStringLiteral("\". ") +
                              LangText(QStringLiteral("البرنامج مثبت في~The program is installed in")) +
                              QStringLiteral(" \"") + QDir::toNativeSeparators(ProgramFolder()) +
                              QStringLiteral("\"."))
                                 .toStdString());
}
