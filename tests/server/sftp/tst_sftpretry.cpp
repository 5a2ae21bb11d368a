// A rename, an exclusive create or a removal whose connection is given up under it, against the
// Python test server: the call was carried out and its reply lost, or it is still on its way and
// arrives after the reopened session has judged it by what the server holds and repeated it. The
// call succeeds once, and what it leaves on the server is what one call leaves.
#include "SftpTestServer.h"

#include "SftpSession.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

namespace {
using Files = QMap<QString, QByteArray>;

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

Files FilesIn(const QString& folder) {
    Files files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile f(QDir(folder).filePath(name));
        files.insert(name, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
    }
    return files;
}
} // namespace

class TestSftpRetry : public QObject {
    Q_OBJECT

    QTemporaryDir work_;
    std::unique_ptr<QTemporaryDir> root_;
    SftpTestServer server_;

private slots:
    void cleanup() {
        ServerSession().Disconnect();
        server_.Stop();
    }

    void callWhoseConnectionWasGivenUp_data() {
        QTest::addColumn<QString>("call"); // "rename", "create" or "remove"
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<QString>("fate"); // of the held call; empty when the reply was lost instead
        const QStringList afterReset{QStringLiteral("--late-after-reset")};
        const auto late = [](const char* call) {
            return QStringList{QStringLiteral("--late-call"), QString::fromLatin1(call),
                               QStringLiteral("Tbl.")};
        };
        const auto lostReply = [](const char* call) {
            return QStringList{QStringLiteral("--drop-reply-after"), QString::fromLatin1(call)};
        };
        // Carried out, its reply lost: the judge finds it done and it is not made again.
        QTest::newRow("rename, reply lost") << "rename" << lostReply("rename") << QString();
        QTest::newRow("exclusive create, reply lost") << "create" << lostReply("create") << QString();
        // Still queued on the line that died: the reset takes it away with the connection.
        QTest::newRow("rename, queued on the dead line") << "rename" << late("rename") << "dropped";
        QTest::newRow("exclusive create, queued on the dead line") << "create" << late("open") << "dropped";
        QTest::newRow("remove, queued on the dead line") << "remove" << late("remove") << "dropped";
        // Already at the server, carried out after the judge found it not done and it was made again:
        // it meets what the repeated call left and fails there.
        QTest::newRow("rename, carried out after its judge")
            << "rename" << late("rename") + afterReset << "refused";
        QTest::newRow("exclusive create, carried out after its judge")
            << "create" << late("open") + afterReset << "refused";
        QTest::newRow("remove, carried out after its judge")
            << "remove" << late("remove") + afterReset << "refused";
    }

    void callWhoseConnectionWasGivenUp() {
        QFETCH(QString, call);
        QFETCH(QStringList, switches);
        QFETCH(QString, fate);
        root_ = std::make_unique<QTemporaryDir>();
        SftpTestServer::Options options;
        options.root = root_->path();
        options.kind = SftpTestServer::Kind::Python;
        options.extraArgs = switches;
        QString error;
        QVERIFY2(server_.Start(options, &error), qPrintable(error));
        QVERIFY(server_.WriteSettings(work_.filePath(QStringLiteral("settings.ini"))));
        // A held call ends at the time-out, and the session gives its connection up.
        ServerSession().SetTimeout(2000);
        ServerSession().Connect();
        QVERIFY(ServerSession().IsConnected());

        ServerResult r;
        Files expected;
        if (call == u"rename") {
            QVERIFY(WriteFile(root_->filePath(QStringLiteral("Tbl.part-1")), "table\n"));
            r = ServerSession().Rename(QStringLiteral("Tbl.part-1"), QStringLiteral("Tbl.new-1"));
            expected.insert(QStringLiteral("Tbl.new-1"), "table\n");
        } else if (call == u"create") {
            r = ServerSession().CreateExclusive(QStringLiteral("Tbl.lock"), "mine\n");
            expected.insert(QStringLiteral("Tbl.lock"), "mine\n");
        } else {
            QVERIFY(WriteFile(root_->filePath(QStringLiteral("Tbl.lock.x")), "beat\n"));
            r = ServerSession().Remove(QStringLiteral("Tbl.lock.x"));
        }
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(FilesIn(root_->path()), expected);
        QCOMPARE(server_.LateCall(), fate);
        // The connection went under the call, once.
        if (fate.isEmpty())
            QCOMPARE(server_.Drops(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSftpRetry)
#include "tst_sftpretry.moc"
