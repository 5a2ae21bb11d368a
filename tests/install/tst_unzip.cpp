/*
 * Runs ExtractPackage against archives built on the spot (a folder zipped by ZipFolder, the output
 * of outside tools run through RunShell, or kinds crafted by MakeArchive) and checks three
 * results: the returned message, the tree left under the target as listed by TreeBelow, and the
 * progress reports passed to a callback. An empty returned string means success. Any other string
 * is a one-sentence error. A cancel instead surfaces as a SilentAbort exception. init gives every
 * test a fresh temporary folder and clears the shared AbortFlag, and cleanup clears it again, so a
 * cancel in one test cannot reach the next. UnzipTotal is read after an extraction as the byte
 * count the bar is measured against.
 */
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

#include <zip.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif
#ifdef Q_OS_WIN
#include <thread>
#include <windows.h>
#endif

namespace {

// If the file cannot be opened, an empty array is returned, so a missing file and an empty one
// compare alike here.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps every report in arrival order. The lambda from fn captures this, so the Recorder must
// outlive the extraction it is handed to; each test declares it as a local before the call.
struct Recorder {
    std::vector<UnzipReport> reports;
    UnzipProgressFn fn() {
        return [this](const UnzipReport& r) { reports.push_back(r); };
    }
};

// Every report is taken, so the bar's path can be followed step by step.
const UnzipOptions everyStep{std::chrono::milliseconds(0), 64 * 1024};

// Walks the reports in order and requires that each one carries the same total, that percent and
// written bytes never go back, that written stays within the total, and that position never
// exceeds written. For an all-empty package the total is 0, so every written must be 0 and the
// last report must still say 100 percent.
void checkBar(const std::vector<UnzipReport>& reports, quint64 total) {
    QVERIFY(!reports.empty());
    int lastPercent = 0;
    quint64 lastWritten = 0;
    for (const UnzipReport& r : reports) {
        QCOMPARE(r.total, total);
        // The entry's name is the failure message, so a bar that goes back points at the entry
        // where it happened.
        QVERIFY2(r.Percent() >= lastPercent, qPrintable(r.fileName));
        QVERIFY(r.written >= lastWritten);
        QVERIFY(r.written <= total);
        QVERIFY(r.position <= r.written);
        lastPercent = r.Percent();
        lastWritten = r.written;
    }
    // A bar that rose at every step still fails here if its last report falls short of the total
    // or of 100.
    QCOMPARE(reports.back().written, total);
    QCOMPARE(reports.back().Percent(), 100);
}

// Every message of the extraction is a sentence ending in exactly one full stop.
void checkOneFullStop(const QString& error) {
    // "Done." passes, while both "Done.." and "Done" fail.
    QVERIFY2(error.endsWith(QLatin1Char('.')) && !error.endsWith(QStringLiteral("..")), qPrintable(error));
}

#ifdef Q_OS_UNIX
// Files written from now on may not grow past `bytes` (a full disk without filling one); the
// process is not killed for it, the write fails with EFBIG.
class FileSizeLimit {
public:
    // Saves the current limit and SIGXFSZ handler, then ignores SIGXFSZ before lowering the limit,
    // so the first write past the limit fails instead of ending the process. Only the soft limit
    // rlim_cur is lowered, and the hard limit is left as it was, so the destructor is allowed to
    // raise it back.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // The limit is restored before the handler, so by the time SIGXFSZ is handled normally again,
    // no lowered limit can raise it.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    // Filled by getrlimit and put back unchanged by the destructor.
    rlimit saved_{};
    // The SIGXFSZ disposition that was in force before the constructor ignored it.
    void (*previous_)(int) = nullptr;
};
#endif

} // namespace

// QTest runs each private slot as a test, calling init before it and cleanup after it. A slot
// ending in _data supplies the rows for the slot of the same name, which reads its columns with
// QFETCH.
class TestUnzip : public QObject {
    Q_OBJECT

private slots:
    // The target is a nested path that does not exist yet in the fresh folder, so extraction (or
    // the test's own WriteFile) has to create its folders.
    void init() {
        AbortFlag = false;
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        target = work->filePath(QStringLiteral("Program Files/Morvane/ZelvorCloud"));
    }
    // Cleanup runs after failed tests too; the cancel tests leave AbortFlag set.
    void cleanup() { AbortFlag = false; }

private:
    // Held by unique_ptr so each init replaces the previous folder; destroying the old
    // QTemporaryDir removes it and everything a test left in it.
    std::unique_ptr<QTemporaryDir> work;
    QString target;

private slots:

