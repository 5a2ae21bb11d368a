// The server files against the real test SFTP server: authentication by the daily signature,
// fetching the table and the offer, the upload with its lock and merge, and the signed package.
#include "SftpTestServer.h"

#include "DailySignature.h"
#include "DigitCode.h"
#include "PackageSignature.h"
#include "ServerFileTexts.h"
#include "ServerFiles.h"
#include "ServerTableLock.h"
#include "SftpOper.h"
#include "SftpSession.h"
#include "SftpShared.h"
#include "SftpTableStore.h"
#include "SubscriptionTable.h"

#include "AbortFlag.h"
#include "InstallLocations.h"
#include "LangText.h"
#include "MsgBox.h"
#include "MsgLabel.h"
#include "Settings.h"

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
const QByteArray SignatureKey = "daily-key-for-tests";

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

SubscriptionRecord Rec(const QString& db, const QString& email, const QString& pwd) {
    SubscriptionRecord r = NewSubscriptionRecord(db, email, pwd, QDate(2026, 2, 2));
    r.Company = QStringLiteral("Est. ") + db;
    return r;
}

QList<SubscriptionRecord> ServerRecords() {
    return {Rec(QStringLiteral("Alpha"), QStringLiteral("ann@example.com"), QStringLiteral("Pw1")),
            Rec(QStringLiteral("O'Neil"), QStringLiteral("o'neil@example.com"), QStringLiteral("it's")),
            Rec(QStringLiteral("Gamma"), QString::fromUtf8("زبون@مثال.السعودية"), QStringLiteral("Gg9"))};
}
} // namespace

class TestServerFiles : public QObject {
    Q_OBJECT

    QTemporaryDir work_;
    QTemporaryDir profile_;
    std::unique_ptr<QTemporaryDir> root_;
    SftpTestServer server_;
    PackageKeyPair keys_;

    QString served(const QString& name) const { return root_->filePath(name); }
    QString downloads() const { return DownloadsFolder(); }
    QStringList localFiles() const { return QDir(downloads()).entryList(QDir::Files | QDir::Hidden); }

    // The served folder as the server tool prepares it.
    void publish(const QList<SubscriptionRecord>& records) {
        SubscriptionTable t;
        for (const auto& r : records)
            t.Append(r);
        t.EncodeServerForm();
        t.SaveToFile(served(QStringLiteral("DBsT.CDS")));
        QVERIFY(WriteFile(served(QStringLiteral("Nux.sig")),
                          DailySignatureFileText(QDate::currentDate(), SignatureKey).toLatin1()));
        QVERIFY(WriteFile(served(QStringLiteral("Offer.SL")),
                          QByteArray("\xEF\xBB\xBF") +
                              QString::fromUtf8("عرض الشهر~Offer of the month").toUtf8()));
    }

    // Watches the event loop while a wizard routine runs: whether the hourglass and a disabled
    // form were seen, and the text of the first message box, which it closes with OK.
    struct Watcher {
        QTimer timer;
        QString message;
        bool waitCursorSeen = false;
        bool formDisabledSeen = false;
        explicit Watcher(QWidget* form = nullptr) {
            timer.setInterval(20);
            QObject::connect(&timer, &QTimer::timeout, [this, form] {
                const QCursor* c = QGuiApplication::overrideCursor();
                waitCursorSeen = waitCursorSeen || (c && c->shape() == Qt::WaitCursor);
                formDisabledSeen = formDisabledSeen || (form && !form->isEnabled());
                TMsgForm* box = TMsgForm::Instance();
                if (box->isVisible() && message.isEmpty()) {
                    message = box->MsgText->text();
                    box->OkButton->click();
                }
            });
            timer.start();
        }
    };

    // A table file in server form at name, with its generation (stamped as a replace stamps it).
    void writeTable(const QString& name, const QList<SubscriptionRecord>& records, qint64 generation,
                    bool stamped = false) {
        SubscriptionTable t;
        for (const auto& r : records)
            t.Append(r);
        t.EncodeServerForm();
        if (stamped)
            t.SetNextVersion(generation);
        else
            t.SetGeneration(generation);
        t.SaveToFile(served(name));
    }

    void setAge(const QString& name, int seconds) {
        QFile f(served(name));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-seconds), QFileDevice::FileModificationTime));
    }

    QStringList servedTableFiles() const {
        return QDir(root_->path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("DBsT.CDS"));
    }

    // What a replace leaves: the table and, when it replaced one, that table as the run's ".old-"
    // copy (kept until the next replace), one generation below. No lock, heartbeat or part.
    void expectTableAndPrevious(bool previous) {
        const QStringList files = servedTableFiles();
        QCOMPARE(files.size(), previous ? 2 : 1);
        QCOMPARE(files.first(), QStringLiteral("DBsT.CDS"));
        if (!previous)
            return;
        QVERIFY2(files[1].startsWith(QStringLiteral("DBsT.CDS.old-")), qPrintable(files[1]));
        SubscriptionTable table, before;
        table.LoadFromFile(served(files[0]));
        before.LoadFromFile(served(files[1]));
        QCOMPARE(before.Generation() + 1, table.Generation());
    }

    // The Python server again, with fault switches, and the session on it.
    void restartPython(const QStringList& args) {
        ServerSession().Disconnect();
        server_.Stop();
        SftpTestServer::Options options;
        options.root = root_->path();
        options.kind = SftpTestServer::Kind::Python;
        options.extraArgs = args;
        QString error;
        QVERIFY2(server_.Start(options, &error), qPrintable(error));
        QVERIFY(server_.WriteSettings(work_.filePath(QStringLiteral("settings.ini"))));
        ServerSession().Connect();
        QVERIFY(ServerSession().IsConnected());
    }

    // The Python server again with these switches, the usual records published on it and the
    // table fetched from it into *t: false when any of it fails (the failure recorded).
    bool fetchedFromPython(const QStringList& args, SubscriptionTable* t) {
        restartPython(args);
        if (QTest::currentTestFailed())
            return false;
        publish(ServerRecords());
        QString offer;
        return FetchServerTable(*t, offer).ok;
    }

    QList<SubscriptionRecord> fetchAll() {
        SubscriptionTable t;
        QString offer;
        const auto outcome = FetchServerTable(t, offer);
        if (!outcome.ok)
            qWarning("fetch failed: %s", qPrintable(outcome.message));
        return t.Records();
    }

