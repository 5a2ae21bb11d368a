#include "ArchiveMaker.h"
#include "TreeBelow.h"

#include "AbortFlag.h"
#include "Unzip.h"
#include "UnzipProgress.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Recorder {
    std::vector<UnzipReport> reports;
    UnzipProgressFn fn() {
        return [this](const UnzipReport& r) { reports.push_back(r); };
    }
};

// Every report is taken, so the bar's path can be followed step by step.
const UnzipOptions everyStep{std::chrono::milliseconds(0), 64 * 1024};

void checkBar(const std::vector<UnzipReport>& reports, quint64 total) {
    QVERIFY(!reports.empty());
    int lastPercent = 0;
    quint64 lastWritten = 0;
    for (const UnzipReport& r : reports) {
        QCOMPARE(r.total, total);
        QVERIFY2(r.Percent() >= lastPercent, qPrintable(r.fileName));
        QVERIFY(r.written >= lastWritten);
        QVERIFY(r.written <= total);
        QVERIFY(r.position <= r.written);
        lastPercent = r.Percent();
        lastWritten = r.written;
    }
    QCOMPARE(reports.back().written, total);
    QCOMPARE(reports.back().Percent(), 100);
}

} // namespace

class TestUnzip : public QObject {
    Q_OBJECT

private slots:
    void init() {
        AbortFlag = false;
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        target = work->filePath(QStringLiteral("Program Files/Morvane/ZelvorCloud"));
    }
    void cleanup() { AbortFlag = false; }

private:
    std::unique_ptr<QTemporaryDir> work;
    QString target;

private slots:

    // Temporary files a killed extraction left in the folder (and below it) are removed by the next
    // extraction into it; other hidden files stay.
    void leftoversOfAKilledExtractionRemoved() {
        QVERIFY(WriteFile(target + QStringLiteral("/.zelvor-part-4242-0"), "half an entry"));
        QVERIFY(WriteFile(target + QStringLiteral("/Help/.zelvor-part-4242-1"), "half an entry"));
        QVERIFY(WriteFile(target + QStringLiteral("/.keep"), "not ours"));
        const QString source = work->filePath(QStringLiteral("source"));
        QVERIFY(WriteFile(source + QStringLiteral("/BKOFF_A.EXE"), "program"));
        const QString zip = work->filePath(QStringLiteral("p.zip"));
        QVERIFY(ZipFolder(source, zip));
        QCOMPARE(ExtractPackage(zip, target, {}), QString());
        QCOMPARE(TreeBelow(target), (QStringList{".keep", "BKOFF_A.EXE", "Help/"}));
    }

    void nestedFoldersFromZipCommand() {
        const QString source = work->filePath(QStringLiteral("source"));
        const QByteArray big(300000, 'z');
        QVERIFY(WriteFile(source + QStringLiteral("/BKOFF_E.EXE"), big));
        QVERIFY(WriteFile(source + QStringLiteral("/USERINFO.CFG"), "cfg"));
        QVERIFY(WriteFile(source + QStringLiteral("/Reports/Arabic/تقرير.rpt"), "report"));
        QVERIFY(WriteFile(source + QStringLiteral("/Reports/Arabic/Deeper/x.bin"), QByteArray(70000, '\1')));
        QVERIFY(QDir().mkpath(source + QStringLiteral("/Empty")));
        const QString zip = work->filePath(QStringLiteral("package.zip"));
        QVERIFY(ZipFolder(source, zip));
        // An older install's file is replaced.
        QVERIFY(WriteFile(target + QStringLiteral("/BKOFF_E.EXE"), "old version"));

        Recorder recorder;
        QCOMPARE(ExtractPackage(zip, target, recorder.fn(), everyStep), QString());

        QCOMPARE(UnzipTotal, quint64(big.size() + 3 + 6 + 70000));
        QCOMPARE(TreeBelow(target), TreeBelow(source));
        QCOMPARE(readAll(target + QStringLiteral("/BKOFF_E.EXE")), big);
        QCOMPARE(readAll(target + QStringLiteral("/Reports/Arabic/تقرير.rpt")), QByteArray("report"));
        QCOMPARE(readAll(target + QStringLiteral("/Reports/Arabic/Deeper/x.bin")), QByteArray(70000, '\1'));
        checkBar(recorder.reports, UnzipTotal);
        // Several entries: the bar passes through intermediate values instead of jumping.
        QVERIFY(recorder.reports.size() > 3);
    }

