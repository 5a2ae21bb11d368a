#include "Platform.h"
#include "WinShell.h"

#include <QDir>
#include <QFileInfo>

namespace {

std::wstring wide(const QString& text) {
    return QDir::toNativeSeparators(text).toStdWString();
}
std::wstring plain(const QString& text) {
    return text.toStdWString();
}

class WindowsPlatform final : public Platform {
public:
    bool RelaunchElevated(const QString& executable) override {
        // Argument 0 can name the program without its folder or ".exe", or with characters lost to
        // the ANSI code page; the system's own record of this program is then the one to start.
        QFileInfo program(executable);
        if (!program.isFile())
            program = QFileInfo(QString::fromStdWString(winshell::OwnExecutable()));
        QString folder = program.absolutePath();
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        return winshell::RelaunchElevated(wide(program.absoluteFilePath()), wide(folder));
    }

    void MessageBeep(unsigned type) override { winshell::Beep(type); }

    void ShowPlainMessage(const QString& text) override { winshell::PlainMessage(plain(text)); }

    QString ShortcutPath(const QString& userProfile, const QString& name) const override {
        return userProfile + QStringLiteral("\\Desktop\\") + name + QStringLiteral(".lnk");
    }

    ShortcutResult CreateShortcut(const QString& shortcutPath, const QString& target,
                                  const QString& workingFolder, const QString& description) override {
        switch (winshell::CreateShortcut(wide(shortcutPath), wide(target), wide(workingFolder),
                                         plain(description))) {
        case winshell::ShortcutOutcome::Created:
            return ShortcutResult::Created;
        case winshell::ShortcutOutcome::NotSaved:
            return ShortcutResult::NotSaved;
        case winshell::ShortcutOutcome::Failed:
            break;
        }
        return ShortcutResult::Failed;
    }

    bool WriteUserDword(const QString& key, const QString& name, quint32 value) override {
        return winshell::WriteUserDword(plain(key), plain(name), value);
    }

    std::optional<quint32> ReadUserDword(const QString& key, const QString& name) override {
        return winshell::ReadUserDword(plain(key), plain(name));
    }

    bool DeleteUserValue(const QString& key, const QString& name) override {
        return winshell::DeleteUserValue(plain(key), plain(name));
    }
};

} // namespace

Platform& NativePlatform() {
    static WindowsPlatform platform;
    return platform;
}
