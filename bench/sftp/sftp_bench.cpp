// Times one download or upload through the program's SFTP session. Settings come from
// ZELVOR_SETUP_SETTINGS as in the program.
//   sftp_bench [--wait] [--compress] download <remote> <local> [chunk-bytes]
//   sftp_bench [--wait] [--compress] upload <local> <remote> [chunk-bytes]
// Without --wait the clock stops when the worker's result reaches the user-interface thread (an
// event loop that wakes on it): the session's own throughput. With --wait the transfer runs
// through the wizard's wait routine (ServerDownload / ServerUpload), whose fixed cycles of 50 ms
// pauses round the time up to the next whole cycle. --compress asks for SSH compression.
// Prints one line: "<direction> <bytes> bytes in <seconds> s = <MB/s> MB/s".
#include "SftpOper.h"
#include "SftpSession.h"
#include "SftpTransfers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool throughWait = args.size() > 1 && args[1] == QLatin1String("--wait");
    if (throughWait)
        args.removeAt(1);
    const bool compress = args.size() > 1 && args[1] == QLatin1String("--compress");
    if (compress)
        args.removeAt(1);
    if (args.size() < 4 || (args[1] != QLatin1String("download") && args[1] != QLatin1String("upload"))) {
        std::fprintf(stderr,
                     "usage: sftp_bench [--wait] [--compress] download|upload <from> <to> [chunk-bytes]\n");
        return 2;
    }
    const bool download = args[1] == QLatin1String("download");
    try {
        SftpSession& session = ServerSession();
        if (args.size() > 4)
            session.SetChunkSize(args[4].toInt());
        session.SetCompression(compress);
        session.Connect();
        QElapsedTimer clock;
        clock.start();
        if (throughWait) {
            if (download)
                ServerDownload(args[2], args[3]);
            else
                ServerUpload(args[2], args[3]);
        } else {
            QEventLoop loop;
            QObject::connect(&session, &SftpSession::transferFinished, &loop, &QEventLoop::quit);
            OperStatus = 0;
            if (download)
                session.StartDownload(args[2], args[3]);
            else
                session.StartUpload(args[2], args[3]);
            loop.exec();
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (OperStatus != 1) {
            std::fprintf(stderr, "transfer failed: %s\n", qPrintable(LastServerError()));
            return 1;
        }
        const qint64 bytes = session.TransferDone();
        std::printf("%s %lld bytes in %.2f s = %.1f MB/s\n", download ? "download" : "upload",
                    static_cast<long long>(bytes), seconds, bytes / seconds / 1e6);
        session.Disconnect();
    } catch (const ServerError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
