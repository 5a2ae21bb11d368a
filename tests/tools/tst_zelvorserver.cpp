// The maker's server tool, run as a process: its commands, their errors and exit codes, and a
// folder it prepares that the wizard's server routines accept over SFTP.
#include "SftpTestServer.h"

#include "DailySignature.h"
#include "ManifestBuild.h"
#include "ManifestSignature.h"
#include "PackageSignature.h"
#include "ServerFiles.h"
#include "SftpOper.h"
#include "SftpSession.h"
#include "SubscriptionTable.h"

#include "AbortFlag.h"
#include "InstallLocations.h"
#include "LangText.h"
#include "Settings.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// The account that serves the folder in the tests of file owners: a user other than the one the
// tests run as (root).
constexpr uid_t AccountUid = 65534; // nobody
// The group that goes with AccountUid. Files are given to this uid/gid pair, and RunAs drops to
// it. otherUserIsRefused uses the pair one below (65533) to get a user that is neither root nor
// the folder's owner.
constexpr gid_t AccountGid = 65534;

// Runs program as uid/gid (the tests run as root) and returns its exit code.
int RunAs(uid_t uid, gid_t gid, const QStringList& program, QString* output = nullptr) {
    // The program is started through python3 so that supplementary groups, gid and uid are dropped
    // in that order before exec. setgid must come before setuid, because once the uid is no longer
    // root the group can no longer be changed. setgroups([]) clears root's extra groups so that
    // none of them grants access.
    QProcess p;
    // Merged channels put the tool's stderr, where its error messages go, into the single output
    // the callers search.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The strings appended after the -c script become sys.argv[1:], so sys.argv[1] is the program
    // path and execv hands the whole list over as that program's argv, its own name included.
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral("-c"),
                        QStringLiteral("import os, sys; os.setgroups([]); os.setgid(%1); os.setuid(%2); "
                                       "os.execv(sys.argv[1], sys.argv[1:])")
                            .arg(gid)
                            .arg(uid)} +
                program);
    // A timeout returns -1, the same as a crash, so a caller that compares with 0 or 1 fails
    // either way, and output is left untouched.
    if (!p.waitForFinished(60000))
        return -1;
    if (output)
        *output = QString::fromUtf8(p.readAll());
    // exitCode only means something after a normal exit; a process ended by a signal reports -1
    // here.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The result of one run of the tool. code stays -1 when the process does not finish within the
// wait or does not exit normally, so it never equals the 0, 1 or 2 the tests expect. stdout and
// stderr are kept apart so a test can tell which stream carries a message.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Succeeds only when every byte is written. On a QFile, WriteOnly truncates an existing file,
// which lets the tests rewrite a file in place, as with the heartbeat refreshes.
bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A missing or unreadable file gives an empty array, the same as an empty file, so comparisons
// against an earlier read also catch a file that has vanished.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A small real zip archive: one stored entry and the end record.
QByteArray SmallZip() {
    // Python's zipfile stores the entry uncompressed by default, so the name client.txt appears
    // literally in both the local header and the central directory. failures() relies on this when
    // it swaps the name for ../ent.txt, which has the same ten characters and so leaves every
    // offset valid.
    QProcess zip;
    // The temporary directory and the zip inside it are removed when the function returns, after
    // the bytes have been read into memory.
    QTemporaryDir dir;
    WriteFile(dir.filePath(QStringLiteral("client.txt")), "client program");
    zip.setWorkingDirectory(dir.path());
    zip.start(QStringLiteral("/usr/bin/python3"),
              {QStringLiteral("-c"),
               QStringLiteral(
                   "import zipfile; z = zipfile.ZipFile('p.zip', 'w'); z.write('client.txt'); z.close()")});
    // On a timeout or a non-zero exit the result is empty, which keygenAndPublish checks before it
    // uses the data.
    if (!zip.waitForFinished(30000) || zip.exitCode() != 0)
        return {};
    return ReadFile(dir.filePath(QStringLiteral("p.zip")));
}

// A zip of several kinds of entries (a folder, stored, deflated, a large one, an Arabic name) made by
// Python, with Python's own account of each entry in the order of the central directory: name,
// local header offset, size, compressed size, method, CRC-32 and SHA-256 of the data.
struct ListedEntry {
    // The seven fields follow the tab-separated line the script prints. sha256 holds the raw
    // digest bytes, decoded from hex.
    QString name;
    quint64 headerOffset, size, compressedSize, method, crc;
    QByteArray sha256;
};
// variant changes the contents and the length of client.txt and bin/app.dll, so the publishes for
// variants 0 and 1 produce different zips and manifests. The four entries are the folder entry, a
// stored file, a deflated file of 200000 + variant bytes and a deflated file with a non-Latin
// name.
QList<ListedEntry> MakeListedZip(const QString& path, int variant) {
    QProcess p;
    // The script writes the archive and then reopens it, so infolist reports the entries as they
    // were written to the central directory, with the offsets and sizes of the finished file.
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import hashlib, sys, zipfile
v = int(sys.argv[2])
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(zipfile.ZipInfo('data/'), b'')
    z.writestr('client.txt', b'client program %d' % v, compress_type=zipfile.ZIP_STORED)
    z.writestr('bin/app.dll', bytes(((i * 131) ^ (i >> 7) ^ v) & 255 for i in range(200000 + v)),
               compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('\u0628\u064a\u0627\u0646\u0627\u062a/\u0645\u0644\u0641.txt', '\u0646\u0635'.encode(),
               compress_type=zipfile.ZIP_DEFLATED)
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        print('\t'.join([i.filename, str(i.header_offset), str(i.file_size), str(i.compress_size),
                         str(i.compress_type), str(i.CRC), hashlib.sha256(z.read(i)).hexdigest()]))
)"),
                                                 path, QString::number(variant)});
    // On failure the list stays empty, which the caller's check for four entries catches.
    QList<ListedEntry> entries;
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return entries;
    // The output ends with a newline, so the last piece is empty; it splits into one field and is
    // skipped by the check for seven fields.
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() == 7)
            entries.push_back({QString::fromUtf8(f[0]), f[1].toULongLong(), f[2].toULongLong(),
                               f[3].toULongLong(), f[4].toULongLong(), f[5].toULongLong(),
                               QByteArray::fromHex(f[6])});
    }
    return entries;
}
} // namespace

// Runs the built server tool as a child process against a fresh folder and settings file for each
// test. The tests check its exit codes and messages, and the files it leaves, using the same
// table, signature and manifest routines the wizard uses. work_ lives as long as the test object,
// and each test's files go into their own subdirectory of it.
class TestZelvorServer : public QObject {
    Q_OBJECT