    // Temporary files a killed extraction left in the folder (and below it) are removed by the next
    // extraction into it; other hidden files stay.
    void leftoversOfAKilledExtractionRemoved() {
        // Two part files with the temporary-file pattern, one at the top and one a folder down,
        // stand for a killed run. The hidden file ".keep" does not match the pattern and must
        // survive. The expected tree keeps "Help/": only its part file goes.
        QVERIFY(WriteFile(target + QStringLiteral("/.zelvor-part-4242-0"), "half an entry"));
        QVERIFY(WriteFile(target + QStringLiteral("/Help/.zelvor-part-4242-1"), "half an entry"));
        QVERIFY(WriteFile(target + QStringLiteral("/.keep"), "not ours"));
        const QString source = work->filePath(QStringLiteral("source"));
        QVERIFY(WriteFile(source + QStringLiteral("/BKOFF_A.EXE"), "program"));
        const QString zip = work->filePath(QStringLiteral("p.zip"));
        QVERIFY(ZipFolder(source, zip));
        // An empty callback means no reports are asked for.
        QCOMPARE(ExtractPackage(zip, target, {}), QString());
        QCOMPARE(TreeBelow(target), (QStringList{".keep", "BKOFF_A.EXE", "Help/"}));
    }

    void nestedFoldersFromZipCommand() {
        const QString source = work->filePath(QStringLiteral("source"));
        const QByteArray big(300000, 'z');
        QVERIFY(WriteFile(source + QStringLiteral("/BKOFF_E.EXE"), big));
        QVERIFY(WriteFile(source + QStringLiteral("/USERINFO.CFG"), "cfg"));
        // A non-ASCII name checks that entry names keep their characters on the way to disk.
        QVERIFY(WriteFile(source + QStringLiteral("/Reports/Arabic/تقرير.rpt"), "report"));
        QVERIFY(WriteFile(source + QStringLiteral("/Reports/Arabic/Deeper/x.bin"), QByteArray(70000, '\1')));
        // An empty folder exists only as a folder entry, so the tree comparison below requires
        // folder entries to be created.
        QVERIFY(QDir().mkpath(source + QStringLiteral("/Empty")));
        const QString zip = work->filePath(QStringLiteral("package.zip"));
        QVERIFY(ZipFolder(source, zip));
        // An older install's file is replaced.
        QVERIFY(WriteFile(target + QStringLiteral("/BKOFF_E.EXE"), "old version"));

        Recorder recorder;
        QCOMPARE(ExtractPackage(zip, target, recorder.fn(), everyStep), QString());

        // The total is the sum of the entries' uncompressed sizes: 300000 + 3 ("cfg") + 6
        // ("report") + 70000 = 370009. Folder entries add nothing.
        QCOMPARE(UnzipTotal, quint64(big.size() + 3 + 6 + 70000));
        QCOMPARE(TreeBelow(target), TreeBelow(source));
        // The "old version" file written before the extraction must now hold the new 300000 bytes.
        QCOMPARE(readAll(target + QStringLiteral("/BKOFF_E.EXE")), big);
        QCOMPARE(readAll(target + QStringLiteral("/Reports/Arabic/تقرير.rpt")), QByteArray("report"));
        QCOMPARE(readAll(target + QStringLiteral("/Reports/Arabic/Deeper/x.bin")), QByteArray(70000, '\1'));
        checkBar(recorder.reports, UnzipTotal);
        // Several entries: the bar passes through intermediate values instead of jumping.
        QVERIFY(recorder.reports.size() > 3);
    }