private slots:
    void initTestCase() {
        QVERIFY(work_.isValid() && profile_.isValid());
        QVERIFY(QDir(profile_.path()).mkpath(QStringLiteral("Downloads")));
        qputenv("USERPROFILE", profile_.path().toLocal8Bit());
        ReloadInstallLocations();
        keys_ = GeneratePackageKeyPair();
        QVERIFY(!keys_.publicKeyBase64.isEmpty());
        QSettings ini(work_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("signature/key"), QString::fromLatin1(SignatureKey));
        ini.setValue(QStringLiteral("package/publicKey"), keys_.publicKeyBase64);
    }

    void init() {
        AbortFlag = false;
        OperStatus = 0;
        CurrentLanguage = 2;
        root_ = SftpTestServer::NewRoot();
        QString error;
        QVERIFY2(server_.Start({root_->path()}, &error), qPrintable(error));
        QVERIFY(server_.WriteSettings(work_.filePath(QStringLiteral("settings.ini"))));
        QCOMPARE(AppSettings().signatureKey, QString::fromLatin1(SignatureKey));
        ServerSession().Connect();
        QVERIFY(ServerSession().IsConnected());
    }

    void cleanup() {
        ServerSession().Disconnect();
        server_.Stop();
        // No local copy of a server file is ever left behind.
        QStringList left = localFiles();
        left.removeAll(QFileInfo(LocalPackagePath()).fileName());
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u',')));
        QFile::remove(LocalPackagePath());
    }

    void fetch_data() {
        QTest::addColumn<QString>("signature"); // "-" for no file
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        const QString right = DailySignatureFileText(QDate::currentDate(), SignatureKey);
        QTest::newRow("right") << right << true << QString();
        QTest::newRow("trailing text")
            << right + QStringLiteral("\r\nsigned by the maker\r\n") << true << QString();
        QTest::newRow("missing") << QStringLiteral("-") << false << ServerFileText::AuthenticationFailed;
        // The server's date may be a day off the PC's (time zones, midnight); two days are not.
        QTest::newRow("yesterday") << DailySignatureFileText(QDate::currentDate().addDays(-1), SignatureKey)
                                   << true << QString();
        QTest::newRow("tomorrow") << DailySignatureFileText(QDate::currentDate().addDays(1), SignatureKey)
                                  << true << QString();
        QTest::newRow("two days ago")
            << DailySignatureFileText(QDate::currentDate().addDays(-2), SignatureKey) << false
            << ServerFileText::AuthenticationFailed;
        QTest::newRow("in two days")
            << DailySignatureFileText(QDate::currentDate().addDays(2), SignatureKey) << false
            << ServerFileText::AuthenticationFailed;
        QTest::newRow("other key") << DailySignatureFileText(QDate::currentDate(), "not the key") << false
                                   << ServerFileText::AuthenticationFailed;
        QTest::newRow("empty") << QString() << false << ServerFileText::AuthenticationFailed;
    }

    void fetch() {
        QFETCH(QString, signature);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        publish(ServerRecords());
        if (signature == u"-")
            QVERIFY(QFile::remove(served(QStringLiteral("Nux.sig"))));
        else
            QVERIFY(WriteFile(served(QStringLiteral("Nux.sig")), signature.toLatin1()));

        SubscriptionTable t;
        const SubscriptionRecord earlier =
            Rec(QStringLiteral("Earlier"), QStringLiteral("e@e"), QStringLiteral("e"));
        t.Append(earlier);
        QString offer = QStringLiteral("old offer");
        const auto outcome = FetchServerTable(t, offer);
        QCOMPARE(outcome.ok, ok);
        QCOMPARE(outcome.message, message);
        if (ok) {
            QCOMPARE(t.Records(), ServerRecords());
            QCOMPARE(offer, QStringLiteral("Offer of the month"));
            t.SetAccountFilter(QStringLiteral("O'NEIL@example.com"), QStringLiteral("it's"));
            QCOMPARE(t.DatabaseNames(), QStringList{QStringLiteral("O'Neil")});
        } else {
            // A server that fails authentication changes nothing.
            QCOMPARE(t.Records(), QList<SubscriptionRecord>{earlier});
        }
    }

    // The Downloads folder is made when it is missing (a new profile, a folder moved elsewhere); one
    // that cannot be made is told as such, not as a server that failed to authenticate.
    void downloadsFolderMadeOrTold_data() {
        QTest::addColumn<bool>("blocked"); // a file where the folder should be
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << false << true << QString();
        QTest::newRow("cannot be made") << true << false << ServerFileText::DownloadsNotCreated;
    }

    void downloadsFolderMadeOrTold() {
        QFETCH(bool, blocked);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        publish(ServerRecords());
        const QString folder = QDir::cleanPath(downloads());
        QVERIFY(QDir(folder).removeRecursively());
        if (blocked)
            QVERIFY(WriteFile(folder, "not a folder"));
        SubscriptionTable t;
        QString offer;
        const auto outcome = FetchServerTable(t, offer);
        QCOMPARE(outcome.ok, ok);
        QCOMPARE(outcome.message, message);
        QCOMPARE(QFileInfo(folder).isDir(), !blocked);
        if (blocked) {
            QVERIFY(QFile::remove(folder));
            QVERIFY(QDir().mkpath(folder));
        }
    }

    void fetchNonDigitSignatureGroupRaises() {
        publish(ServerRecords());
        QString text = DailySignatureFileText(QDate::currentDate(), SignatureKey);
        text[4] = u'?';
        QVERIFY(WriteFile(served(QStringLiteral("Nux.sig")), text.toLatin1()));
        SubscriptionTable t;
        QString offer;
        QVERIFY_THROWS_EXCEPTION(DigitGroupError, FetchServerTable(t, offer));
    }

    void fetchStoredGroupNotANumberRaises() {
        SubscriptionRecord bad = Rec(QStringLiteral("x"), QStringLiteral("b@b"), QStringLiteral("p"));
        publish({});
        SubscriptionTable raw;
        bad.DB = QStringLiteral("07A");
        raw.Append(bad);
        raw.SaveToFile(served(QStringLiteral("DBsT.CDS")));
        SubscriptionTable t;
        QString offer;
        QVERIFY_THROWS_EXCEPTION(DigitGroupError, FetchServerTable(t, offer));
    }

    void offerText_data() {
        QTest::addColumn<QByteArray>("content"); // "-" for no file
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("offer");
        QTest::newRow("missing") << QByteArray("-") << 2 << QString();
        QTest::newRow("empty") << QByteArray() << 1 << QString();
        QTest::newRow("arabic utf-8 bom")
            << QByteArray("\xEF\xBB\xBF") + QString::fromUtf8("خصم~Discount").toUtf8() << 1
            << QString::fromUtf8("خصم");
        QTest::newRow("utf-16 bom two lines")
            << QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(u"A\r\nB~C\r\nD\r\n"), 22)
            << 2 << QStringLiteral("C\nD");
    }

    void offerText() {
        QFETCH(QByteArray, content);
        QFETCH(int, language);
        QFETCH(QString, offer);
        publish(ServerRecords());
        if (content == "-")
            QVERIFY(QFile::remove(served(QStringLiteral("Offer.SL"))));
        else
            QVERIFY(WriteFile(served(QStringLiteral("Offer.SL")), content));
        CurrentLanguage = language;
        SubscriptionTable t;
        QString text = QStringLiteral("previous");
        const auto outcome = FetchServerTable(t, text);
        QVERIFY(outcome.ok);
        QVERIFY(outcome.message.isEmpty());
        QCOMPARE(text, offer);
        QCOMPARE(t.TotalCount(), 3);
    }

    void tableMissingLeavesTableEmpty() {
        publish(ServerRecords());
        QVERIFY(QFile::remove(served(QStringLiteral("DBsT.CDS"))));
        SubscriptionTable t;
        t.Append(Rec(QStringLiteral("Earlier"), QStringLiteral("e@e"), QStringLiteral("e")));
        QString offer;
        const auto outcome = FetchServerTable(t, offer);
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.message, ServerFileText::TableNotLoaded);
        QCOMPARE(t.TotalCount(), 0);
    }

    void fetchWaitsOutTheReplaceMoment() {
        publish(ServerRecords());
        QVERIFY(QFile::rename(served(QStringLiteral("DBsT.CDS")), served(QStringLiteral("DBsT.CDS.new"))));
        bool replaced = false;
        QTimer::singleShot(1200, [&] {
            replaced =
                QFile::rename(served(QStringLiteral("DBsT.CDS.new")), served(QStringLiteral("DBsT.CDS")));
        });
        SubscriptionTable t;
        QString offer;
        const auto outcome = FetchServerTable(t, offer);
        QVERIFY(replaced);
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QCOMPARE(t.Records(), ServerRecords());
        QVERIFY(!AbortFlag);
    }

    void roundTripThroughServer() {
        publish(ServerRecords());
        SubscriptionTable t;
        QString offer;
        QVERIFY(FetchServerTable(t, offer).ok);
        t.SetDatabaseFilter(QStringLiteral("o'neil"));
        SubscriptionRecord r = *t.Current();
        r.SYSOPTIONS = 0x15;
        r.Paused = true;
        r.PauseReason = QStringLiteral("Options or users changed");
        r.Country = QStringLiteral("SA=Saudi Arabia");
        t.Post(r);
        const auto outcome = UploadSubscriptionTable(t, QStringLiteral("O'Neil"));
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QVERIFY(!t.Filtered());

        // The server keeps DB and ControlPwd in digit-group form.
        SubscriptionTable onServer;
        onServer.LoadFromFile(served(QStringLiteral("DBsT.CDS")));
        QCOMPARE(onServer.Records()[1].DB, EncodeDigits(QStringLiteral("O'Neil")));
        QCOMPARE(onServer.Records()[1].ControlPwd, EncodeDigits(QStringLiteral("it's")));
        expectTableAndPrevious(true);

        QList<SubscriptionRecord> expected = ServerRecords();
        r.Country = QStringLiteral("SA");
        expected[1] = r;
        QCOMPARE(fetchAll(), expected);
    }

    void twoRunsKeepBothRecords() {
        publish(ServerRecords());
        SubscriptionTable first, second;
        QString offer;
        QVERIFY(FetchServerTable(first, offer).ok);
        QVERIFY(FetchServerTable(second, offer).ok);
        const SubscriptionRecord one =
            Rec(QStringLiteral("FirstNew"), QStringLiteral("one@x.sa"), QStringLiteral("1"));
        const SubscriptionRecord two =
            Rec(QStringLiteral("SecondNew"), QStringLiteral("two@x.sa"), QStringLiteral("2"));
        first.Append(one);
        second.Append(two);
        // The second run also changes an existing record; the first run's view of it is stale.
        second.SetDatabaseFilter(QStringLiteral("Alpha"));
        SubscriptionRecord alpha = *second.Current();
        StoreModuleChoice(alpha, alpha.SYSOPTIONS, 9, alpha.PosUsers);
        second.Post(alpha);
        QVERIFY(UploadSubscriptionTable(second, QStringLiteral("Alpha")).ok);
        QVERIFY(UploadSubscriptionTable(first, QStringLiteral("FirstNew")).ok);
        QVERIFY(UploadSubscriptionTable(second, QStringLiteral("SecondNew")).ok);

        QList<SubscriptionRecord> expected = ServerRecords();
        expected[0] = alpha;
        expected << one << two;
        QCOMPARE(fetchAll(), expected);
    }

    // Three-way merge by identity: the fields this run changed go onto the server's current
    // record; what changed on the server meanwhile (the maker's unpause, another PC) stays.
    void mergeKeepsChangesMadeMeanwhile() {
        QList<SubscriptionRecord> records = ServerRecords();
        records[0].Paused = true;
        records[0].PauseReason = QStringLiteral("Setup incomplete");
        publish(records);
        SubscriptionTable t;
        QString offer;
        QVERIFY(FetchServerTable(t, offer).ok);

        // Meanwhile: the maker unpauses Alpha and another PC of the establishment changes its phone.
        QList<SubscriptionRecord> now = records;
        now[0].Paused = false;
        now[0].PauseReason.clear();
        now[0].Phone = QStringLiteral("0555000111");
        writeTable(QStringLiteral("DBsT.CDS"), now, 3);

        // This run changes the address only.
        t.SetDatabaseFilter(QStringLiteral("Alpha"));
        SubscriptionRecord mine = *t.Current();
        mine.Address = QStringLiteral("King Fahd Road");
        t.Post(mine);
        QVERIFY(UploadSubscriptionTable(t, QStringLiteral("Alpha")).ok);

        QList<SubscriptionRecord> expected = now;
        expected[0].Address = QStringLiteral("King Fahd Road");
        QCOMPARE(fetchAll(), expected);

        // A change of users on the modules page meets the maker's unpause: the users the maker has
        // not prepared pause the record again.
        now = expected;
        now[0].Paused = true;
        now[0].PauseReason = QStringLiteral("Setup incomplete");
        writeTable(QStringLiteral("DBsT.CDS"), now, 5);
        QVERIFY(FetchServerTable(t, offer).ok);
        t.SetDatabaseFilter(QStringLiteral("Alpha"));
        mine = *t.Current();
        StoreModuleChoice(mine, mine.SYSOPTIONS, 7, mine.PosUsers);
        t.Post(mine);
        now[0].Paused = false;
        now[0].PauseReason.clear();
        writeTable(QStringLiteral("DBsT.CDS"), now, 6);
        QVERIFY(UploadSubscriptionTable(t, QStringLiteral("Alpha")).ok);
        expected[0].UserCount = 7;
        expected[0].Paused = true;
        expected[0].PauseReason = OptionsChangedReason;
        QCOMPARE(fetchAll(), expected);
    }

    void newNameTakenMeanwhile_data() {
        QTest::addColumn<QString>("otherEmail");
        QTest::addColumn<QString>("otherPwd");
        QTest::addColumn<bool>("taken");
        // Another customer took the name: never written over.
        QTest::newRow("another customer") << "else@x.sa" << "pw" << true;
        QTest::newRow("same address, other password") << "me@x.sa" << "other" << true;
        // The same customer from another PC (or this run's own earlier upload): the record is theirs.
        QTest::newRow("same customer") << "ME@x.sa" << "mine" << false;
    }

    void newNameTakenMeanwhile() {
        QFETCH(QString, otherEmail);
        QFETCH(QString, otherPwd);
        QFETCH(bool, taken);
        publish(ServerRecords());
        SubscriptionTable ours, theirs;
        QString offer;
        QVERIFY(FetchServerTable(ours, offer).ok);
        QVERIFY(FetchServerTable(theirs, offer).ok);
        // Made on an earlier day, and prepared and unpaused by the maker since.
        SubscriptionRecord other =
            NewSubscriptionRecord(QStringLiteral("Shop"), otherEmail, otherPwd, QDate(2026, 1, 5));
        other.Company = QStringLiteral("Est. Shop");
        other.Phone = QStringLiteral("0111");
        other.Paused = false;
        other.PauseReason.clear();
        theirs.Append(other);
        QVERIFY(UploadSubscriptionTable(theirs, QStringLiteral("Shop")).ok);

        SubscriptionRecord mine = Rec(QStringLiteral("SHOP"), QStringLiteral("me@x.sa"), QStringLiteral("mine"));
        mine.Phone = QStringLiteral("0222");
        ours.Append(mine);
        const auto outcome = UploadSubscriptionTable(ours, QStringLiteral("SHOP"));
        QCOMPARE(outcome.ok, !taken);
        QCOMPARE(outcome.nameTaken, taken);
        QCOMPARE(outcome.message, taken ? ServerFileText::DatabaseNameTaken : QString());
        // The same customer's record merges like a changed one: what this run filled in arrives,
        // the server's name, dates and ended pause stay (the options and counts are the same).
        SubscriptionRecord merged = other;
        merged.Company = mine.Company;
        merged.Phone = mine.Phone;
        QList<SubscriptionRecord> expected = ServerRecords();
        expected << (taken ? other : merged);
        QCOMPARE(fetchAll(), expected);
        if (!taken)
            return;

        // Renamed, the record goes through, and nothing else is lost.
        ours.SetDatabaseFilter(QStringLiteral("SHOP"));
        mine.DB = QStringLiteral("Shop2");
        ours.Post(mine);
        ours.ClearFilter();
        QVERIFY(UploadSubscriptionTable(ours, QStringLiteral("Shop2")).ok);
        expected << mine;
        QCOMPARE(fetchAll(), expected);
    }

    // Another database took the registration or VAT number of this run's new record since the
    // fetch: the record is not written and the upload tells which number; with another number it
    // goes through. A number the server's record of this database holds already is no new repeat.
    void numberTakenMeanwhile_data() {
        QTest::addColumn<bool>("registration"); // else the VAT number
        QTest::addColumn<bool>("held");         // this run changes a record that holds the number
        QTest::newRow("registration number taken meanwhile") << true << false;
        QTest::newRow("VAT number taken meanwhile") << false << false;
        QTest::newRow("number the record held already") << true << true;
    }

    void numberTakenMeanwhile() {
        QFETCH(bool, registration);
        QFETCH(bool, held);
        const auto setNumber = [registration](SubscriptionRecord& r, const QString& number) {
            (registration ? r.RegNbr : r.VATNbr) = number;
        };
        const QString number =
            registration ? QStringLiteral("4030201010") : QStringLiteral("300123456700003");
        QList<SubscriptionRecord> records = ServerRecords();
        if (held)
            setNumber(records[0], number);
        publish(records);
        SubscriptionTable t;
        QString offer;
        QVERIFY(FetchServerTable(t, offer).ok);

        // Meanwhile another customer's database with the number reaches the server.
        SubscriptionRecord other =
            Rec(QStringLiteral("Other"), QStringLiteral("else@x.sa"), QStringLiteral("pw"));
        setNumber(other, number);
        QList<SubscriptionRecord> expected = records;
        expected << other;
        writeTable(QStringLiteral("DBsT.CDS"), expected, 1);

        SubscriptionRecord mine;
        if (held) {
            t.SetDatabaseFilter(QStringLiteral("Alpha"));
            mine = *t.Current();
            mine.Phone = QStringLiteral("0333");
            t.Post(mine);
            t.ClearFilter();
        } else {
            mine = Rec(QStringLiteral("Mine"), QStringLiteral("me@x.sa"), QStringLiteral("mine"));
            setNumber(mine, number);
            t.Append(mine);
        }
        const auto outcome = UploadSubscriptionTable(t, mine.DB);
        if (held) {
            QVERIFY2(outcome.ok, qPrintable(outcome.message));
            expected[0] = mine;
            QCOMPARE(fetchAll(), expected);
            return;
        }
        QVERIFY(!outcome.ok);
        QVERIFY(!outcome.nameTaken);
        QCOMPARE(outcome.regNbrTaken, registration);
        QCOMPARE(outcome.vatNbrTaken, !registration);
        QCOMPARE(outcome.message,
                 registration ? ServerFileText::RegistrationNumberUsed : ServerFileText::VatNumberUsed);
        QCOMPARE(fetchAll(), expected);

        // With another number the record goes through, and nothing else is lost.
        t.SetDatabaseFilter(mine.DB);
        setNumber(mine, registration ? QStringLiteral("4030201011") : QStringLiteral("300123456700013"));
        t.Post(mine);
        t.ClearFilter();
        QVERIFY(UploadSubscriptionTable(t, mine.DB).ok);
        expected << mine;
        QCOMPARE(fetchAll(), expected);
    }

    // This run's replace fails after the next holder of the lock took its new copy as the newest
    // table: the run stalled between its renames (the table already taken away) and lost the lock;
    // the other run merged onto that copy and put its table in place. The server keeps the record
    // as this run wrote it, so the upload is not reported as failed: the user would give up a
    // sign-up that the server keeps.
    void recordTakenOverByTheNextHolderCountsAsSent() {
        if (server_.Running() != SftpTestServer::Kind::Python)
            QSKIP("the slow reads are the Python server's");
        SubscriptionTable t;
        // Every read waits, so the other run acts while this one reads the table it took away.
        QVERIFY(fetchedFromPython({QStringLiteral("--read-delay-ms"), QStringLiteral("150")}, &t));
        const SubscriptionRecord mine =
            Rec(QStringLiteral("Adopted"), QStringLiteral("a@d.sa"), QStringLiteral("ad"));
        t.Append(mine);
        const SubscriptionRecord theirs =
            Rec(QStringLiteral("NextHolder"), QStringLiteral("n@h.sa"), QStringLiteral("nh"));
        const QString newPrefix = QStringLiteral("DBsT.CDS.new-");
        bool tookOver = false;
        QTimer nextHolder;
        nextHolder.setInterval(5);
        connect(&nextHolder, &QTimer::timeout, [&] {
            const QStringList copies =
                QDir(root_->path()).entryList({newPrefix + u'*'}, QDir::Files | QDir::Hidden);
            if (tookOver || copies.isEmpty() || QFile::exists(served(QStringLiteral("DBsT.CDS"))))
                return;
            const QString id = copies.first().mid(newPrefix.size());
            const QString old = QStringLiteral("DBsT.CDS.old-") + id;
            if (!QFile::exists(served(old)))
                return;
            tookOver = true;
            // The lock is broken as stale: it and the holder's heartbeat go.
            QFile::remove(served(QStringLiteral("DBsT.CDS.lock")));
            QFile::remove(served(QStringLiteral("DBsT.CDS.lock.") + id));
            // The newest complete table is the run's new copy; the other run's table, merged onto
            // it, goes in place, and the dead run's copies are removed as leftovers.
            SubscriptionTable taken;
            taken.LoadFromFile(served(copies.first()));
            taken.PutServerRecord(theirs);
            taken.SetGeneration(taken.Generation() + 1);
            taken.SaveToFile(served(QStringLiteral("next.tmp")));
            QFile::rename(served(QStringLiteral("next.tmp")), served(QStringLiteral("DBsT.CDS")));
            QFile::remove(served(copies.first()));
            QFile::remove(served(old));
        });
        nextHolder.start();
        const auto outcome = UploadSubscriptionTable(t, QStringLiteral("Adopted"));
        nextHolder.stop();
        QVERIFY(tookOver);
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QList<SubscriptionRecord> expected = ServerRecords();
        expected << mine << theirs;
        QCOMPARE(fetchAll(), expected);
    }

    // Staleness is judged by the server's clock on the holder's heartbeat, not by the age of the
    // lock file against this PC's clock.
    void liveLockIsNotBroken() {
        publish(ServerRecords());
        SubscriptionTable t;
        QString offer;
        QVERIFY(FetchServerTable(t, offer).ok);
        t.Append(Rec(QStringLiteral("Patient"), QStringLiteral("p@p"), QStringLiteral("p")));
        // A holder that took the lock long ago and is still alive: its heartbeat is fresh.
        QVERIFY(WriteFile(served(QStringLiteral("DBsT.CDS.lock")), "holder1\n"));
        setAge(QStringLiteral("DBsT.CDS.lock"), 3600);
        QVERIFY(WriteFile(served(QStringLiteral("DBsT.CDS.lock.holder1")), "holder1\n"));
        bool stillThere = false;
        QTimer::singleShot(2500, [&] {
            QFile lock(served(QStringLiteral("DBsT.CDS.lock")));
            stillThere = lock.open(QIODevice::ReadOnly) && lock.readAll() == "holder1\n";
            QFile::remove(served(QStringLiteral("DBsT.CDS.lock")));
            QFile::remove(served(QStringLiteral("DBsT.CDS.lock.holder1")));
        });
        QVERIFY(UploadSubscriptionTable(t, QStringLiteral("Patient")).ok);
        QVERIFY(stillThere);
        QCOMPARE(fetchAll().last().DB, QStringLiteral("Patient"));
    }

    void deadHolderLockIsBroken() {
        publish(ServerRecords());
        SubscriptionTable t;
        QString offer;
        QVERIFY(FetchServerTable(t, offer).ok);
        t.Append(Rec(QStringLiteral("AfterDeath"), QStringLiteral("d@d"), QStringLiteral("d")));
        QVERIFY(WriteFile(served(QStringLiteral("DBsT.CDS.lock")), "holder2\n"));
        QVERIFY(WriteFile(served(QStringLiteral("DBsT.CDS.lock.holder2")), "holder2\n"));
        setAge(QStringLiteral("DBsT.CDS.lock"), 600);
        setAge(QStringLiteral("DBsT.CDS.lock.holder2"), 600);
        QVERIFY(UploadSubscriptionTable(t, QStringLiteral("AfterDeath")).ok);
        QCOMPARE(fetchAll().last().DB, QStringLiteral("AfterDeath"));
        expectTableAndPrevious(true);
    }

    // The server carries out a rename or an exclusive create (the lock) and the connection drops
    // before its reply, once or after every such call: the reopened session judges the call by
    // what is on the server, so the upload goes through instead of failing its repeated rename or
    // waiting on its own lock.
    void lostReplyIsJudgedByTheServer_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("times"); // 0: every one
        QTest::newRow("rename") << "rename" << 1;
        QTest::newRow("exclusive create") << "create" << 1;
        QTest::newRow("every rename") << "rename" << 0;
    }

    void lostReplyIsJudgedByTheServer() {
        QFETCH(QString, call);
        QFETCH(int, times);
        if (server_.Running() != SftpTestServer::Kind::Python)
            QSKIP("the fault switches are the Python server's");
        SubscriptionTable t;
        QVERIFY(fetchedFromPython({QStringLiteral("--drop-reply-after"), call,
                                   QStringLiteral("--drop-reply-times"), QString::number(times)},
                                  &t));
        const SubscriptionRecord mine =
            Rec(QStringLiteral("Lost"), QStringLiteral("l@l"), QStringLiteral("l"));
        t.Append(mine);
        const auto outcome = UploadSubscriptionTable(t, QStringLiteral("Lost"));
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        // Each rename of the replace and of the release lost its reply.
        if (times == 0)
            QVERIFY2(server_.Drops() >= 3, qPrintable(QString::number(server_.Drops())));
        else
            QCOMPARE(server_.Drops(), times);
        QList<SubscriptionRecord> expected = ServerRecords();
        expected << mine;
        QCOMPARE(fetchAll(), expected);
        expectTableAndPrevious(true);
    }

    // A request of a connection given up for dead reaches the server after the new connection has
    // written: the open of the table's ".part-" is held unanswered until the session's time-out, and
    // the server carries it out, with its own flags, just after the new connection's write. A
    // connection ended with a reset takes what it had not delivered with it; an open the server had
    // already meets the file the new connection created. The table renamed into place is whole.
    void lateRequestOfADroppedConnection_data() {
        QTest::addColumn<bool>("afterReset"); // the server carries it out even after a reset
        QTest::addColumn<QString>("fate");
        QTest::newRow("queued behind the dead line") << false << "dropped";
        QTest::newRow("reached the server, carried out late") << true << "refused";
    }

    void lateRequestOfADroppedConnection() {
        QFETCH(bool, afterReset);
        QFETCH(QString, fate);
        if (server_.Running() != SftpTestServer::Kind::Python)
            QSKIP("the fault switches are the Python server's");
        // The first open of this run's ".part-" is the rename probe's (it tries the server's rename
        // with this run's own names); the upload's is the next.
        QStringList args{QStringLiteral("--late-call"), QStringLiteral("open"),
                         QStringLiteral("DBsT.CDS.part-"), QStringLiteral("--late-skip"),
                         QStringLiteral("1")};
        if (afterReset)
            args << QStringLiteral("--late-after-reset");
        SubscriptionTable t;
        QVERIFY(fetchedFromPython(args, &t));
        ServerSession().SetTimeout(2000);
        const auto restore = qScopeGuard([] { ServerSession().SetTimeout(30000); });
        const SubscriptionRecord mine =
            Rec(QStringLiteral("Late"), QStringLiteral("late@x.sa"), QStringLiteral("l"));
        t.Append(mine);
        const auto outcome = UploadSubscriptionTable(t, QStringLiteral("Late"));
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QList<SubscriptionRecord> expected = ServerRecords();
        expected << mine;
        QCOMPARE(fetchAll(), expected);
        expectTableAndPrevious(true);
        QCOMPARE(server_.LateCall(), fate);
    }

    // A server whose rename replaces its target would let two runs that put the table in place at
    // once overwrite each other's record: the upload is refused with its own message, and neither the
    // table nor a file of the try (the probe's included) is left changed.
    void renameThatReplacesIsRefused() {
        if (server_.Running() != SftpTestServer::Kind::Python)
            QSKIP("the fault switches are the Python server's");
        SubscriptionTable t;
        QVERIFY(fetchedFromPython({QStringLiteral("--rename-replaces")}, &t));
        t.Append(Rec(QStringLiteral("Replacing"), QStringLiteral("r@x.sa"), QStringLiteral("r")));
        const auto outcome = UploadSubscriptionTable(t, QStringLiteral("Replacing"));
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.message, ServerFileText::RenameReplaces);
        QCOMPARE(servedTableFiles(), QStringList{QStringLiteral("DBsT.CDS")});
        AbortFlag = false;
        QCOMPARE(fetchAll(), ServerRecords());
    }

    // A run that died between its renames left no "DBsT.CDS", or a server crash left it damaged:
    // readers take the newest complete copy, and the next upload puts the table back without
    // losing that copy.
    void missingTableFallsBackToNewestCopy_data() {
        QTest::addColumn<bool>("damaged"); // "DBsT.CDS" is there but no table, else missing
        // name:generation; "bad": a damaged file, "broken": a table of generation 9 whose header
        // is whole and the rest not
        QTest::addColumn<QStringList>("copies");
        QTest::addColumn<int>("newest"); // index of the copy that must be read
        QTest::newRow("new and old") << false << QStringList{"DBsT.CDS.old-a1:4", "DBsT.CDS.new-a1:5"} << 1;
        QTest::newRow("only the new one") << false << QStringList{"DBsT.CDS.new-b2:9"} << 0;
        QTest::newRow("damaged newer copy")
            << false << QStringList{"DBsT.CDS.old-c3:2", "DBsT.CDS.new-c3:bad"} << 0;
        QTest::newRow("damaged table, previous generation") << true << QStringList{"DBsT.CDS.old-d4:6"} << 0;
        QTest::newRow("damaged table, damaged newer copy")
            << true << QStringList{"DBsT.CDS.old-e5:3", "DBsT.CDS.old-f6:broken"} << 0;
    }

    void missingTableFallsBackToNewestCopy() {
        QFETCH(bool, damaged);
        QFETCH(QStringList, copies);
        QFETCH(int, newest);
        publish(ServerRecords());
        const QByteArray cut("SQLite format 3\0 cut short", 27);
        if (damaged)
            QVERIFY(WriteFile(served(QStringLiteral("DBsT.CDS")), cut));
        else
            QVERIFY(QFile::remove(served(QStringLiteral("DBsT.CDS"))));
        QList<QList<SubscriptionRecord>> contents;
        for (int i = 0; i < copies.size(); ++i) {
            const QString name = copies[i].section(u':', 0, 0);
            const QString gen = copies[i].section(u':', 1, 1);
            QList<SubscriptionRecord> records = ServerRecords();
            records << Rec(QStringLiteral("Copy%1").arg(i), QStringLiteral("c@c"), QStringLiteral("c"));
            contents << records;
            if (gen == u"bad") {
                QVERIFY(WriteFile(served(name), cut));
            } else if (gen == u"broken") {
                writeTable(name, records, 9);
                QFile f(served(name));
                QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(100));
                QCOMPARE(f.write(QByteArray(4000, 'Z')), qint64(4000));
            } else {
                writeTable(name, records, gen.toInt());
            }
        }
        SubscriptionTable t;
        QString offer;
        const auto outcome = FetchServerTable(t, offer);
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QCOMPARE(t.Records(), contents[newest]);
        QVERIFY(!AbortFlag);

        t.Append(Rec(QStringLiteral("Next"), QStringLiteral("n@n"), QStringLiteral("n")));
        QVERIFY(UploadSubscriptionTable(t, QStringLiteral("Next")).ok);
        QList<SubscriptionRecord> expected = contents[newest];
        expected << Rec(QStringLiteral("Next"), QStringLiteral("n@n"), QStringLiteral("n"));
        QCOMPARE(fetchAll(), expected);
        // The damaged table the upload replaced stays as its previous generation, untouched.
        const QStringList files = servedTableFiles();
        QCOMPARE(files.size(), damaged ? 2 : 1);
        QCOMPARE(files.first(), QStringLiteral("DBsT.CDS"));
        if (damaged)
            QCOMPARE(ReadFile(served(files[1])), cut);
    }

    // Under the lock the table is downloaded again only when a replace ran since page 1 fetched it
    // (its header's version differs); otherwise the copy fetched then is merged onto. A replace can
    // repeat the generation (the table was damaged meanwhile and replaced from its older copy):
    // its stamp tells it apart.
    void tableIsFetchedAgainOnlyWhenReplaced_data() {
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<qint64>("generation"); // of the replace meanwhile
        QTest::newRow("unchanged") << false << qint64(7);
        QTest::newRow("replaced meanwhile") << true << qint64(8);
        QTest::newRow("replaced meanwhile, same generation") << true << qint64(7);
    }

    void tableIsFetchedAgainOnlyWhenReplaced() {
        QFETCH(bool, replaced);
        QFETCH(qint64, generation);
        if (server_.Running() != SftpTestServer::Kind::Python)
            QSKIP("the tally of bytes served is the Python server's");
        QList<SubscriptionRecord> records = ServerRecords();
        for (int i = 0; i < 1000; ++i)
            records << Rec(QStringLiteral("Shop%1").arg(i), QStringLiteral("s%1@x.sa").arg(i),
                           QStringLiteral("pw"));
        writeTable(QStringLiteral("DBsT.CDS"), records, 7);
        // The header's read costs up to 16 KiB (libssh2 reads four times the asked size ahead).
        constexpr qint64 headerRead = 4 * 4096;
        QVERIFY(WriteFile(served(QStringLiteral("Nux.sig")),
                          DailySignatureFileText(QDate::currentDate(), SignatureKey).toLatin1()));
        const qint64 size = QFileInfo(served(QStringLiteral("DBsT.CDS"))).size();
        QVERIFY(size > 4 * headerRead);
        SubscriptionTable t;
        QString offer;
        QVERIFY(FetchServerTable(t, offer).ok);
        QCOMPARE(server_.ServedBytes(QStringLiteral("DBsT.CDS")), size);
        QList<SubscriptionRecord> expected = records;
        if (replaced) {
            expected[0].Phone = QStringLiteral("0555000222");
            writeTable(QStringLiteral("DBsT.CDS"), expected, generation, true);
        }
        const SubscriptionRecord mine =
            Rec(QStringLiteral("Mine"), QStringLiteral("m@m"), QStringLiteral("m"));
        t.Append(mine);
        QVERIFY(UploadSubscriptionTable(t, QStringLiteral("Mine")).ok);
        const qint64 again = server_.ServedBytes(QStringLiteral("DBsT.CDS")) - size;
        if (replaced)
            QVERIFY2(again >= size, qPrintable(QString::number(again)));
        else
            QVERIFY2(again <= headerRead, qPrintable(QString::number(again)));
        expected << mine;
        QCOMPARE(fetchAll(), expected);
    }

    // The uploaded table is flushed to the server's disk before it is renamed into place, and the
    // heartbeat after it, once per upload; a server without fsync@openssh.com is asked once per
    // session and the uploads go on.
    void uploadIsFlushedBeforeItsRename_data() {
        QTest::addColumn<bool>("offered");
        QTest::newRow("fsync offered") << true;
        QTest::newRow("fsync not offered") << false;
    }

    void uploadIsFlushedBeforeItsRename() {
        QFETCH(bool, offered);
        if (server_.Running() != SftpTestServer::Kind::Python)
            QSKIP("the fsync tally is the Python server's; against sshd every upload test flushes");
        SubscriptionTable t;
        QVERIFY(fetchedFromPython(offered ? QStringList() : QStringList{QStringLiteral("--no-fsync")}, &t));
        QList<SubscriptionRecord> expected = ServerRecords();
        for (const QString& db : {QStringLiteral("Flushed1"), QStringLiteral("Flushed2")}) {
            expected << Rec(db, QStringLiteral("f@f"), QStringLiteral("f"));
            t.Append(expected.last());
            const auto outcome = UploadSubscriptionTable(t, db);
            QVERIFY2(outcome.ok, qPrintable(outcome.message));
        }
        QCOMPARE(server_.Fsyncs(QStringLiteral("DBsT.CDS.part-")), offered ? 2 : 1);
        // The heartbeat written to disk after the rename into place commits the renames.
        QCOMPARE(server_.Fsyncs(QStringLiteral("DBsT.CDS.lock.")), offered ? 2 : 0);
        QCOMPARE(server_.Fsyncs(QString()), server_.Fsyncs(QStringLiteral("DBsT.CDS.part-")) +
                                                server_.Fsyncs(QStringLiteral("DBsT.CDS.lock.")));
        QCOMPARE(fetchAll(), expected);
    }

    // The table travels over a session of its own that asks for compression (it shrinks about
    // sixfold); the package, already deflated, over the uncompressed one. With the setting off
    // everything goes over the one session, uncompressed.
    void tableGoesOverTheCompressedSession_data() {
        QTest::addColumn<bool>("compress");
        QTest::newRow("compressTable on (default)") << true;
        QTest::newRow("compressTable off") << false;
    }

    void tableGoesOverTheCompressedSession() {
        QFETCH(bool, compress);
        if (server_.Running() != SftpTestServer::Kind::Python)
            QSKIP("the tally of each file's connection is the Python server's");
        const QString iniPath = work_.filePath(QStringLiteral("settings.ini"));
        if (!compress) {
            QSettings(iniPath, QSettings::IniFormat).setValue(QStringLiteral("server/compressTable"), false);
            ReloadAppSettings();
        }
        const auto restore = qScopeGuard([&] {
            QSettings(iniPath, QSettings::IniFormat).remove(QStringLiteral("server/compressTable"));
            ReloadAppSettings();
        });
        QCOMPARE(AppSettings().compressTable, compress);
        restartPython({});
        if (QTest::currentTestFailed())
            return;
        publish(ServerRecords());
        const QString pkg = served(QStringLiteral("ZelvorCloudX.zip"));
        QVERIFY(WriteFile(pkg, QByteArray(50000, 'p')));
        QVERIFY(WriteFile(pkg + QStringLiteral(".sig"), SignPackageFile(pkg, keys_.privateKeyPem)));

        SubscriptionTable t;
        QString offer;
        QVERIFY(FetchServerTable(t, offer).ok);
        QList<SubscriptionRecord> expected = ServerRecords();
        expected << Rec(QStringLiteral("Squeezed"), QStringLiteral("s@s"), QStringLiteral("s"));
        t.Append(expected.last());
        const auto outcome = UploadSubscriptionTable(t, QStringLiteral("Squeezed"));
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QProgressBar bar;
        QVERIFY(DownloadClientPackage(&bar).ok);
        QFile::remove(LocalPackagePath());

        const QString none = QStringLiteral("none");
        const QString fetched = server_.Compression(QStringLiteral("DBsT.CDS")); // the last table opened
        const QString uploaded = server_.Compression(QStringLiteral("DBsT.CDS.part-"));
        QVERIFY(!fetched.isEmpty() && !uploaded.isEmpty());
        QCOMPARE(fetched != none, compress);
        QCOMPARE(uploaded != none, compress);
        QCOMPARE(server_.Compression(QStringLiteral("ZelvorCloudX.zip")), none);
        QCOMPARE(server_.Compression(QStringLiteral("Nux.sig")), none);
        QCOMPARE(fetchAll(), expected);
        // Closing the main session closes the table's too (the next connection may be to another
        // server); the next fetch opens it again.
        ServerSession().Disconnect();
        ServerSession().Connect();
        QCOMPARE(fetchAll(), expected);
        QCOMPARE(server_.Compression(QStringLiteral("DBsT.CDS")) != none, compress);
    }

    // A lock holder's download or upload of the table outlasts the stale time on a slow line: its
    // heartbeat is rewritten between the chunks, so no waiter takes it for dead meanwhile.
    void heartbeatGoesOnDuringTransfers_data() {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<QStringList>("slowLine");
        QTest::addColumn<int>("bytes"); // about 5 s of requests on that line
        QTest::newRow("download") << false
                                  << QStringList{QStringLiteral("--read-delay-ms"), QStringLiteral("150")}
                                  << 1000000;
        // Four ranges at once, each through its own channel.
        QTest::newRow("upload") << true
                                << QStringList{QStringLiteral("--write-delay-ms"), QStringLiteral("150")}
                                << 4000000;
    }

    void heartbeatGoesOnDuringTransfers() {
        QFETCH(bool, upload);
        QFETCH(QStringList, slowLine);
        QFETCH(int, bytes);
        if (server_.Running() != SftpTestServer::Kind::Python)
            QSKIP("the slow line is the Python server's");
        restartPython(slowLine);
        if (QTest::currentTestFailed())
            return;
        // The bytes moved are all that matters here, not what they hold.
        QByteArray content(bytes, Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(i * 13 + (i >> 11));
        QTemporaryDir local;
        const QString copy = local.filePath(QStringLiteral("DBsT.CDS"));
        QVERIFY(WriteFile(copy, content));
        QVERIFY(WriteFile(served(QStringLiteral("DBsT.CDS")), content));
        ServerSession().SetChunkSize(32 * 1024);
        const auto restoreChunks = qScopeGuard([] { ServerSession().SetChunkSize(kDefaultChunkBytes); });

        constexpr int staleSeconds = 2;
        SftpTableStore store(ServerSession());
        ServerTableLock lock(store, QStringLiteral("DBsT.CDS"), staleSeconds);
        QVERIFY(lock.Acquire());
        // The holder's last sign of life as a waiter sees it: the newer of the lock and heartbeat.
        const auto signOfLife = [&] {
            qint64 last = 0;
            for (const QString& name : {lock.LockName(), lock.HeartbeatName(lock.Id())})
                if (const QFileInfo info(served(name)); info.exists())
                    last = qMax(last, info.lastModified().toMSecsSinceEpoch());
            return last;
        };
        qint64 seen = signOfLife();
        qint64 longestSilence = 0;
        QElapsedTimer silence, took;
        silence.start();
        took.start();
        QTimer watch;
        watch.setInterval(50);
        connect(&watch, &QTimer::timeout, [&] {
            if (const qint64 now = signOfLife(); now != seen) {
                seen = now;
                silence.restart();
            }
            longestSilence = qMax(longestSilence, silence.elapsed());
        });
        watch.start();
        const ServerResult r = upload ? store.Put(copy, QStringLiteral("DBsT.CDS.part-slow"))
                                      : store.Fetch(QStringLiteral("DBsT.CDS"), copy);
        watch.stop();
        QVERIFY2(r, qPrintable(r.error));
        QCOMPARE(ReadFile(upload ? served(QStringLiteral("DBsT.CDS.part-slow")) : copy), content);
        // The line must be slow enough for the check to mean something.
        QVERIFY2(took.elapsed() > 2 * staleSeconds * 1000, qPrintable(QString::number(took.elapsed())));
        QVERIFY2(longestSilence < staleSeconds * 1000, qPrintable(QString::number(longestSilence)));
        QVERIFY(lock.Refresh());
        lock.Release();
        QFile::remove(served(QStringLiteral("DBsT.CDS.part-slow")));
    }

    // A publish that runs while a wizard downloads: the signature file vouches for the package
    // before and after it, so either package verifies.
    void packageOfPublishInProgressVerifies() {
        const QString pkg = served(QStringLiteral("ZelvorCloudX.zip"));
        QVERIFY(WriteFile(pkg, QByteArray(50000, 'a')));
        const QByteArray oldSig = SignPackageFile(pkg, keys_.privateKeyPem);
        QVERIFY(WriteFile(pkg, QByteArray(50000, 'b')));
        const QByteArray newSig = SignPackageFile(pkg, keys_.privateKeyPem);
        // The old package is still served; the signature file already names the new one first.
        QVERIFY(WriteFile(pkg, QByteArray(50000, 'a')));
        QVERIFY(WriteFile(pkg + QStringLiteral(".sig"), newSig.trimmed() + '\n' + oldSig.trimmed() + '\n'));
        QProgressBar bar;
        QVERIFY(DownloadClientPackage(&bar).ok);
        QFile::remove(LocalPackagePath());
        // The next publish's signature file no longer names it: refused, after one more try.
        QVERIFY(WriteFile(pkg + QStringLiteral(".sig"), newSig.trimmed() + '\n'));
        QCOMPARE(DownloadClientPackage(&bar).message, ServerFileText::PackageNotVerified);
    }

    // The package over a line that drops twice: the download goes on where it stopped, so the
    // copy is whole, verifies at once, and the server sends the package about once.
    void packageOverDroppedLineVerifies() {
        if (server_.Running() != SftpTestServer::Kind::Python)
            QSKIP("the fault switches are the Python test server's");
        const QString pkg = served(QStringLiteral("ZelvorCloudX.zip"));
        QByteArray content(8 * 1024 * 1024 + 99, Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(i * 7 + (i >> 9));
        QVERIFY(WriteFile(pkg, content));
        QVERIFY(WriteFile(pkg + QStringLiteral(".sig"), SignPackageFile(pkg, keys_.privateKeyPem)));
        ServerSession().Disconnect();
        server_.Stop();
        SftpTestServer::Options options;
        options.root = root_->path();
        options.extraArgs = {QStringLiteral("--fault-file"), QStringLiteral("ZelvorCloudX.zip"),
                             QStringLiteral("--drop-after"), QString::number(content.size() * 3 / 10),
                             QStringLiteral("--drop-after"), QString::number(content.size() * 7 / 10)};
        QString error;
        QVERIFY2(server_.Start(options, &error), qPrintable(error));
        QVERIFY(server_.WriteSettings(work_.filePath(QStringLiteral("settings.ini"))));
        // libssh2 asks for up to four chunks ahead; what it asked for before a drop is lost with
        // the line. Small chunks keep that loss small beside this package, so the count tells a
        // resume (at most the package and four chunks per drop, 10.4 MB) from a start over (drops
        // at 30 % and 70 % would send the package and those parts again, 16.8 MB).
        constexpr qint64 chunk = 256 * 1024;
        ServerSession().SetChunkSize(chunk);
        const auto chunkBack = qScopeGuard([] { ServerSession().SetChunkSize(kDefaultChunkBytes); });
        ServerSession().SetResumePause(50);
        ServerSession().Connect();

        QProgressBar bar;
        bar.setRange(0, 100);
        const auto outcome = DownloadClientPackage(&bar);
        ServerSession().SetResumePause(1000);
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QCOMPARE(server_.Drops(), 2);
        QFile local(LocalPackagePath());
        QVERIFY(local.open(QIODevice::ReadOnly));
        QVERIFY(local.readAll() == content);
        const qint64 sent = server_.ServedBytes(QStringLiteral("ZelvorCloudX.zip"));
        QVERIFY2(sent <= content.size() + 2 * 4 * chunk, qPrintable(QString::number(sent)));
    }

    void uploadWaitsForLockOfAnotherRun() {
        publish(ServerRecords());
        SubscriptionTable t;
        QString offer;
        QVERIFY(FetchServerTable(t, offer).ok);
        t.Append(Rec(QStringLiteral("Waiting"), QStringLiteral("w@w"), QStringLiteral("w")));
        QVERIFY(WriteFile(served(QStringLiteral("DBsT.CDS.lock")), "held\n"));
        bool released = false;
        QTimer::singleShot(1500, [&] { released = QFile::remove(served(QStringLiteral("DBsT.CDS.lock"))); });
        QVERIFY(UploadSubscriptionTable(t, QStringLiteral("Waiting")).ok);
        QVERIFY(released);
        QCOMPARE(fetchAll().size(), 4);
    }

    void staleLockIsBroken() {
        publish(ServerRecords());
        SubscriptionTable t;
        QString offer;
        QVERIFY(FetchServerTable(t, offer).ok);
        t.Append(Rec(QStringLiteral("AfterCrash"), QStringLiteral("c@c"), QStringLiteral("c")));
        const QString lock = served(QStringLiteral("DBsT.CDS.lock"));
        QVERIFY(WriteFile(lock, "left by a run that died\n"));
        QFile f(lock);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(
            f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
        f.close();
        QVERIFY(UploadSubscriptionTable(t, QStringLiteral("AfterCrash")).ok);
        QCOMPARE(fetchAll().last().DB, QStringLiteral("AfterCrash"));
    }

    // The lock is taken away just after this run took it (a waiter broke a dead holder's lock as
    // this run took it, or this run stalled): nothing of the try is on the server, so the upload
    // tries again under a new lock instead of failing.
    void lockTakenAwayBeforeTheReplaceIsTriedAgain() {
        if (server_.Running() != SftpTestServer::Kind::Python)
            QSKIP("taking the lock away is the Python server's");
        SubscriptionTable t;
        QVERIFY(fetchedFromPython({QStringLiteral("--take-lock-once"), QStringLiteral("DBsT.CDS.lock")}, &t));
        t.Append(Rec(QStringLiteral("Again"), QStringLiteral("a@a"), QStringLiteral("a")));
        const auto outcome = UploadSubscriptionTable(t, QStringLiteral("Again"));
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QList<SubscriptionRecord> expected = ServerRecords();
        expected << Rec(QStringLiteral("Again"), QStringLiteral("a@a"), QStringLiteral("a"));
        QCOMPARE(fetchAll(), expected);
        QVERIFY(!QFile::exists(served(QStringLiteral("DBsT.CDS.lock"))));
    }

    void uploadFailureIsReported() {
        publish(ServerRecords());
        SubscriptionTable t;
        QString offer;
        QVERIFY(FetchServerTable(t, offer).ok);
        t.Append(Rec(QStringLiteral("Lost"), QStringLiteral("l@l"), QStringLiteral("l")));
        // The lock cannot be taken: a folder stands in its place.
        QVERIFY(QDir(root_->path()).mkdir(QStringLiteral("DBsT.CDS.lock")));
        const auto outcome = UploadSubscriptionTable(t, QStringLiteral("Lost"));
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.message, ServerFileText::UploadFailed);
        // The server's table is untouched and nothing of the run is left.
        QVERIFY(QDir(root_->path()).rmdir(QStringLiteral("DBsT.CDS.lock")));
        QCOMPARE(QDir(root_->path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("DBsT.CDS.")),
                 QStringList());
        AbortFlag = false;
        QCOMPARE(fetchAll(), ServerRecords());
    }

    void uploadOfUnknownDatabaseFails() {
        publish(ServerRecords());
        SubscriptionTable t;
        QString offer;
        QVERIFY(FetchServerTable(t, offer).ok);
        QCOMPARE(UploadSubscriptionTable(t, QStringLiteral("Nowhere")).message, ServerFileText::UploadFailed);
        QCOMPARE(fetchAll(), ServerRecords());
    }

    void wizardRoutinesShowTheirMessage() {
        publish(ServerRecords());
        QVERIFY(QFile::remove(served(QStringLiteral("Nux.sig"))));
        SubscriptionTable t;
        QString offer;
        {
            Watcher w;
            QVERIFY(!FetchServerFiles(t, offer));
            QCOMPARE(w.message, QStringLiteral("Failed to authenticate server"));
            QVERIFY(w.waitCursorSeen);
            QVERIFY(!QGuiApplication::overrideCursor());
        }
        publish(ServerRecords());
        AbortFlag = false;
        QVERIFY(FetchServerFiles(t, offer));
        t.Append(Rec(QStringLiteral("Mine"), QStringLiteral("m@m"), QStringLiteral("m")));
        QVERIFY(QDir(root_->path()).mkdir(QStringLiteral("DBsT.CDS.lock")));
        CurrentLanguage = 1;
        {
            Watcher w;
            QVERIFY(!UploadSubscriptions(t, QStringLiteral("Mine")));
            QCOMPARE(w.message, QString::fromUtf8("تعذر ارسال بيانات الى الخادوم"));
        }
        QVERIFY(QDir(root_->path()).rmdir(QStringLiteral("DBsT.CDS.lock")));
        CurrentLanguage = 2;
        AbortFlag = false;
        QWidget form;
        QProgressBar bar(&form);
        {
            Watcher w(&form);
            QVERIFY(!DownloadPackage(&form, &bar));
            QCOMPARE(w.message, QStringLiteral("Failed to find system file on server"));
            QVERIFY(w.formDisabledSeen);
            QVERIFY(form.isEnabled());
            QVERIFY(!QGuiApplication::overrideCursor());
        }
    }

    void package_data() {
        QTest::addColumn<QString>("signatureCase");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("good") << "good" << true << QString();
        QTest::newRow("bad") << "bad" << false << ServerFileText::PackageNotVerified;
        QTest::newRow("other key") << "other" << false << ServerFileText::PackageNotVerified;
        QTest::newRow("signature missing") << "missing" << false << ServerFileText::PackageNotVerified;
        QTest::newRow("package missing") << "nopackage" << false << ServerFileText::PackageNotFound;
    }

    void package() {
        QFETCH(QString, signatureCase);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        const QString pkg = served(QStringLiteral("ZelvorCloudX.zip"));
        QByteArray content(200000, 'z');
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i * 7 + (i >> 9));
        QVERIFY(WriteFile(pkg, content));
        QByteArray sig = SignPackageFile(pkg, keys_.privateKeyPem);
        QVERIFY(!sig.isEmpty());
        if (signatureCase == u"bad") {
            QByteArray raw = QByteArray::fromBase64(sig);
            raw[10] = char(raw[10] ^ 1);
            sig = raw.toBase64();
        } else if (signatureCase == u"other") {
            sig = SignPackageFile(pkg, GeneratePackageKeyPair().privateKeyPem);
        }
        if (signatureCase != u"missing")
            QVERIFY(WriteFile(pkg + QStringLiteral(".sig"), sig));
        if (signatureCase == u"nopackage")
            QVERIFY(QFile::remove(pkg));

        // Another run's package (one still being written, or one a killed run left) is never ours.
        const QString otherRun = downloads() + QStringLiteral("ZelvorCloud.zip");
        QVERIFY(WriteFile(otherRun, "another run's package"));

        QProgressBar bar;
        bar.setRange(0, 100);
        const auto outcome = DownloadClientPackage(&bar);
        QCOMPARE(outcome.ok, ok);
        QCOMPARE(outcome.message, message);
        QCOMPARE(QFile::exists(LocalPackagePath()), ok);
        QFile other(otherRun);
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("another run's package"));
        other.close();
        QVERIFY(other.remove());
        if (ok) {
            QFile local(LocalPackagePath());
            QVERIFY(local.open(QIODevice::ReadOnly));
            QCOMPARE(local.readAll(), content);
            QCOMPARE(local.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        }
    }
};

QTEST_MAIN(TestServerFiles)
#include "tst_serverfiles.moc"
