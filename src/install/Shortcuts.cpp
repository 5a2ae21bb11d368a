#include "Shortcuts.h"

#include "InstallLocations.h"
#include "LangText.h"
#include "Platform.h"

#include <QDir>

#include <stdexcept>

QString ShortcutFile(const QString& name) {
    return CurrentPlatform().ShortcutPath(DesktopFolder(), name);
}

void CreateShortcut(const QString& executable, const QString& name) {
    const QString target = ProgramFolder() + PathSeparator() + executable;
    const QString file = ShortcutFile(name);
    if (CurrentPlatform().CreateShortcut(file, target, ProgramFolder(), name) != ShortcutResult::Failed)
        return;
    throw std::runtime_error((LangText(QStringLiteral("تعذر إنشاء الاختصار~Cannot create the shortcut")) +
                              QStringLiteral(" \"") + name + QStringLiteral("\". ") +
                              LangText(QStringLiteral("البرنامج مثبت في~The program is installed in")) +
                              QStringLiteral(" \"") + QDir::toNativeSeparators(ProgramFolder()) +
                              QStringLiteral("\"."))
                                 .toStdString());
}
