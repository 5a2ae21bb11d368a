/*
 * Implements every Platform call it overrides by handing the arguments unchanged to
 * NativePlatform() and returning that result, so an instance behaves like the native platform.
 * Tests derive from it and override just the calls they want to change, leaving every other call
 * on the native path. Out-parameters such as the error text of RelaunchElevated and the optional
 * results of the read calls come back from the native call untouched, nullopt included. Nothing
 * here holds state; each call reaches NativePlatform() on its own.
 */
#pragma once

#include "Platform.h"

// The native platform, for tests that change one or two of its calls by overriding them.
class ForwardingPlatform : public Platform {
public:
    bool RelaunchElevated(const QString& executable, const QString& alsoPass, QString& error) override {
        return NativePlatform().RelaunchElevated(executable, alsoPass, error);
    }
    bool HoldSingleInstance() override { return NativePlatform().HoldSingleInstance(); }
    void MessageBeep(unsigned type) override { NativePlatform().MessageBeep(type); }
    void ShowPlainMessage(const QString& text) override { NativePlatform().ShowPlainMessage(text); }
    QString ShortcutPath(const QString& desktop, const QString& name) const override {
        return NativePlatform().ShortcutPath(desktop, name);
    }
    ShortcutResult CreateShortcut(const QString& path, const QString& target, const QString& folder,
                                  const QString& description) override {
        return NativePlatform().CreateShortcut(path, target, folder, description);
    }
    bool WriteUserDword(const QString& user, const QString& key, const QString& name,
                        quint32 value) override {
        return NativePlatform().WriteUserDword(user, key, name, value);
    }
    std::optional<quint32> ReadUserDword(const QString& user, const QString& key,
                                         const QString& name) override {
        return NativePlatform().ReadUserDword(user, key, name);
    }
    bool DeleteUserValue(const QString& user, const QString& key, const QString& name) override {
        return NativePlatform().DeleteUserValue(user, key, name);
    }
    bool WriteUninstallEntry(const QString& keyName, const UninstallEntry& entry) override {
        return NativePlatform().WriteUninstallEntry(keyName, entry);
    }
    std::optional<UninstallEntry> ReadUninstallEntry(const QString& keyName) override {
        return NativePlatform().ReadUninstallEntry(keyName);
    }
    bool RemoveUninstallEntry(const QString& keyName) override {
        return NativePlatform().RemoveUninstallEntry(keyName);
    }
    Removal RemoveNowOrAtRestart(const QString& path) override {
        return NativePlatform().RemoveNowOrAtRestart(path);
    }
    bool RemoveDownloadMark(const QString& file) override {
        return NativePlatform().RemoveDownloadMark(file);
    }
    FileOutcome MovePath(const QString& from, const QString& to) override {
        return NativePlatform().MovePath(from, to);
    }
    FileOutcome RemovePath(const QString& path) override { return NativePlatform().RemovePath(path); }
    QString ProcessUser() override { return NativePlatform().ProcessUser(); }
    QString StartingUser() override { return NativePlatform().StartingUser(); }
    QString SessionUser() override { return NativePlatform().SessionUser(); }
    std::optional<KnownFolders> UserFolders(const QString& user) override {
        return NativePlatform().UserFolders(user);
    }
    QStringList ProgramsHolding(const QStringList& files) override { return NativePlatform().ProgramsHolding(files); }
};