    QTemporaryDir work_;
    // The served folder, passed with --folder. Several tests point it at a folder in their own
    // temporary directory; the next init() sets it back.
    QString folder_;
    // The settings file passed with --settings. init() stores the daily signature key in it, and
    // tests add the package public key or the lock stale time as needed.
    QString ini_;
    // The path of the package private key, passed with --key. Only keygen creates the file, so any
    // test that publishes runs keygen first.
    QString key_;

    // Blocks until the tool ends and collects both streams. withFolder false leaves out --folder
    // so noFolder can test its absence.
    Run tool(const QStringList& args, bool withFolder = true) {
        QProcess p;
        QStringList all{QStringLiteral("--settings"), ini_, QStringLiteral("--key"), key_};
        if (withFolder)
            all << QStringLiteral("--folder") << folder_;
        // The macro gives the path of the tool's executable; the fixed options come before the
        // test's own arguments.
        p.start(QStringLiteral(ZELVOR_SERVER_TOOL), all + args);
        Run r;
        // After a timeout the outputs stay empty and code stays -1; the QProcess destructor then
        // kills the process that is still running.
        if (!p.waitForFinished(60000))
            return r;
        // A crash or kill becomes -1, so it can never pass for one of the codes the tests expect.
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

private slots:
    // Runs before every test function and before each data row, giving each run new paths.
    void init() {
        QVERIFY(work_.isValid());
        // The name joins the function name and the data tag, with spaces turned into underscores.
        // The row "offer missing" of failures, for example, gets the directory
        // "failuresoffer_missing", so rows never share files.
        const QString base = work_.filePath(QString::fromLatin1(QTest::currentTestFunction()) +
                                            QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        folder_ = base + QStringLiteral("/served");
        // mkpath also creates base, where the settings and key files go next to the folder,
        // outside what is served.
        QVERIFY(QDir().mkpath(folder_));
        ini_ = base + QStringLiteral("/settings.ini");
        key_ = base + QStringLiteral("/package.pem");
        // QSettings writes its changes to disk when it is destroyed at the end of init(), so the
        // file exists before any tool run.
        QSettings ini(ini_, QSettings::IniFormat);
        // The key the sign command uses; signWritesTheValueForTheDate checks the signature against
        // the same string.
        ini.setValue(QStringLiteral("signature/key"), QStringLiteral("tool-test-key"));
    }

    // Each row gives a command line and a piece of stderr the tool must print for it. Every row
    // must end with exit code 2, which these tests keep for command-line errors, apart from the 1
    // of a command that fails.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no command") << QStringList() << "no command";
        QTest::newRow("unknown") << QStringList{"frobnicate"} << "unknown command";
        QTest::newRow("unknown option") << QStringList{"--colour", "list"} << "colour";
        QTest::newRow("missing argument") << QStringList{"unpause"} << "database name";
        QTest::newRow("extra argument") << QStringList{"list", "more"} << "no argument";
        QTest::newRow("bad date") << QStringList{"sign", "--date", "12/12/2026"} << "yyyy-MM-dd";
        // --date is accepted only with sign; given to list it is a usage error that names the
        // option.
        QTest::newRow("date elsewhere") << QStringList{"list", "--date", "2026-12-12"} << "--date";
    }

    // A usage error must be reported on stderr with code 2, without the command being run.
    void usageErrors() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Run r = tool(args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }

    // Help exits with 0 and names every command on stdout.
    void help() {
        const Run r = tool({QStringLiteral("--help")});
        QCOMPARE(r.code, 0);
        for (const char* command :
             {"init", "sign", "keygen", "publish-package", "offer", "list", "unpause", "repair"})
            QVERIFY2(r.out.contains(QLatin1String(command)), command);
    }

    // The upper-case words are placeholders: failures() writes a file of that name beside the
    // settings and puts its full path in the argument list. Every row must end with code 1 and the
    // given text on stderr.
    void failures_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("offer missing") << QStringList{"offer", "/nonexistent/offer.txt"} << "does not exist";
        QTest::newRow("offer empty") << QStringList{"offer", "EMPTY"} << "is empty";
        // Whitespace alone counts as empty, just as a file of zero bytes does.
        QTest::newRow("offer blank") << QStringList{"offer", "BLANK"} << "is empty";
        QTest::newRow("offer not utf-8") << QStringList{"offer", "LATIN1"} << "not UTF-8";
        // With no init run the folder has no table, and the error names the table file.
        QTest::newRow("list without table") << QStringList{"list"} << "DBsT.CDS";
        QTest::newRow("unpause unknown") << QStringList{"unpause", "Nobody"} << "no subscription";
        QTest::newRow("publish not zip") << QStringList{"publish-package", "BLANK"} << "not a zip";
        // No keygen has run, so the key file at key_ does not exist.
        QTest::newRow("publish without key") << QStringList{"publish-package", "ZIP"} << "package key";
        // A package the setup would refuse gets no manifest, so it is not published at all.
        QTest::newRow("publish refused package") << QStringList{"publish-package", "CLIMBING"} << "no manifest";
    }