    void zip64FromPython() {
        const QString zip = work->filePath(QStringLiteral("zip64.zip"));
        QVERIFY(MakeArchive(QStringLiteral("zip64"), zip));
        Recorder recorder;
        QCOMPARE(ExtractPackage(zip, target, recorder.fn(), everyStep), QString());
        QCOMPARE(UnzipTotal, quint64(1000 + 70000 + 10000));
        QCOMPARE(TreeBelow(target),
                 QStringList({"bin/", "bin/BKOFF_E.EXE", "bin/lib/", "bin/lib/deep/", "bin/lib/deep/core.dll",
                              "data/", "data/empty.txt", "top.txt"}));
        QCOMPARE(QFileInfo(target + QStringLiteral("/bin/BKOFF_E.EXE")).size(), 70000);
        QCOMPARE(readAll(target + QStringLiteral("/top.txt")), QByteArray("top level\n").repeated(100));
        checkBar(recorder.reports, UnzipTotal);
    }

    void sizeClaimedInZip64HeaderCountsInFull() {
        const QString zip = work->filePath(QStringLiteral("huge.zip"));
        QVERIFY(MakeArchive(QStringLiteral("huge"), zip));
        Recorder recorder;
        const QString error = ExtractPackage(zip, target, recorder.fn(), everyStep);
        QCOMPARE(UnzipTotal, quint64(1) << 60);
        QVERIFY2(error.contains(QStringLiteral("disk space")), qPrintable(error));
        QVERIFY(recorder.reports.empty());
        QCOMPARE(TreeBelow(target), QStringList());
    }

    void emptyEntriesOnlyEndAt100() {
        const QString zip = work->filePath(QStringLiteral("empty.zip"));
        QVERIFY(MakeArchive(QStringLiteral("empty"), zip));
        Recorder recorder;
        QCOMPARE(ExtractPackage(zip, target, recorder.fn(), everyStep), QString());
        QCOMPARE(UnzipTotal, quint64(0));
        QCOMPARE(TreeBelow(target), QStringList({"a/", "a/none.txt", "b/", "b/c/", "b/c/nothing.dat"}));
        checkBar(recorder.reports, 0);
    }

    void spacedReportsStillEndAt100() {
        // With the default spacing a small package may give a single report; it must be the last one.
        const QString zip = work->filePath(QStringLiteral("zip64.zip"));
        QVERIFY(MakeArchive(QStringLiteral("zip64"), zip));
        Recorder recorder;
        QCOMPARE(ExtractPackage(zip, target, recorder.fn()), QString());
        checkBar(recorder.reports, UnzipTotal);
    }

    void cancelInsideAnEntry() {
        const QString zip = work->filePath(QStringLiteral("cancel.zip"));
        QVERIFY(MakeArchive(QStringLiteral("cancel"), zip));
        Recorder recorder;
        int reportsAfterCancel = 0;
        const UnzipProgressFn cancelHalfway = [&](const UnzipReport& r) {
            if (AbortFlag)
                ++reportsAfterCancel;
            recorder.reports.push_back(r);
            if (r.fileName == QLatin1String("big.bin") && r.position >= (2 << 20) && r.position < (4 << 20))
                AbortFlag = true; // what the Cancel button does during the pump
        };
        QVERIFY_THROWS_EXCEPTION(SilentAbort, ExtractPackage(zip, target, cancelHalfway, everyStep));
        QCOMPARE(reportsAfterCancel, 0);
        QVERIFY(recorder.reports.back().position < (4 << 20));
        // The entry completed before stays; the interrupted one leaves nothing, not even a part file.
        QCOMPARE(TreeBelow(target), QStringList({"small.txt"}));
        QCOMPARE(readAll(target + QStringLiteral("/small.txt")), QByteArray("complete before the cancel\n"));
    }

    void pumpLetsCancelRun() {
        // The page's handler pumps messages: a Cancel press queued meanwhile is handled in the pump
        // and stops the extraction at that same report.
        const QString zip = work->filePath(QStringLiteral("cancel.zip"));
        QVERIFY(MakeArchive(QStringLiteral("cancel"), zip));
        QList<int> shown;
        QTimer::singleShot(0, [] { AbortFlag = true; });
        QVERIFY_THROWS_EXCEPTION(
            SilentAbort, ExtractPackage(zip, target, UnzipProgress([&](int p) { shown << p; }), everyStep));
        QVERIFY(shown.isEmpty());
        QVERIFY(!QFile::exists(target + QStringLiteral("/after.txt")));
        QVERIFY(!QFile::exists(target + QStringLiteral("/big.bin")));
    }

