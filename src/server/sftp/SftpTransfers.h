#pragma once

#include <QString>

class QProgressBar;
class SftpSession;

// Each routine moves one file over the global session (ServerSession()) and pumps the event loop
// in cycles of N x (process events + 50 ms) until the transfer ends or AbortFlag is set during the
// wait; N is 5, 7 and 15. The outcome is read from OperStatus (and AbortFlag) afterwards.
// An existing file at the destination is replaced. An error raised while starting the transfer
// (no session that can be opened, for instance) is thrown as ServerError to the caller.
// Remote names are bare names in the account's initial folder; local paths are full paths.
void ServerDownload(const QString& remote, const QString& local);
void ServerUpload(const QString& local, const QString& remote);
// The same over another session (the table's, TableSession()).
void ServerDownload(SftpSession& session, const QString& remote, const QString& local);
void ServerUpload(SftpSession& session, const QString& local, const QString& remote);
// As ServerDownload, and moves bar by bytes received over the remote file's size (one step per
// cycle only when the size is unknown; never back). bar may be null. For the package: a
// connection that drops under it is opened again and the download goes on at the byte reached.
void ServerDownloadProgress(const QString& remote, const QString& local, QProgressBar* bar);
