#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>

// The SFTP account that reads the served folder: the folder's owner and group, and the read bits it
// grants its group and others. Every file the tool writes there is given to them, so a tool run as
// root (sudo) never leaves a file the account cannot read.
struct ServedOwner {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0600; // of the files: read and write for the owner, read as the folder grants
};

// Looks the folder up; no value (error set) when it cannot be examined.
std::optional<ServedOwner> ServedOwnerOf(const QString& folder, QString* error);

// Name of a user for messages ("uid 1001" when it has none).
QString UserName(uid_t uid);

// Whether this process can give files to owner: as root, or as the owner itself. Otherwise error
// says which user to run the tool as.
bool CanWriteFor(const ServedOwner& owner, const QString& folder, QString* error);

// Gives an open file (fd) or a path to owner with owner's mode.
bool GiveTo(const ServedOwner& owner, int fd, QString* error);
bool GiveTo(const ServedOwner& owner, const QString& path, QString* error);