    void pumpShowsPercent() {
        const QString zip = work->filePath(QStringLiteral("zip64.zip"));
        QVERIFY(MakeArchive(QStringLiteral("zip64"), zip));
        QList<int> shown;
        QCOMPARE(ExtractPackage(zip, target, UnzipProgress([&](int p) { shown << p; }), everyStep),
                 QString());
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown.last(), 100);
        QVERIFY(std::is_sorted(shown.begin(), shown.end()));
    }

    void hostileEntryRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("climbing") << QStringLiteral("../x");
        QTest::newRow("absolute") << QStringLiteral("/abs");
        QTest::newRow("drive letter") << QStringLiteral("C:\\x");
        QTest::newRow("backslash climbing") << QStringLiteral("a\\..\\..\\x");
        QTest::newRow("symbolic link") << QStringLiteral("symlink");
    }

    void hostileEntryRefused() {
        QFETCH(QString, name);
        const QString zip = work->filePath(QStringLiteral("hostile.zip"));
        QVERIFY(MakeArchive(QStringLiteral("hostile"), zip, {name}));
        const QStringList before = TreeBelow(work->path());
        Recorder recorder;
        const QString error = ExtractPackage(zip, target, recorder.fn(), everyStep);
        const QString shownName = name == QLatin1String("symlink") ? QStringLiteral("link") : name;
        QVERIFY2(error.contains(QLatin1Char('"') + shownName + QLatin1Char('"')), qPrintable(error));
        QVERIFY(recorder.reports.empty());
        // Not even the harmless entry before it was written, nor anything outside.
        QCOMPARE(TreeBelow(target), QStringList());
        QCOMPARE(TreeBelow(work->path()), before);
        QVERIFY(!QFile::exists(QStringLiteral("/abs")));
    }

    void existingLinkNotFollowed_data() {
        QTest::addColumn<QString>("link"); // made below the target, pointing outside
        QTest::addColumn<bool>("refused");
        QTest::newRow("folder on the way") << QStringLiteral("bin") << true;
        QTest::newRow("file itself") << QStringLiteral("bin/BKOFF_E.EXE") << false;
    }

    void existingLinkNotFollowed() {
        QFETCH(QString, link);
        QFETCH(bool, refused);
        const QString outside = work->filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QDir().mkpath(QFileInfo(target + QLatin1Char('/') + link).absolutePath()));
        const QString pointee =
            outside + (link == QLatin1String("bin") ? QString() : QStringLiteral("/victim"));
        QVERIFY(QFile::link(pointee, target + QLatin1Char('/') + link));
        const QString zip = work->filePath(QStringLiteral("zip64.zip"));
        QVERIFY(MakeArchive(QStringLiteral("zip64"), zip));

        const QString error = ExtractPackage(zip, target, {}, everyStep);
        QCOMPARE(TreeBelow(outside), QStringList());
        if (refused) {
            QVERIFY2(error.contains(target + QStringLiteral("/bin")), qPrintable(error));
        } else {
            QCOMPARE(error, QString());
            const QFileInfo written(target + QLatin1Char('/') + link);
            QVERIFY(!written.isSymLink());
            QCOMPARE(written.size(), 70000);
        }
    }

    void brokenArchive_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected"); // part of the message
        QTest::addColumn<QStringList>("left"); // what may exist afterwards
        QTest::newRow("checksum") << QStringLiteral("crc") << QStringLiteral("\"victim.bin\": CRC")
                                  << QStringList{"first.txt"};
        QTest::newRow("method") << QStringLiteral("method")
                                << QStringLiteral("unsupported compression method 97") << QStringList{};
        QTest::newRow("truncated") << QStringLiteral("truncated")
                                   << QStringLiteral("Cannot open the program package") << QStringList{};
        QTest::newRow("corrupt data")
            << QStringLiteral("corrupt") << QStringLiteral("\"big.bin\"") << QStringList{"small.txt"};
        QTest::newRow("not a zip") << QStringLiteral("text") << QStringLiteral("Not a zip archive")
                                   << QStringList{};
        QTest::newRow("missing") << QStringLiteral("missing") << QStringLiteral("No such file")
                                 << QStringList{};
    }

    void brokenArchive() {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QFETCH(QStringList, left);
        const QString zip = work->filePath(QStringLiteral("broken.zip"));
        if (kind == QLatin1String("crc") || kind == QLatin1String("method")) {
            QVERIFY(MakeArchive(kind, zip));
        } else if (kind == QLatin1String("truncated") || kind == QLatin1String("corrupt")) {
            QVERIFY(MakeArchive(QStringLiteral("cancel"), zip));
            QByteArray bytes = readAll(zip);
            if (kind == QLatin1String("truncated")) {
                bytes.truncate(bytes.size() / 2);
            } else {
                // Zeros over the middle of big.bin's compressed data.
                const qsizetype directory = bytes.indexOf("PK\x01\x02");
                QVERIFY(directory > 2000000);
                bytes.replace(directory - 2000000, 100000, QByteArray(100000, '\0'));
            }
            QVERIFY(WriteFile(zip, bytes));
        } else if (kind == QLatin1String("text")) {
            QVERIFY(WriteFile(zip, QByteArray("this is not an archive\n").repeated(50)));
        }
        const QString error = ExtractPackage(zip, target, {}, everyStep);
        QVERIFY2(error.contains(expected), qPrintable(error));
        QCOMPARE(TreeBelow(target), left);
    }
};

QTEST_GUILESS_MAIN(TestUnzip)
#include "tst_unzip.moc"
