#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// How a shortcut came out. Only a link that could not be saved is NotSaved (the installation
// ignores that); Failed is any other failure (the link object, its target, folder or description).
enum class ShortcutResult { Created, NotSaved, Failed };

// What the program needs from the operating system beyond Qt. The Windows implementation uses the
// shell, the registry and MessageBeep; the Unix one uses pkexec, desktop entry files and an INI file.
class Platform {
public:
    virtual ~Platform() = default;

    // Starts `executable` again with administrator rights and the single argument
    // "/user:administrator". Returns once the new process has started or the start was refused;
    // false when it did not start. Throws std::exception on an unexpected failure.
    virtual bool RelaunchElevated(const QString& executable) = 0;

    // The system's beep of the given MessageBeep type (0: default beep).
    virtual void MessageBeep(unsigned type) = 0;

    // The platform's plain message window, used where the program's own dialogs do not exist.
    virtual void ShowPlainMessage(const QString& text) = 0;

    // Desktop shortcuts. ShortcutPath gives the file for a shortcut name, so the uninstall deletes
    // exactly what CreateShortcut made.
    virtual QString ShortcutPath(const QString& userProfile, const QString& name) const = 0;
    virtual ShortcutResult CreateShortcut(const QString& shortcutPath, const QString& target,
                                          const QString& workingFolder, const QString& description) = 0;

    // A DWORD value under HKEY_CURRENT_USER (Unix: an INI file in the user's config folder).
    virtual bool WriteUserDword(const QString& key, const QString& name, quint32 value) = 0;
    virtual std::optional<quint32> ReadUserDword(const QString& key, const QString& name) = 0;
    // Removes such a value, and the keys along `key` that it leaves empty. True when the value is
    // gone (also when it was never there).
    virtual bool DeleteUserValue(const QString& key, const QString& name) = 0;
};

// The platform of this process. Tests may install their own for the duration of a test.
Platform& CurrentPlatform();
void SetCurrentPlatform(Platform* platform); // nullptr restores the native one
Platform& NativePlatform();