    // All five fixture files are written for every row, whichever one the row uses.
    void failures() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const QString dir = QFileInfo(ini_).path();
        QVERIFY(WriteFile(dir + QStringLiteral("/EMPTY"), QByteArray()));
        QVERIFY(WriteFile(dir + QStringLiteral("/BLANK"), " \r\n\t\n"));
        // The byte 0xE9 on its own is not valid UTF-8, so the offer must be refused.
        QVERIFY(WriteFile(dir + QStringLiteral("/LATIN1"), "Caf\xe9~Caf\xe9"));
        QVERIFY(WriteFile(dir + QStringLiteral("/ZIP"), SmallZip()));
        // SmallZip with its entry's name made to climb out, in both directory records.
        QVERIFY(WriteFile(dir + QStringLiteral("/CLIMBING"), SmallZip().replace("client.txt", "../ent.txt")));
        // unpause needs a table, so init runs first and the error comes from the unknown name
        // rather than from a missing table.
        if (args.contains(QStringLiteral("unpause")))
            QCOMPARE(tool({QStringLiteral("init")}).code, 0);
        // The key must exist so that the refused package gets as far as building its manifest, not
        // stopping at the missing key.
        if (args.contains(QStringLiteral("CLIMBING")))
            QCOMPARE(tool({QStringLiteral("keygen")}).code, 0);
        // args is a local copy filled by QFETCH, so it can be rewritten by reference.
        for (QString& a : args)
            if (a == u"EMPTY" || a == u"BLANK" || a == u"LATIN1" || a == u"ZIP" || a == u"CLIMBING")
                a = dir + u'/' + a;
        const Run r = tool(args);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // Whatever the command, a failure leaves no offer file and no package file. The wildcard
        // together with QDir::Hidden also covers signatures, manifests and partly written files.
        QVERIFY(!QFile::exists(folder_ + QStringLiteral("/Offer.SL")));
        QCOMPARE(QDir(folder_).entryList({QStringLiteral("ZelvorCloudX.zip*")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    // Without --folder the tool fails as a command with code 1, not as a usage error with code 2,
    // and says which option is missing.
    void noFolder() {
        const Run r = tool({QStringLiteral("init")}, false);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("--folder")), qPrintable(r.err));
    }

    // The table is written with the library directly, so the tool finds one it did not create.
    // Plain init must refuse with code 1, point to --force and leave the one record in place; init
    // --force replaces it with an empty table.
    void initRefusesToOverwrite() {
        QCOMPARE(tool({QStringLiteral("init")}).code, 0);
        SubscriptionTable t;
        t.Append(NewSubscriptionRecord(QStringLiteral("Kept"), QStringLiteral("k@k"), QStringLiteral("k"),
                                       QDate(2026, 1, 1)));
        t.EncodeServerForm();
        t.SaveToFile(folder_ + QStringLiteral("/DBsT.CDS"));
        const Run again = tool({QStringLiteral("init")});
        QCOMPARE(again.code, 1);
        QVERIFY(again.err.contains(QStringLiteral("--force")));
        SubscriptionTable check;
        check.LoadFromFile(folder_ + QStringLiteral("/DBsT.CDS"));
        QCOMPARE(check.TotalCount(), 1);
        QCOMPARE(tool({QStringLiteral("init"), QStringLiteral("--force")}).code, 0);
        check.LoadFromFile(folder_ + QStringLiteral("/DBsT.CDS"));
        QCOMPARE(check.TotalCount(), 0);
    }

    // --date picks the day that is signed. 2027-02-28 is the last day of February in a non-leap
    // year, so the next day, 2027-03-01, moves into the next month and must not match.
    void signWritesTheValueForTheDate() {
        const Run r = tool({QStringLiteral("sign"), QStringLiteral("--date"), QStringLiteral("2027-02-28")});
        QCOMPARE(r.code, 0);
        const QString text = QString::fromLatin1(ReadFile(folder_ + QStringLiteral("/Nux.sig")));
        QVERIFY(DailySignatureMatches(text, QDate(2027, 2, 28), "tool-test-key"));
        QVERIFY(!DailySignatureMatches(text, QDate(2027, 3, 1), "tool-test-key"));
    }

    // Removing the key from the settings makes sign fail with code 1 and name the settings key,
    // without writing any signature file.
    void signWithoutKeyFails() {
        QSettings(ini_, QSettings::IniFormat).remove(QStringLiteral("signature/key"));
        const Run r = tool({QStringLiteral("sign")});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QStringLiteral("signature/key")));
        QVERIFY(!QFile::exists(folder_ + QStringLiteral("/Nux.sig")));
    }

    void keygenAndPublish() {
        const Run gen = tool({QStringLiteral("keygen")});
        QCOMPARE(gen.code, 0);
        // The private key file must have no read bits for group or others.
        QCOMPARE(QFile::permissions(key_) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        const QString publicKey = PackagePublicKeyOf(ReadFile(key_));
        // stdout carries the public key as "publicKey=" followed by the key derived from the
        // private key file.
        QVERIFY(gen.out.contains(QStringLiteral("publicKey=") + publicKey));
        QVERIFY(!gen.out.contains(QStringLiteral("PRIVATE")));
        QCOMPARE(tool({QStringLiteral("keygen")}).code, 1); // never replaces the key

        const QString zip = QFileInfo(ini_).path() + QStringLiteral("/client.zip");
        const QByteArray zipData = SmallZip();
        QVERIFY(!zipData.isEmpty());
        QVERIFY(WriteFile(zip, zipData));
        // The settings hold no package/publicKey yet, and the publish succeeds. Setting a
        // different key below makes the same publish fail, so the tool compares the key file with
        // a configured public key when one is set.
        QCOMPARE(tool({QStringLiteral("publish-package"), zip}).code, 0);
        const QString served = folder_ + QStringLiteral("/ZelvorCloudX.zip");
        QCOMPARE(ReadFile(served), zipData);
        // At this point the signature file has a single line, so the whole file is what gets
        // verified.
        QVERIFY(VerifyPackageFile(served, ReadFile(served + QStringLiteral(".sig")), publicKey));

        // A key that does not belong to the wizard's public key is refused.
        QSettings(ini_, QSettings::IniFormat)
            .setValue(QStringLiteral("package/publicKey"), GeneratePackageKeyPair().publicKeyBase64);
        const Run wrong = tool({QStringLiteral("publish-package"), zip});
        QCOMPARE(wrong.code, 1);
        QVERIFY(wrong.err.contains(QStringLiteral("publicKey")));
    }

    // Beside the package the tool publishes its manifest, signed with the package key, entry by entry
    // what Python reads in the zip, with offsets where the zip file holds each local header. A second
    // publish replaces package, manifest and both signatures; the signature files still vouch for the
    // manifest before, which no longer matches the package.
    void publishWritesSignedManifest() {
        // The public key is put in the settings, so this publish also passes the tool's check of
        // the key file against it.
        QCOMPARE(tool({QStringLiteral("keygen")}).code, 0);
        const QString publicKey = PackagePublicKeyOf(ReadFile(key_));
        QSettings(ini_, QSettings::IniFormat).setValue(QStringLiteral("package/publicKey"), publicKey);
        const QString served = folder_ + QStringLiteral("/ZelvorCloudX.zip");
        const QString manifestPath = served + QStringLiteral(".manifest");
        QByteArray previousManifest;
        // The second round publishes a different zip over the first, which exercises the
        // replacement of all four files.
        for (int variant = 0; variant < 2; ++variant) {
            const QString zip = QFileInfo(ini_).path() + QStringLiteral("/client%1.zip").arg(variant);
            const QList<ListedEntry> listed = MakeListedZip(zip, variant);
            // Four entries are listed: the folder entry, the stored file, the deflated file and
            // the one with the non-Latin name.
            QCOMPARE(listed.size(), 4);
            const Run r = tool({QStringLiteral("publish-package"), zip});
            QVERIFY2(r.code == 0, qPrintable(r.err));
            const QByteArray zipData = ReadFile(served);
            // The served package must be the input byte for byte.
            QCOMPARE(zipData, ReadFile(zip));
            // Only the first line of the signature file is the current package's signature.
            QVERIFY(VerifyPackageFile(served, ReadFile(served + QStringLiteral(".sig")).split('\n').first(),
                                      publicKey));

            const QByteArray manifestText = ReadFile(manifestPath);
            const QByteArray signatures = ReadFile(manifestPath + QStringLiteral(".sig"));
            // Each signature line ends with a newline. After the first publish the file holds one
            // line; after the second it holds two, the new signature first and the previous one
            // second.
            QCOMPARE(signatures.count('\n'), variant + 1);
            QString error;
            const std::optional<PackageManifest> manifest =
                VerifyManifest(manifestText, signatures.split('\n').first(), publicKey, &error);
            QVERIFY2(manifest, qPrintable(error));
            // An empty string means the manifest agrees with the served zip.
            QCOMPARE(CheckManifestMatchesZip(*manifest, served), QString());
            QCOMPARE(manifest->zipSize, quint64(zipData.size()));
            QCOMPARE(manifest->zipSha256, QCryptographicHash::hash(zipData, QCryptographicHash::Sha256));
            QCOMPARE(manifest->entries.size(), std::size_t(listed.size()));
            for (qsizetype i = 0; i < listed.size(); ++i) {
                const ListedEntry& want = listed[i];
                const ManifestEntry& got = manifest->entries[std::size_t(i)];
                QCOMPARE(got.name, want.name);
                QCOMPARE(got.headerOffset, want.headerOffset);
                QCOMPARE(got.size, want.size);
                QCOMPARE(got.compressedSize, want.compressedSize);
                QCOMPARE(quint64(got.method), want.method);
                QCOMPARE(quint64(got.crc), want.crc);
                QCOMPARE(got.sha256, want.sha256);
                // The local header at the offset, read from the zip file itself: its name, then the
                // data where the manifest says.
                const QByteArray header = zipData.mid(qsizetype(got.headerOffset), 30);
                QVERIFY(header.startsWith("PK\x03\x04"));
                // Reads a little-endian 16-bit field of the header. Offset 26 holds the name
                // length and offset 28 the extra field length.
                const auto u16 = [&](int at) {
                    return quint64(quint8(header[at]) | quint8(header[at + 1]) << 8);
                };
                QCOMPARE(zipData.mid(qsizetype(got.headerOffset) + 30, qsizetype(u16(26))),
                         got.name.toUtf8());
                // The data starts after the fixed header, the name and the extra field. An entry
                // at offset 0 with a 10-byte name and no extra field, for example, has its data at
                // 40.
                QCOMPARE(got.dataOffset, got.headerOffset + 30 + u16(26) + u16(28));
            }
            if (!previousManifest.isEmpty()) {
                // Vouched for by the second line while a publish runs, but of the package before.
                const std::optional<PackageManifest> before =
                    VerifyManifest(previousManifest, signatures, publicKey);
                QVERIFY(before);
                QVERIFY(!CheckManifestMatchesZip(*before, served).isEmpty());
                // With only the first line, the previous manifest is refused.
                QVERIFY(!VerifyManifest(previousManifest, signatures.split('\n').first(), publicKey));
            }
            previousManifest = manifestText;
            // A finished publish leaves no ".part-" files behind.
            QCOMPARE(QDir(folder_).entryList({QStringLiteral("*.part-*")}, QDir::Files | QDir::Hidden),
                     QStringList());
        }
    }

    // The tool killed while it writes a served file leaves no temporary file of a name nobody knows:
    // it writes "<file>.part-<id>" itself, which is what the folder holds while it writes.
    void killedWhileWritingLeavesOnlyItsPart() {
        // Only the key is made; no public key is set in the settings.
        QCOMPARE(tool({QStringLiteral("keygen")}).code, 0);
        const QString zip = QFileInfo(ini_).path() + QStringLiteral("/large.zip");
        {
            // Large enough that its write and flush last a while: 128 MiB stored.
            QProcess python;
            python.start(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral("-c"),
                          QStringLiteral("import sys, zipfile\n"
                                         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                         "    z.writestr('big.bin', b'z' * (128 << 20))\n"),
                          zip});
            QVERIFY(python.waitForFinished(60000) && python.exitCode() == 0);
        }
        QProcess p;
        p.start(QStringLiteral(ZELVOR_SERVER_TOOL),
                {QStringLiteral("--settings"), ini_, QStringLiteral("--key"), key_,
                 QStringLiteral("--folder"), folder_, QStringLiteral("publish-package"), zip});
        // The loop below needs the process id, which exists only once the process has started.
        QVERIFY(p.waitForStarted());
        // The first file the tool has open in the served folder: it is killed there.
        const QString fds = QStringLiteral("/proc/%1/fd").arg(p.processId());
        QString writing;
        QElapsedTimer waited;
        waited.start();
        // The loop polls until a file in the served folder is seen, the tool exits, or 30 seconds
        // pass. waitForFinished(1) also serves as a 1 ms pause between rounds.
        while (writing.isEmpty() && !p.waitForFinished(1) && waited.elapsed() < 30000) {
            for (const QString& fd :
                 QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
                // readlink does not add a terminating NUL, so only the n bytes it returns are
                // used.
                char target[4096];
                const ssize_t n =
                    ::readlink(QFile::encodeName(fds + u'/' + fd).constData(), target, sizeof target);
                const QString name = n > 0 ? QFile::decodeName(QByteArray(target, int(n))) : QString();
                // The folder path with a trailing slash keeps a sibling folder whose name merely
                // starts with the same path from matching.
                if (name.startsWith(folder_ + u'/'))
                    writing = name.mid(folder_.size() + 1);
            }
        }
        // kill sends SIGKILL, so the tool gets no chance to clean up; the folder shows exactly
        // what a crash at that point would leave.
        p.kill();
        p.waitForFinished();
        QVERIFY2(!writing.isEmpty(), "the tool was not caught writing");
        // A part file is the final name of the package, the manifest or either signature, followed
        // by ".part-" and 32 lowercase hex digits.
        const QRegularExpression part(
            QStringLiteral("^ZelvorCloudX\\.zip(\\.manifest)?(\\.sig)?\\.part-[0-9a-f]{32}$"));
        QVERIFY2(part.match(writing).hasMatch(), qPrintable(writing));
        // Apart from part files, only the two signature files may be present. The package and the
        // manifest must not appear under their final names.
        for (const QString& name : QDir(folder_).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(part.match(name).hasMatch() || name == QStringLiteral("ZelvorCloudX.zip.sig") ||
                         name == QStringLiteral("ZelvorCloudX.zip.manifest.sig"),
                     qPrintable(name));
    }

    void offerIsWrittenWithByteOrderMark() {
        const QString file = QFileInfo(ini_).path() + QStringLiteral("/offer.txt");
        // The input file has no byte order mark.
        QVERIFY(WriteFile(file, QString::fromUtf8("عرض~Offer").toUtf8()));
        QCOMPARE(tool({QStringLiteral("offer"), file}).code, 0);
        // The served offer is the input bytes with the UTF-8 byte order mark in front.
        QCOMPARE(ReadFile(folder_ + QStringLiteral("/Offer.SL")),
                 QByteArray("\xEF\xBB\xBF") + QString::fromUtf8("عرض~Offer").toUtf8());
    }

    // A setup that died inside a replace leaves the table missing (or a damaged table) beside
    // complete copies; repair puts the newest back, keeps a damaged table aside, and removes the
    // leftovers. With --dry-run it only shows the state and changes nothing.
    void repair_data() {
        // For each row, a table state and the copies that lie beside it, the records the restored
        // table must have, and the lowest generation it may carry.
        QTest::addColumn<QString>("table"); // "-" missing, "damaged", else "good"
        QTest::addColumn<QStringList>("copies"); // "<suffix>:<generation>:<records>"
        QTest::addColumn<int>("restoredRecords");
        QTest::addColumn<qint64>("restoredGeneration");
        // The missing table has an old copy of generation 4 with 1 record, a new copy of
        // generation 5 with 2 records, and a cut-off upload. The newest complete copy wins, giving
        // 2 records and generation 5.
        QTest::newRow("missing, newer new copy")
            << "-" << QStringList{".old-a1:4:1", ".new-a1:5:2", ".part-b2:0:0"} << 2 << qint64(5);
        // The only copy is old, generation 7 with 3 records, and it is restored.
        QTest::newRow("missing, only an old copy") << "-" << QStringList{".old-c3:7:3"} << 3 << qint64(7);
        QTest::newRow("damaged, new copy") << "damaged" << QStringList{".new-d4:2:2"} << 2 << qint64(2);
    }

    // Builds the row's folder, checks that a dry run reports it without changing a byte, then
    // repairs it. Afterwards the table must load with the expected records and be judged whole.
    void repair() {
        QFETCH(QString, table);
        QFETCH(QStringList, copies);
        QFETCH(int, restoredRecords);
        QFETCH(qint64, restoredGeneration);
        // Each copy is a real table in server form with the given number of records and
        // generation.
        auto writeTable = [](const QString& file, int records, qint64 generation) {
            SubscriptionTable t;
            for (int i = 0; i < records; ++i)
                t.Append(NewSubscriptionRecord(QStringLiteral("Shop%1").arg(i), QStringLiteral("o%1@shop.sa").arg(i),
                                               QStringLiteral("pw"), QDate(2026, 1, 1)));
            t.EncodeServerForm();
            t.SetGeneration(generation);
            t.SaveToFile(file);
        };
        const QString path = folder_ + QStringLiteral("/DBsT.CDS");
        for (const QString& copy : copies) {
            const QStringList f = copy.split(u':');
            // A part file is given bytes that are no table, so it cannot count as a complete copy.
            if (f[0].startsWith(QStringLiteral(".part-")))
                QVERIFY(WriteFile(path + f[0], "half an upl")); // an upload cut short
            else
                writeTable(path + f[0], f[2].toInt(), f[1].toLongLong());
        }
        // In the "-" rows no table file is written at all.
        if (table == u"damaged")
            QVERIFY(WriteFile(path, "not a table at all"));
        // The signature file is an unrelated served file; it must survive the repair and is
        // excluded from the leftover check below.
        QCOMPARE(tool({QStringLiteral("sign")}).code, 0);
        // Maps every file name, hidden ones included, to its contents, so that any change at all
        // by the dry run shows up.
        auto snapshot = [this] {
            QMap<QString, QByteArray> files;
            for (const QString& name : QDir(folder_).entryList(QDir::Files | QDir::Hidden))
                files.insert(name, ReadFile(folder_ + u'/' + name));
            return files;
        };
        const QMap<QString, QByteArray> before = snapshot();

        const Run shown = tool({QStringLiteral("repair"), QStringLiteral("--dry-run")});
        // A dry run exits with 1 while the table is not whole.
        QCOMPARE(shown.code, 1); // the table is not whole
        // A damaged table is only checked for its name prefix in the report; a missing one must be
        // reported as missing.
        QVERIFY2(shown.out.contains(table == u"-" ? QStringLiteral("DBsT.CDS: missing") : QStringLiteral("DBsT.CDS: ")),
                 qPrintable(shown.out));
        // Every complete copy is reported with its generation; part files are not described as
        // copies.
        for (const QString& copy : copies)
            if (!copy.startsWith(QStringLiteral(".part-")))
                QVERIFY2(shown.out.contains(QStringLiteral("DBsT.CDS") + copy.section(u':', 0, 0) +
                                            QStringLiteral(": complete copy, generation ") + copy.section(u':', 1, 1)),
                         qPrintable(shown.out));
        // And the copy setups read meanwhile, on their own: the newest one.
        for (const QString& copy : copies)
            if (copy.section(u':', 1, 1).toLongLong() == restoredGeneration)
                QVERIFY2(
                    shown.out.contains(QStringLiteral("setups read DBsT.CDS%1 (generation %2) in its place")
                                           .arg(copy.section(u':', 0, 0))
                                           .arg(restoredGeneration)),
                    qPrintable(shown.out));
        QCOMPARE(snapshot(), before);

        // The repair itself must exit with 0 and say that it repaired the table.
        const Run fixed = tool({QStringLiteral("repair")});
        QVERIFY2(fixed.code == 0, qPrintable(fixed.err));
        QVERIFY2(fixed.out.contains(QStringLiteral("repaired")), qPrintable(fixed.out));
        SubscriptionTable back;
        back.LoadFromFile(path);
        QCOMPARE(back.TotalCount(), restoredRecords);
        // The restored generation may be raised by the repair, but never lowered below the copy's.
        QVERIFY(back.Generation() >= restoredGeneration);
        QStringList left = QDir(folder_).entryList(QDir::Files | QDir::Hidden);
        left.removeAll(QStringLiteral("DBsT.CDS"));
        left.removeAll(QStringLiteral("Nux.sig"));
        // For a damaged table, exactly one file must be left: a name starting with
        // DBsT.CDS.damaged- that holds the original bytes. Otherwise the old, new and part files
        // must all be gone.
        if (table == u"damaged") {
            // Kept aside, never deleted.
            QCOMPARE(left.size(), 1);
            QVERIFY2(left.first().startsWith(QStringLiteral("DBsT.CDS.damaged-")), qPrintable(left.first()));
            QCOMPARE(ReadFile(folder_ + u'/' + left.first()), QByteArray("not a table at all"));
        } else {
            QVERIFY2(left.isEmpty(), qPrintable(left.join(u',')));
        }
        // Whole again: a dry run finds it good, and the table is listed.
        QCOMPARE(tool({QStringLiteral("repair"), QStringLiteral("--dry-run")}).code, 0);
        const Run listed = tool({QStringLiteral("list")});
        QCOMPARE(listed.code, 0);
        // list prints the count as "<n> subscriptions".
        QVERIFY2(listed.out.contains(QStringLiteral("%1 subscriptions").arg(restoredRecords)), qPrintable(listed.out));
    }

    // Run as root (sudo) on a folder that another account serves, every command leaves files that
    // account owns and can read; the SFTP server runs as that account.
    void filesBelongToTheServedFolderOwner() {
        // QTemporaryDir creates its directory accessible to its owner only. The added read and
        // execute bits for others let the account reach the served folder inside it.
        QTemporaryDir open;
        QVERIFY(QFile::setPermissions(open.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadOther | QFile::ExeOther));
        folder_ = open.filePath(QStringLiteral("served"));
        QVERIFY(QDir().mkpath(folder_));
        QVERIFY(::chown(QFile::encodeName(folder_).constData(), AccountUid, AccountGid) == 0);
        // 0750 gives the account full access and its group read access, and leaves nobody else
        // any.
        QVERIFY(::chmod(QFile::encodeName(folder_).constData(), 0750) == 0);

        // The account's table with a paused subscription, as a wizard left it.
        SubscriptionTable t;
        t.Append(NewSubscriptionRecord(QStringLiteral("Shop"), QStringLiteral("o@shop.sa"),
                                       QStringLiteral("pw"), QDate(2026, 1, 1)));
        t.EncodeServerForm();
        const QString table = folder_ + QStringLiteral("/DBsT.CDS");
        t.SaveToFile(table);
        QVERIFY(::chown(QFile::encodeName(table).constData(), AccountUid, AccountGid) == 0);

        const QString dir = QFileInfo(ini_).path();
        // The key goes to key_, outside the served folder, so it takes no part in the ownership
        // checks.
        QVERIFY(tool({QStringLiteral("keygen")}).code == 0);
        QSettings(ini_, QSettings::IniFormat)
            .setValue(QStringLiteral("package/publicKey"), PackagePublicKeyOf(ReadFile(key_)));
        QVERIFY(WriteFile(dir + QStringLiteral("/client.zip"), SmallZip()));
        QVERIFY(WriteFile(dir + QStringLiteral("/offer.txt"), "عرض~Offer"));
        // Each of these commands writes into the folder; unpause also replaces the table.
        const QList<QStringList> commands{
            {QStringLiteral("sign")},
            {QStringLiteral("offer"), dir + QStringLiteral("/offer.txt")},
            {QStringLiteral("publish-package"), dir + QStringLiteral("/client.zip")},
            {QStringLiteral("unpause"), QStringLiteral("Shop")}};
        for (const QStringList& command : commands) {
            const Run r = tool(command);
            QVERIFY2(r.code == 0, qPrintable(command.first() + u' ' + r.err));
        }
        // After the four commands, repair finds no leftovers and no missing table.
        QVERIFY(tool({QStringLiteral("repair")}).out.contains(QStringLiteral("nothing to repair")));

        // Besides what the commands wrote, the table unpause replaced stays as its previous
        // generation, as the wizard left it.
        const QStringList names = QDir(folder_).entryList(QDir::Files | QDir::Hidden);
        // Eight files: the daily signature, the offer, the package with its signature, its
        // manifest and the manifest's signature, the table, and the one old copy of the table.
        QCOMPARE(names.size(), 8);
        QCOMPARE(names.filter(QStringLiteral("DBsT.CDS.old-")).size(), 1);
        QStringList paths;
        for (const QString& name : names) {
            paths << folder_ + u'/' + name;
            struct stat st {};
            QVERIFY(::stat(QFile::encodeName(paths.last()).constData(), &st) == 0);
            QVERIFY2(st.st_uid == AccountUid && st.st_gid == AccountGid, qPrintable(name));
            // The old copy is left out of the mode check, since it is the table as it was before
            // unpause replaced it.
            if (!name.startsWith(QStringLiteral("DBsT.CDS.old-")))
                QVERIFY2((st.st_mode & 0777) == 0640, qPrintable(name)); // the folder lets its group read
        }
        // The account reads them all.
        QString output;
        // cat exits non-zero if any one of the files cannot be opened, so 0 proves the account can
        // read them all.
        QCOMPARE(RunAs(AccountUid, AccountGid, QStringList{QStringLiteral("/usr/bin/cat")} + paths, &output),
                 0);
        SubscriptionTable after;
        after.LoadFromFile(table);
        QVERIFY(!after.Records().first().Paused);
    }

    // Run as a user who is neither root nor the folder's owner, a command that writes refuses and
    // names the user to run it as; one that only reads runs.
    void otherUserIsRefused() {
        QTemporaryDir open;
        QVERIFY(QFile::setPermissions(open.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadOther | QFile::ExeOther));
        folder_ = open.filePath(QStringLiteral("served"));
        QVERIFY(QDir().mkpath(folder_));
        // init runs as root, before the folder is given to the account, so the table exists for
        // list to read.
        QCOMPARE(tool({QStringLiteral("init")}).code, 0);
        QVERIFY(::chown(QFile::encodeName(folder_).constData(), AccountUid, AccountGid) == 0);
        // The settings move into the open temporary directory, because work_ is closed to users
        // other than root.
        ini_ = open.filePath(QStringLiteral("settings.ini"));
        QSettings(ini_, QSettings::IniFormat).setValue(QStringLiteral("signature/key"), QStringLiteral("k"));
        QVERIFY(::chmod(QFile::encodeName(folder_).constData(), 0777) == 0); // even where it could write

        const QStringList base{QStringLiteral(ZELVOR_SERVER_TOOL), QStringLiteral("--settings"), ini_,
                               QStringLiteral("--folder"), folder_};
        QString output;
        // The user is 65533, neither root nor the owner. The tool must refuse with code 1 and name
        // the owning account in its message.
        QCOMPARE(RunAs(AccountUid - 1, AccountGid - 1, base + QStringList{QStringLiteral("sign")}, &output),
                 1);
        QVERIFY2(output.contains(QStringLiteral("run the tool as nobody")), qPrintable(output));
        // The refusal comes before anything is written.
        QVERIFY(!QFile::exists(folder_ + QStringLiteral("/Nux.sig")));
        // list only reads, so it runs for that user and reports the empty table made by init.
        QCOMPARE(RunAs(AccountUid - 1, AccountGid - 1, base + QStringList{QStringLiteral("list")}, &output),
                 0);
        QVERIFY2(output.contains(QStringLiteral("0 subscriptions")), qPrintable(output));
    }

    // A table the tool cannot read is not an absent one: init leaves it and says so.
    void initRefusesAnUnreadableTable() {
        QTemporaryDir open;
        QVERIFY(QFile::setPermissions(open.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadOther | QFile::ExeOther));
        folder_ = open.filePath(QStringLiteral("served"));
        QVERIFY(QDir().mkpath(folder_));
        // Here too the settings sit where the account can read them.
        ini_ = open.filePath(QStringLiteral("settings.ini"));
        QSettings(ini_, QSettings::IniFormat).setValue(QStringLiteral("signature/key"), QStringLiteral("k"));
        SubscriptionTable t;
        t.Append(NewSubscriptionRecord(QStringLiteral("Kept"), QStringLiteral("k@k"), QStringLiteral("k"),
                                       QDate(2026, 1, 1)));
        t.EncodeServerForm();
        const QString table = folder_ + QStringLiteral("/DBsT.CDS");
        t.SaveToFile(table);
        const QByteArray before = ReadFile(table);
        // The account owns the folder and the table, which nobody may read for the moment.
        for (const QString& path : {folder_, table})
            QVERIFY(::chown(QFile::encodeName(path).constData(), AccountUid, AccountGid) == 0);
        // Mode 0 keeps the account from reading the table even though it owns it; the test,
        // running as root, can still read it.
        QVERIFY(::chmod(QFile::encodeName(table).constData(), 0) == 0);

        QString output;
        const QStringList base{QStringLiteral(ZELVOR_SERVER_TOOL), QStringLiteral("--settings"), ini_,
                               QStringLiteral("--folder"), folder_};
        // init runs as the owner, so the missing read permission is what stops it; a table it
        // cannot read must not be taken for an absent one.
        QCOMPARE(RunAs(AccountUid, AccountGid, base + QStringList{QStringLiteral("init")}, &output), 1);
        QVERIFY2(output.contains(QStringLiteral("cannot read the subscription table")), qPrintable(output));
        // Neither the table nor the folder may change; no copy or replacement is left beside the
        // table.
        QCOMPARE(ReadFile(table), before);
        QCOMPARE(QDir(folder_).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("DBsT.CDS")});
    }

    // repair judges the table under the lock: while a live setup holds it (its replace may be under
    // way), nothing is moved aside.
    void repairWaitsForTheLockBeforeItJudges() {
        const QString table = folder_ + QStringLiteral("/DBsT.CDS");
        // The table is damaged. Repair judged without the lock would move it aside at once.
        QVERIFY(WriteFile(table, "not a table at all"));
        SubscriptionTable copy;
        // A complete empty copy with generation 3, the one repair restores once it may act.
        copy.SetGeneration(3);
        copy.SaveToFile(table + QStringLiteral(".new-live"));
        // A lock file, and a heartbeat file named after the holder the lock names, stand for a
        // live setup.
        QVERIFY(WriteFile(folder_ + QStringLiteral("/DBsT.CDS.lock"), "live\n"));
        QVERIFY(WriteFile(folder_ + QStringLiteral("/DBsT.CDS.lock.live"), "live\n"));

        // Started directly, without --key, because tool() would block until the tool exits.
        QProcess p;
        p.start(QStringLiteral(ZELVOR_SERVER_TOOL),
                QStringList{QStringLiteral("--settings"), ini_, QStringLiteral("--folder"), folder_,
                            QStringLiteral("repair")});
        QVERIFY(p.waitForStarted());
        // The holder lives on for a while (its heartbeat stays fresh), then releases the lock.
        for (int i = 0; i < 10; ++i) {
            QTest::qWait(300);
            QVERIFY(WriteFile(folder_ + QStringLiteral("/DBsT.CDS.lock.live"), "live\n"));
            QCOMPARE(ReadFile(table), QByteArray("not a table at all"));
        }
        // The tool is still waiting for the lock, not ended with an error.
        QVERIFY(p.state() == QProcess::Running);
        // Removing both files releases the lock; only then may repair judge the table.
        QFile::remove(folder_ + QStringLiteral("/DBsT.CDS.lock"));
        QFile::remove(folder_ + QStringLiteral("/DBsT.CDS.lock.live"));
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(p.exitCode() == 0, qPrintable(out + QString::fromUtf8(p.readAllStandardError())));
        // Once it holds the lock, repair keeps the damaged table aside and restores the copy of
        // generation 3 or later.
        QVERIFY2(out.contains(QStringLiteral("damaged table kept as")), qPrintable(out));
        SubscriptionTable back;
        back.LoadFromFile(table);
        QVERIFY(back.Generation() >= 3);
    }

    // The tool judges a setup's lock by the stale time of the settings named by --settings, which
    // are the wizards': a holder whose last sign of life is older than another stale time (that of
    // a file the environment names, or the default when it names none) is alive and uploading, and
    // its lock stays until it lets go.
    void staleTimeComesFromTheNamedSettings_data() {
        // Each row sets up a second stale time that would judge the holder stale: 2 seconds from
        // another file, or the default when the variable is unset.
        QTest::addColumn<QString>("environment"); // the variable's settings file: "other" or "unset"
        QTest::newRow("variable names another file") << "other";
        QTest::newRow("variable unset") << "unset";
    }

    void staleTimeComesFromTheNamedSettings() {
        QFETCH(QString, environment);
        constexpr int StaleSeconds = 600;
        // 130 seconds is beyond the 2-second and 120-second stale times of the rows, yet well
        // within the 600 seconds that the --settings file sets.
        constexpr int HolderQuietSeconds = 130; // beyond the default 120 s, well within 600 s
        QSettings(ini_, QSettings::IniFormat)
            .setValue(QStringLiteral("server/lockStaleSeconds"), StaleSeconds);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The inherited environment must not name a settings file of its own; only the "other" row
        // puts the variable back.
        env.remove(QStringLiteral("ZELVOR_SETUP_SETTINGS"));
        if (environment == u"other") {
            const QString other = QFileInfo(ini_).path() + QStringLiteral("/other.ini");
            QSettings(other, QSettings::IniFormat).setValue(QStringLiteral("server/lockStaleSeconds"), 2);
            env.insert(QStringLiteral("ZELVOR_SETUP_SETTINGS"), other);
        }

        SubscriptionTable t;
        t.Append(NewSubscriptionRecord(QStringLiteral("Shop"), QStringLiteral("o@shop.sa"),
                                       QStringLiteral("pw"), QDate(2026, 1, 1)));
        t.EncodeServerForm();
        const QString table = folder_ + QStringLiteral("/DBsT.CDS");
        t.SaveToFile(table);
        const QByteArray before = ReadFile(table);
        // A setup holds the lock; its heartbeat is due every quarter of the stale time.
        const QString lock = folder_ + QStringLiteral("/DBsT.CDS.lock");
        const QString heartbeat = folder_ + QStringLiteral("/DBsT.CDS.lock.uploading");
        // Both the lock and its heartbeat are given a modification time 130 seconds in the past.
        for (const QString& path : {lock, heartbeat}) {
            QVERIFY(WriteFile(path, "uploading\n"));
            QFile f(path);
            // setFileTime needs an open file; ReadWrite opens it without truncating what was just
            // written.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-HolderQuietSeconds),
                                  QFileDevice::FileModificationTime));
        }

        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ZELVOR_SERVER_TOOL),
                QStringList{QStringLiteral("--settings"), ini_, QStringLiteral("--folder"), folder_,
                            QStringLiteral("unpause"), QStringLiteral("Shop")});
        QVERIFY(p.waitForStarted());
        // If a check fails early, the guard kills the tool so it does not outlive the test.
        const auto stop = qScopeGuard([&p] {
            p.kill();
            p.waitForFinished(10000);
        });
        // Longer than a waiter takes to break a lock it judges stale (its spread and one retry).
        for (int i = 0; i < 16; ++i) {
            QTest::qWait(250);
            // Should the tool have ended, its stderr explains why.
            QVERIFY2(p.state() == QProcess::Running, qPrintable(QString::fromUtf8(p.readAllStandardError())));
            // The lock must keep the holder's content, and the table must not change while the
            // tool waits.
            QCOMPARE(ReadFile(lock), QByteArray("uploading\n"));
            QCOMPARE(ReadFile(table), before);
        }
        // The holder lets go; the tool goes on.
        QVERIFY(QFile::remove(lock));
        QVERIFY(QFile::remove(heartbeat));
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, qPrintable(QString::fromUtf8(p.readAllStandardError())));
        SubscriptionTable after;
        after.LoadFromFile(table);
        QVERIFY(!after.Records().first().Paused);
    }

    // The folder the tool prepares is what the wizard's routines accept, and what a wizard
    // uploads is what the tool lists and unpauses.
    void preparedFolderServesTheWizard() {
        QVERIFY(QDir(QFileInfo(ini_).path()).mkpath(QStringLiteral("profile/Downloads")));
        // USERPROFILE is pointed into the test's directory, which has a Downloads folder, and the
        // install locations are reloaded before any wizard routine uses them.
        qputenv("USERPROFILE", (QFileInfo(ini_).path() + QStringLiteral("/profile")).toLocal8Bit());
        ReloadInstallLocations();
        // The folder is prepared the way a server operator would: table, daily signature, key,
        // package and offer.
        QCOMPARE(tool({QStringLiteral("init")}).code, 0);
        QCOMPARE(tool({QStringLiteral("sign")}).code, 0);
        const Run gen = tool({QStringLiteral("keygen")});
        QCOMPARE(gen.code, 0);
        QSettings(ini_, QSettings::IniFormat)
            .setValue(QStringLiteral("package/publicKey"), PackagePublicKeyOf(ReadFile(key_)));
        const QString zip = QFileInfo(ini_).path() + QStringLiteral("/client.zip");
        QVERIFY(WriteFile(zip, SmallZip()));
        QCOMPARE(tool({QStringLiteral("publish-package"), zip}).code, 0);
        const QString offer = QFileInfo(ini_).path() + QStringLiteral("/offer.txt");
        QVERIFY(WriteFile(offer, QString::fromUtf8("عرض~Offer").toUtf8()));
        QCOMPARE(tool({QStringLiteral("offer"), offer}).code, 0);

        SftpTestServer server;
        QString error;
        // The test SFTP server serves folder_, and WriteSettings puts its connection details into
        // ini_.
        QVERIFY2(server.Start({folder_}, &error), qPrintable(error));
        QVERIFY(server.WriteSettings(ini_));
        ServerSession().Connect();
        // The abort flag is cleared and the language is set to 1 before the wizard routines run.
        AbortFlag = false;
        CurrentLanguage = 1;

        SubscriptionTable t;
        QString offerText;
        // With language 1, the wizard reads only the offer text before the tilde.
        const auto fetched = FetchServerTable(t, offerText);
        QVERIFY2(fetched.ok, qPrintable(fetched.message));
        QCOMPARE(offerText, QString::fromUtf8("عرض"));
        // The table made by init has no records.
        QCOMPARE(t.TotalCount(), 0);
        t.Append(NewSubscriptionRecord(QStringLiteral("Shop7"), QStringLiteral("owner@shop.sa"),
                                       QStringLiteral("Secret7"), QDate::currentDate()));
        // The wizard uploads the table with the new record under that name.
        QVERIFY(UploadSubscriptionTable(t, QStringLiteral("Shop7")).ok);
        // The download must accept the published package; the local copy is removed afterwards.
        QVERIFY(DownloadClientPackage(nullptr).ok);
        QFile::remove(LocalPackagePath());
        ServerSession().Disconnect();
        server.Stop();

        // The server is stopped, so the tool reads the folder directly.
        const Run list = tool({QStringLiteral("list")});
        QCOMPARE(list.code, 0);
        // A line starts with "*" for a paused record, followed by the name and the email,
        // separated by tabs; the password is never printed.
        QVERIFY2(list.out.contains(QStringLiteral("*\tShop7\towner@shop.sa")), qPrintable(list.out));
        QVERIFY(!list.out.contains(QStringLiteral("Secret7")));
        // The name is given in a different case, and unpause still finds the record.
        const Run unpause = tool({QStringLiteral("unpause"), QStringLiteral("SHOP7")});
        QCOMPARE(unpause.code, 0);
        SubscriptionTable after;
        after.LoadFromFile(folder_ + QStringLiteral("/DBsT.CDS"));
        // The record fields are compared in plain form, so the table is decoded from its server
        // form first.
        after.DecodeServerForm();
        QCOMPARE(after.TotalCount(), 1);
        const SubscriptionRecord r = after.Records().first();
        QCOMPARE(r.DB, QStringLiteral("Shop7"));
        // The password the wizard set survives the tool's rewrite of the table.
        QCOMPARE(r.ControlPwd, QStringLiteral("Secret7"));
        QVERIFY(!r.Paused);
        // Once unpaused, the record's line starts with a space instead of "*".
        QVERIFY(tool({QStringLiteral("list")}).out.contains(QStringLiteral(" \tShop7")));
    }
};

// QTEST_MAIN builds the test object and runs its slots. The .moc include supplies the code for
// Q_OBJECT, since the class is declared in this source file.
QTEST_MAIN(TestZelvorServer)
#include "tst_zelvorserver.moc"