    // Each command archives the same kind of folder with a different layout; the resulting package
    // must extract to the same tree.
    void otherToolsArchives_data() {
        QTest::addColumn<QString>("command"); // run in the source folder, writes ../package.zip
        QTest::newRow("bsdtar") << QStringLiteral("bsdtar -a -cf ../package.zip .");
        QTest::newRow("bsdtar stored, zip64") << QStringLiteral(
            "bsdtar --format zip --options zip:compression=store,zip:zip64 -cf ../package.zip .");
        // zip cannot seek back in a pipe, so it writes each entry's sizes and checksum in a data
        // descriptor after the data.
        QTest::newRow("Info-ZIP zip into a pipe") << QStringLiteral("zip -q -r - . | cat > ../package.zip");
        // Read by libzip, not by our reader of stored and deflated data.
        QTest::newRow("Info-ZIP zip, bzip2") << QStringLiteral("zip -q -r -Z bzip2 ../package.zip .");
    }

    void otherToolsArchives() {
        // Data descriptors, zip64 extra fields and folder entries pass the checks, nothing is refused.
        QFETCH(QString, command);
        // The second argument 0 asks whether libzip can decompress bzip2, not compress it.
        if (command.contains(QStringLiteral("bzip2")) && !zip_compression_method_supported(ZIP_CM_BZIP2, 0))
            QSKIP("this build's libzip reads no bzip2");
        const QString source = work->filePath(QStringLiteral("source"));
        QVERIFY(WriteFile(source + QStringLiteral("/BKOFF_E.EXE"), QByteArray(200000, 'x')));
        QVERIFY(WriteFile(source + QStringLiteral("/Reports/Deeper/report.rpt"), "report"));
        // An empty file gives a zero-length entry, which must still be created.
        QVERIFY(WriteFile(source + QStringLiteral("/USERINFO.CFG"), ""));
        QVERIFY(QDir().mkpath(source + QStringLiteral("/Empty")));
        QVERIFY(RunShell(source, command, work->filePath(QStringLiteral("package.zip"))));
        QCOMPARE(ExtractPackage(work->filePath(QStringLiteral("package.zip")), target, {}, everyStep),
                 QString());
        QCOMPARE(TreeBelow(target), TreeBelow(source));
        QCOMPARE(readAll(target + QStringLiteral("/BKOFF_E.EXE")), QByteArray(200000, 'x'));
    }

    void zip64FromPython() {
        const QString zip = work->filePath(QStringLiteral("zip64.zip"));
        // Judging by the expected tree and total, the "zip64" kind holds top.txt (10 bytes × 100 =
        // 1000), bin/BKOFF_E.EXE (70000), core.dll (the remaining 10000) and an empty
        // data/empty.txt, for 81000 bytes in all.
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

    void entriesListedOutOfTheirOrder() {
        // The directory lists the entries in the reverse order of their data, so each is read back
        // from where the one before it began; their checksums show that every byte came from its place.
        const QString zip = work->filePath(QStringLiteral("reordered.zip"));
        QVERIFY(MakeArchive(QStringLiteral("reordered"), zip));
        QCOMPARE(ExtractPackage(zip, target, {}, everyStep), QString());
        QCOMPARE(TreeBelow(target),
                 (QStringList{"deflated.bin", "first.txt", "last.txt", "stored.bin", "text.txt"}));
        // 1536 << 10 = 1572864 bytes (1.5 MiB) stored, and 2560 << 10 = 2621440 bytes (2.5 MiB)
        // deflated.
        QCOMPARE(QFileInfo(target + QStringLiteral("/stored.bin")).size(), 1536 << 10);
        QCOMPARE(QFileInfo(target + QStringLiteral("/deflated.bin")).size(), 2560 << 10);
        // "some text\n" is 10 bytes, so 300000 repeats give 3000000 bytes that must come back in
        // order.
        QCOMPARE(readAll(target + QStringLiteral("/text.txt")), QByteArray("some text\n").repeated(300000));
        QCOMPARE(readAll(target + QStringLiteral("/last.txt")), QByteArray("last in the file\n"));
    }

    // The "huge" kind claims 1 << 60 bytes in a Zip64 header. UnzipTotal already holds that figure
    // although the extraction fails, so the total is taken from the headers before anything is
    // written. The refusal comes with no report and an empty target, which means the disk-space
    // check runs ahead of the first write.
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

    // Every entry is empty, so the total is 0; checkBar still requires the final report to read
    // 100 percent rather than leave the bar at 0.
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
        // Without options the default spacing applies, so fewer reports arrive than with
        // everyStep.
        QCOMPARE(ExtractPackage(zip, target, recorder.fn()), QString());
        checkBar(recorder.reports, UnzipTotal);
    }

