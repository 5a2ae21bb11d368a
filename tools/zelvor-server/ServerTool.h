#pragma once

#include <QDate>
#include <QString>
#include <QTextStream>

// What every command needs: the served folder, the settings and where to report.
struct ToolContext {
    QString folder;         // the folder the SFTP account serves
    QString settingsPath;   // INI with the keys
    QString privateKeyPath; // package signing key (PEM)
    QTextStream* out = nullptr;
    QTextStream* err = nullptr;
};

// Exit codes of the tool.
enum ToolExit : int { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

int InitCommand(const ToolContext& c, bool force);
int SignCommand(const ToolContext& c, const QDate& date);
int KeygenCommand(const ToolContext& c);
int PublishPackageCommand(const ToolContext& c, const QString& zip);
int OfferCommand(const ToolContext& c, const QString& file);
int ListCommand(const ToolContext& c);
int UnpauseCommand(const ToolContext& c, const QString& db);
// Shows the table's state (table, lock, complete copies, leftovers) and, unless dryRun, puts the
// newest complete table in place and removes the leftovers.
int RepairCommand(const ToolContext& c, bool dryRun);
