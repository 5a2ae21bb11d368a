#pragma once

#include "ForwardingPlatform.h"

#include <QMap>

// The native platform with users of the test's own: this process's user (an administrator who
// elevated the setup) and others, each with folders the test chooses, and the owner of the
// starting process and of the session. Wine and the Linux test runs have one account, so the others are made
// up here.
class ProfilePlatform : public ForwardingPlatform {
public:
    QString own = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-500");
    QString starting;
    QString session;
    QMap<QString, KnownFolders> folders; // by user; the key of this process's own user is own

    QString ProcessUser() override { return own; }
    QString StartingUser() override { return starting; }
    QString SessionUser() override { return session; }
    std::optional<KnownFolders> UserFolders(const QString& user) override {
        const QString key = user.isEmpty() ? own : user;
        if (!folders.contains(key))
            return std::nullopt;
        return folders.value(key);
    }
};