    void cancelInsideAnEntry() {
        const QString zip = work->filePath(QStringLiteral("cancel.zip"));
        QVERIFY(MakeArchive(QStringLiteral("cancel"), zip));
        Recorder recorder;
        int reportsAfterCancel = 0;
        // Every report is recorded. AbortFlag is set once big.bin's position falls between 2 MiB
        // (2097152) and 4 MiB (4194304). A window is used instead of an exact byte because reports
        // arrive in steps. Any report that arrives after the flag is set is counted.
        const UnzipProgressFn cancelHalfway = [&](const UnzipReport& r) {
            if (AbortFlag)
                ++reportsAfterCancel;
            recorder.reports.push_back(r);
            if (r.fileName == QLatin1String("big.bin") && r.position >= (2 << 20) && r.position < (4 << 20))
                AbortFlag = true; // what the Cancel button does during the pump
        };
        // A cancel is not an error message: ExtractPackage throws SilentAbort.
        QVERIFY_THROWS_EXCEPTION(SilentAbort, ExtractPackage(zip, target, cancelHalfway, everyStep));
        // Zero means the extraction stopped at the report where the flag was set and made no
        // further call.
        QCOMPARE(reportsAfterCancel, 0);
        // The last report lies inside the window, so nothing more of big.bin was read after the
        // cancel.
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
        // The queued lambda runs only when events are processed. The test expects this to happen
        // inside UnzipProgress's handling of the first report, before any percent is shown.
        QTimer::singleShot(0, [] { AbortFlag = true; });
        QVERIFY_THROWS_EXCEPTION(
            SilentAbort, ExtractPackage(zip, target, UnzipProgress([&](int p) { shown << p; }), everyStep));
        // No percent reaches the display, and neither big.bin nor an entry after it is left on
        // disk.
        QVERIFY(shown.isEmpty());
        QVERIFY(!QFile::exists(target + QStringLiteral("/after.txt")));
        QVERIFY(!QFile::exists(target + QStringLiteral("/big.bin")));
    }

    // UnzipProgress turns reports into whole percents for an int callback. The values shown must
    // never go down and must end at 100.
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

    // Each name is put into the "hostile" kind beside a harmless "ok.txt", and every one must be
    // refused before anything is written.
    void hostileEntryRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("climbing") << QStringLiteral("../x");
        QTest::newRow("absolute") << QStringLiteral("/abs");
        QTest::newRow("drive letter") << QStringLiteral("C:\\x");
        QTest::newRow("backslash climbing") << QStringLiteral("a\\..\\..\\x");
        // "symlink" is not used as a literal name. It asks MakeArchive for a link entry, which the
        // message then names as "link".
        QTest::newRow("symbolic link") << QStringLiteral("symlink");
        // Harmless on Linux, harmful on Windows: refused on every platform.
        QTest::newRow("drive relative") << QStringLiteral("C:x");
        QTest::newRow("UNC") << QStringLiteral("\\\\server\\share\\x");
        QTest::newRow("long path prefix") << QStringLiteral("\\\\?\\C:\\x");
        QTest::newRow("data stream") << QStringLiteral("readme.txt:hidden");
        QTest::newRow("data stream of a folder") << QStringLiteral("bin:s/x.dll");
        // Device names are refused whatever their case and whatever follows the first dot, and
        // also when they appear as a folder part.
        QTest::newRow("device") << QStringLiteral("CON");
        QTest::newRow("device lower case") << QStringLiteral("prn");
        QTest::newRow("device with extension") << QStringLiteral("nul.txt");
        QTest::newRow("device two extensions") << QStringLiteral("Aux.tar.gz");
        QTest::newRow("device space before extension") << QStringLiteral("aux .txt");
        QTest::newRow("COM1") << QStringLiteral("com1");
        QTest::newRow("COM9 in a folder") << QStringLiteral("bin/COM9.log");
        QTest::newRow("LPT1 as a folder") << QStringLiteral("Lpt1/x.txt");
        QTest::newRow("LPT9") << QStringLiteral("LPT9.dat");
        // Windows counts the Latin-1 superscript digits as device numbers too.
        QTest::newRow("COM superscript 1") << QStringLiteral("COM\u00B9");
        QTest::newRow("COM superscript 2 in a folder") << QStringLiteral("bin/com\u00B2.log");
        QTest::newRow("COM superscript 3") << QStringLiteral("Com\u00B3.txt");
        QTest::newRow("LPT superscript 1") << QStringLiteral("LPT\u00B9");
        QTest::newRow("LPT superscript 2 with extension") << QStringLiteral("lpt\u00B2.txt");
        QTest::newRow("LPT superscript 3 as a folder") << QStringLiteral("LPT\u00B3/x.txt");
        // Characters Windows does not allow in a file name, whether in the last part or in a
        // folder part.
        QTest::newRow("less than") << QStringLiteral("a<b.txt");
        QTest::newRow("greater than") << QStringLiteral("a>b.txt");
        QTest::newRow("double quote") << QStringLiteral("say\"hi\".txt");
        QTest::newRow("vertical bar") << QStringLiteral("a|b.txt");
        QTest::newRow("question mark") << QStringLiteral("why?.txt");
        QTest::newRow("asterisk") << QStringLiteral("*.dll");
        QTest::newRow("forbidden character in a folder") << QStringLiteral("bin?/x.dll");
        QTest::newRow("tab") << QStringLiteral("a\tb.txt");
        // Only these control characters reach the check: libzip reads a name not marked UTF-8 as code
        // page 437, where the others are symbols ("\x1f" is "▼").
        QTest::newRow("carriage return in a folder") << QStringLiteral("d\r/x.txt");
        QTest::newRow("line feed") << QStringLiteral("x\ny.txt");
        // Windows drops a trailing dot or space, so such a name would land on a file other than
        // the one named.
        QTest::newRow("trailing dot") << QStringLiteral("file.");
        QTest::newRow("trailing space") << QStringLiteral("file ");
        QTest::newRow("folder with trailing dot") << QStringLiteral("dir./x.txt");
        QTest::newRow("folder with trailing space") << QStringLiteral("dir /x.txt");
        QTest::newRow("three dots") << QStringLiteral("...");
        // "OK.txt" differs from "ok.txt" only in letter case, and on a case-insensitive disk both
        // would be the same file.
        QTest::newRow("letter case twin") << QStringLiteral("OK.txt");
        QTest::newRow("letter case twin as a folder") << QStringLiteral("Ok.TXT/");
    }

    void hostileEntryRefused() {
        QFETCH(QString, name);
        const QString zip = work->filePath(QStringLiteral("hostile.zip"));
        QVERIFY(MakeArchive(QStringLiteral("hostile"), zip, {name}));
        // The whole work folder is listed first so the comparison below catches a write anywhere,
        // beside the target as well as in it.
        const QStringList before = TreeBelow(work->path());
        Recorder recorder;
        const QString error = ExtractPackage(zip, target, recorder.fn(), everyStep);
        // The symlink row's message quotes the entry as "link".
        const QString shownName = name == QLatin1String("symlink") ? QStringLiteral("link") : name;
        QVERIFY2(error.contains(QLatin1Char('"') + shownName + QLatin1Char('"')), qPrintable(error));
        checkOneFullStop(error);
        QVERIFY(recorder.reports.empty());
        // Not even the harmless entry before it was written, nor anything outside.
        QCOMPARE(TreeBelow(target), QStringList());
        QCOMPARE(TreeBelow(work->path()), before);
        // The "absolute" row must not have created a file at the root of the file system.
        QVERIFY(!QFile::exists(QStringLiteral("/abs")));
    }

    void nearWindowsNamesAccepted_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("device name as a prefix") << QStringLiteral("CONSOLE.txt");
        QTest::newRow("device name inside") << QStringLiteral("xnul.dat");
        // Only the digits 1 to 9 make a COM or LPT device, so COM10 and COM0 are ordinary names.
        QTest::newRow("COM10") << QStringLiteral("COM10");
        QTest::newRow("COM0") << QStringLiteral("com0.log");
        QTest::newRow("LPT alone") << QStringLiteral("LPT");
        // The only superscripts that count are ¹, ² and ³. Superscripts ⁴ and ⁰ are ordinary
        // characters.
        QTest::newRow("COM superscript 4") << QStringLiteral("COM\u2074.txt");
        QTest::newRow("LPT superscript 0") << QStringLiteral("lpt\u2070");
        QTest::newRow("leading dot") << QStringLiteral(".hidden");
        QTest::newRow("inner dots and spaces") << QStringLiteral("my file. v2.txt");
        // "./" parts are current-folder steps, and the entry lands at sub/x.txt.
        QTest::newRow("current folder part") << QStringLiteral("./sub/./x.txt");
        QTest::newRow("other name, other case") << QStringLiteral("OK2.TXT");
        // Past the 260 characters of a plain Windows path, before the target folder's own length.
        const QString longFolder =
            QStringLiteral("Reports of the branch in ").leftJustified(90, QLatin1Char('x'));
        QTest::newRow("entry path over 260 characters")
            << QStringList{longFolder, longFolder + QLatin1Char('2'), longFolder + QLatin1Char('3'),
                           QStringLiteral("BKOFF_E.EXE")}
                   .join(QLatin1Char('/'));
    }

    void nearWindowsNamesAccepted() {
        QFETCH(QString, name);
        const QString zip = work->filePath(QStringLiteral("near.zip"));
        QVERIFY(MakeArchive(QStringLiteral("hostile"), zip, {name}));
        QCOMPARE(ExtractPackage(zip, target, {}, everyStep), QString());
        QString path = name;
        // Drops the current-folder steps the same way, so "./sub/./x.txt" is looked up as
        // "sub/x.txt".
        path.remove(QStringLiteral("./"));
        QCOMPARE(readAll(target + QLatin1Char('/') + path), QByteArray("escaped"));
        // The harmless entry was written as well, so the whole package went through.
        QCOMPARE(readAll(target + QStringLiteral("/ok.txt")), QByteArray("harmless"));
    }

    void existingLinkNotFollowed_data() {
        QTest::addColumn<QString>("link"); // made below the target, pointing outside
        QTest::addColumn<bool>("refused");
        // A link standing in for a folder on the way makes the extraction refuse. A link at the
        // file's own place is replaced by a regular file instead of being written through.
        QTest::newRow("folder on the way") << QStringLiteral("bin") << true;
        QTest::newRow("file itself") << QStringLiteral("bin/BKOFF_E.EXE") << false;
    }

    void existingLinkNotFollowed() {
        QFETCH(QString, link);
        QFETCH(bool, refused);
#ifdef Q_OS_WIN
        QSKIP("Wine makes no symbolic links or junctions, so none can be put on the way here");
#endif
        const QString outside = work->filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        // Creates the folder that will hold the link: the target itself for "bin", and target/bin
        // for the file row.
        QVERIFY(QDir().mkpath(QFileInfo(target + QLatin1Char('/') + link).absolutePath()));
        // The folder link points at "outside" itself. The file link points at "outside/victim",
        // which does not exist, so writing through it would create that file.
        const QString pointee =
            outside + (link == QLatin1String("bin") ? QString() : QStringLiteral("/victim"));
        QVERIFY(QFile::link(pointee, target + QLatin1Char('/') + link));
        const QString zip = work->filePath(QStringLiteral("zip64.zip"));
        QVERIFY(MakeArchive(QStringLiteral("zip64"), zip));

        const QString error = ExtractPackage(zip, target, {}, everyStep);
        // In both rows nothing may appear in the folder the link points to.
        QCOMPARE(TreeBelow(outside), QStringList());
        if (refused) {
            // The message names the path of the linked folder.
            QVERIFY2(error.contains(target + QStringLiteral("/bin")), qPrintable(error));
            checkOneFullStop(error);
        } else {
            QCOMPARE(error, QString());
            const QFileInfo written(target + QLatin1Char('/') + link);
            // The link itself has been replaced by a real file holding the entry's 70000 bytes.
            QVERIFY(!written.isSymLink());
            QCOMPARE(written.size(), 70000);
        }
    }

    void brokenArchive_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected"); // part of the message
        QTest::addColumn<QStringList>("left"); // what may exist afterwards
        // An entry with a bad checksum stops the extraction, and the entry completed before it
        // ("first.txt") stays on disk.
        QTest::newRow("checksum") << QStringLiteral("crc") << QStringLiteral("\"victim.bin\": CRC")
                                  << QStringList{"first.txt"};
        QTest::newRow("checksum of deflated data")
            << QStringLiteral("crc deflated") << QStringLiteral("\"victim.bin\": CRC")
            << QStringList{"first.txt"};
        QTest::newRow("method") << QStringLiteral("method")
                                << QStringLiteral("unsupported compression method 97") << QStringList{};
        // Half the bytes cut off the archive's end, so it cannot be opened and nothing is written.
        QTest::newRow("truncated") << QStringLiteral("truncated")
                                   << QStringLiteral("Cannot open the program package") << QStringList{};
        QTest::newRow("corrupt data")
            << QStringLiteral("corrupt") << QStringLiteral("\"big.bin\"") << QStringList{"small.txt"};
        QTest::newRow("not a zip") << QStringLiteral("text") << QStringLiteral("Not a zip archive")
                                   << QStringList{};
        // No branch below writes this file, so the archive path does not exist.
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
        } else if (kind == QLatin1String("crc deflated")) {
            QVERIFY(MakeArchive(QStringLiteral("crc"), zip, {QStringLiteral("deflated")}));
        } else if (kind == QLatin1String("truncated") || kind == QLatin1String("corrupt")) {
            QVERIFY(MakeArchive(QStringLiteral("cancel"), zip));
            QByteArray bytes = readAll(zip);
            if (kind == QLatin1String("truncated")) {
                bytes.truncate(bytes.size() / 2);
            } else {
                // Zeros over the middle of big.bin's compressed data.
                const qsizetype directory = bytes.indexOf("PK\x01\x02");
                // Ensures the offset 2000000 bytes back is not negative.
                QVERIFY(directory > 2000000);
                bytes.replace(directory - 2000000, 100000, QByteArray(100000, '\0'));
            }
            QVERIFY(WriteFile(zip, bytes));
        } else if (kind == QLatin1String("text")) {
            QVERIFY(WriteFile(zip, QByteArray("this is not an archive\n").repeated(50)));
        }
        const QString error = ExtractPackage(zip, target, {}, everyStep);
        QVERIFY2(error.contains(expected), qPrintable(error));
        checkOneFullStop(error);
        // The exact list checks that nothing besides what may stay is left, including part files.
        QCOMPARE(TreeBelow(target), left);
    }

    void writeFailureMessage_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
#ifdef Q_OS_WIN
        // Windows and Wine word this error differently.
        const QString notAFolder = QStringLiteral("\"ok.txt/inner.txt\": Cannot write");
#else
        const QString notAFolder = QStringLiteral("Not a directory");
#endif
        QTest::newRow("file where a folder goes") << QStringLiteral("folder under a file") << notAFolder;
        // EFBIG from the file size limit is reported with its system text, "File too large".
        QTest::newRow("disk full") << QStringLiteral("cancel") << QStringLiteral("File too large");
    }

    void writeFailureMessage() {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        const QString zip = work->filePath(QStringLiteral("package.zip"));
        QString error;
        if (kind == QLatin1String("cancel")) {
            QVERIFY(MakeArchive(kind, zip));
#ifdef Q_OS_WIN
            QSKIP("a full disk is made with a file size limit, which Windows does not have");
#else
            // The limit is 1 << 20 = 1 MiB, while the cancel kind's big.bin runs past 2 MiB, so a
            // write fails partway. The limit is scoped to this branch and is lifted right after
            // the extraction, before any checks run.
            FileSizeLimit limit(1 << 20);
#endif
            error = ExtractPackage(zip, target, {}, everyStep);
        } else {
            // "ok.txt" is written as a file first, then needed as a folder.
            QVERIFY(MakeArchive(QStringLiteral("hostile"), zip, {QStringLiteral("ok.txt/inner.txt")}));
            error = ExtractPackage(zip, target, {}, everyStep);
        }
        QVERIFY2(error.contains(expected), qPrintable(error));
        checkOneFullStop(error);
    }

    // A scanner holds the file the extraction is about to replace (opened without delete sharing)
    // and lets go a moment later: the rename into place is tried again, not given up at once.
    void fileHeldBrieflyIsWaitedFor() {
        // Made on both sides: the Windows run takes the archive the Linux run keeps.
        const QString source = work->filePath(QStringLiteral("source"));
        QVERIFY(WriteFile(source + QStringLiteral("/BKOFF_A.EXE"), "new program"));
        const QString zip = work->filePath(QStringLiteral("p.zip"));
        QVERIFY(ZipFolder(source, zip));
#ifndef Q_OS_WIN
        QSKIP("only Windows refuses to replace a file another program holds open");
#else
        QVERIFY(WriteFile(target + QStringLiteral("/BKOFF_A.EXE"), "earlier program"));
        // The file is opened for reading, with only read sharing allowed. Without delete sharing,
        // renaming another file over it fails for as long as the handle is open.
        HANDLE held =
            CreateFileW(reinterpret_cast<const wchar_t*>(
                            QDir::toNativeSeparators(target + QStringLiteral("/BKOFF_A.EXE")).utf16()),
                        GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        // Releases the file after 400 ms, so the rename has to be retried for at least that long.
        std::thread scanner([held] {
            Sleep(400);
            CloseHandle(held);
        });
        const QString error = ExtractPackage(zip, target, {});
        // Joined before the checks because a std::thread still joinable when it is destroyed ends
        // the program, and because the handle must be closed whatever the result.
        scanner.join();
        QCOMPARE(error, QString());
        QCOMPARE(readAll(target + QStringLiteral("/BKOFF_A.EXE")), QByteArray("new program"));
#endif
    }

    void entryLargerThanRecordedStopsAtOnce() {
        // big.bin's headers claim 1000 bytes; its data inflates to 8 MiB.
        const QString zip = work->filePath(QStringLiteral("inflate.zip"));
        QVERIFY(MakeArchive(QStringLiteral("inflate"), zip));
        Recorder recorder;
        const QString error = ExtractPackage(zip, target, recorder.fn(), everyStep);
        QVERIFY2(error.contains(QStringLiteral("\"big.bin\": its data is larger than its recorded size")),
                 qPrintable(error));
        checkOneFullStop(error);
        // The total sums the recorded sizes, with big.bin counted at its claimed 1000 bytes: 15 +
        // 1000 + 14 = 1029.
        QCOMPARE(UnzipTotal, quint64(15 + 1000 + 14));
        // Never more than the recorded size was written: the report after every write shows it.
        for (const UnzipReport& r : recorder.reports) {
            // Position never passes 1000, so the writing stopped as soon as the data outgrew the
            // size on record.
            QVERIFY2(r.position <= 1000, qPrintable(QString::number(r.position)));
            QVERIFY(r.written <= UnzipTotal);
        }
        // Only "small.txt" stays: the partial big.bin is gone, and no entry after it was written.
        QCOMPARE(TreeBelow(target), QStringList{"small.txt"});
    }

    void overlappingEntriesRefused_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("entry"); // the entry named as refused
        // In the first row twenty entries point at one block of data, and "copy01.bin" is the
        // entry the message must name.
        QTest::newRow("20 entries on one block") << QStringLiteral("same") << QStringLiteral("copy01.bin");
        QTest::newRow("entry inside another") << QStringLiteral("nested") << QStringLiteral("inner.txt");
    }

    void overlappingEntriesRefused() {
        QFETCH(QString, how);
        QFETCH(QString, entry);
        const QString zip = work->filePath(QStringLiteral("overlap.zip"));
        QVERIFY(MakeArchive(QStringLiteral("overlap"), zip, {how}));
        Recorder recorder;
        const QString error = ExtractPackage(zip, target, recorder.fn(), everyStep);
        QVERIFY2(error.contains(QLatin1Char('"') + entry + QStringLiteral("\": its data overlaps")),
                 qPrintable(error));
        checkOneFullStop(error);
        // The overlap is found before any report or write, so the target stays empty.
        QVERIFY(recorder.reports.empty());
        QCOMPARE(TreeBelow(target), QStringList());
    }
};

// Runs the tests with a QCoreApplication and no GUI; the queued timer in pumpLetsCancelRun needs
// that application object.
QTEST_GUILESS_MAIN(TestUnzip)
#include "tst_unzip.moc"
