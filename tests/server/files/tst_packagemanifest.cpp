/*
 * Tests the package manifest: building it from a real zip, writing and parsing it, and verifying
 * it against signature lines. Hand-altered manifests that are signed correctly must be refused by
 * the parser, each with an expected phrase in the error. Each entry's bytes are then read from the
 * zip against what the manifest states. initTestCase builds the key pairs, the two zips, the
 * tampered copy and the manifest once, and every later slot uses them read-only, copying before it
 * changes anything.
 */
#include "ManifestBuild.h"
#include "ManifestEntryRead.h"
#include "ManifestSignature.h"
#include "PackageManifest.h"
#include "PackageSignature.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A missing or unreadable file yields empty bytes rather than an error.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// False also on a short write, so a partly written copy fails the caller's check.
bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A package made by Python's zipfile: a folder, stored and deflated entries, a large one read in
// many pieces, an empty one and an Arabic name; `variant` changes the large entry's content.
bool MakeZip(const QString& path, int variant) {
    // Runs the embedded script with the output path as argv[1] and the variant as argv[2]; the two
    // variants differ only in bin/app.dll's bytes.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import sys, zipfile
v = int(sys.argv[2])
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(zipfile.ZipInfo('data/'), b'')
    z.writestr('client.txt', b'client program', compress_type=zipfile.ZIP_STORED)
    z.writestr('bin/app.dll', bytes(((i * 131) ^ (i >> 7) ^ v) & 255 for i in range(300000)),
               compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('empty.txt', b'', compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('\u0628\u064a\u0627\u0646\u0627\u062a/\u0645\u0644\u0641.txt', '\u0646\u0635'.encode(),
               compress_type=zipfile.ZIP_DEFLATED)
)"),
                                                 path, QString::number(variant)});
    // Any timeout, crash or nonzero exit counts as failure, which stops initTestCase before later
    // slots use a missing zip.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Linear search returning the first entry with that exact name, or nullptr.
const ManifestEntry* Find(const PackageManifest& m, const QString& name) {
    for (const ManifestEntry& e : m.entries) {
        if (e.name == name)
            return &e;
    }
    return nullptr;
}
} // namespace

class TestPackageManifest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    PackageKeyPair keys_;
    PackageKeyPair otherKeys_;
    QString zip_;
    QString otherZip_;
    QString tamperedZip_; // zip_ with one byte of bin/app.dll's data changed
    // Built from zip_ in initTestCase; the other slots compare against it or copy it before
    // changing anything.
    PackageManifest manifest_;

    // Signatures from this helper are concatenated in the rows below to make a signature file
    // holding several lines.
    QByteArray sign(const QByteArray& text, const PackageKeyPair& keys) {
        return SignPackageBytes(text, keys.privateKeyPem);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        keys_ = GeneratePackageKeyPair();
        otherKeys_ = GeneratePackageKeyPair();
        QVERIFY(!keys_.privateKeyPem.isEmpty() && !otherKeys_.privateKeyPem.isEmpty());
        zip_ = dir_.filePath(QStringLiteral("a.zip"));
        otherZip_ = dir_.filePath(QStringLiteral("b.zip"));
        QVERIFY(MakeZip(zip_, 0));
        QVERIFY(MakeZip(otherZip_, 1));
        QString error;
        const std::optional<PackageManifest> built = BuildManifest(ReadFile(zip_), zip_, &error);
        QVERIFY2(built, qPrintable(error));
        manifest_ = *built;
        QCOMPARE(manifest_.entries.size(), std::size_t(5));
        const ManifestEntry* app = Find(manifest_, QStringLiteral("bin/app.dll"));
        QVERIFY(app);
        QByteArray bytes = ReadFile(zip_);
        // Flips bit 0x10 of the byte 1000 bytes into app.dll's stored data, so the zip keeps its
        // size and layout but its content differs.
        bytes[qsizetype(app->dataOffset + 1000)] = char(bytes[qsizetype(app->dataOffset + 1000)] ^ 0x10);
        tamperedZip_ = dir_.filePath(QStringLiteral("tampered.zip"));
        QVERIFY(WriteFile(tamperedZip_, bytes));
    }

    // What the parser reads back is what was written, and it describes the zip it was made of.
    void roundTrip() {
        // Text written and parsed again must compare equal field for field, and the manifest must
        // agree with the zip and its size on disk.
        const QByteArray text = ManifestText(manifest_);
        const std::optional<PackageManifest> parsed = ParseManifest(text);
        QVERIFY(parsed);
        QVERIFY(*parsed == manifest_);
        QCOMPARE(CheckManifestMatchesZip(manifest_, zip_), QString());
        QCOMPARE(manifest_.zipSize, quint64(QFileInfo(zip_).size()));
    }

    // The signature file may hold the previous manifest's line too; any line that verifies will do.
    void verifiesWithAnyLine() {
        const QByteArray text = ManifestText(manifest_);
        QString error;
        // The first line signs other bytes, so verification succeeds only by going on to the
        // second line.
        const auto verified =
            VerifyManifest(text, sign("other", keys_) + sign(text, keys_), keys_.publicKeyBase64, &error);
        QVERIFY2(verified, qPrintable(error));
        QVERIFY(*verified == manifest_);
    }

    // In every row VerifyManifest must fail, and its error must contain the why column.
    void refused_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("signatures");
        QTest::addColumn<QString>("publicKey");
        QTest::addColumn<QString>("why");

        const QByteArray good = ManifestText(manifest_);
        const QString key = keys_.publicKeyBase64;
        QTest::newRow("signature of other bytes")
            << good << sign(good + "x", keys_) << key << "does not match";
        QTest::newRow("signature not base64") << good << QByteArray("not a signature\n") << key << "form";
        QTest::newRow("other key") << good << sign(good, otherKeys_) << key << "does not match";
        QTest::newRow("no signature") << good << QByteArray("\n") << key << "empty";
        // Twenty copies of one valid line exceed the size the verifier accepts for a signature
        // file.
        QTest::newRow("oversized signature file")
            << good << sign(good, keys_).repeated(20) << key << "larger";

        // Signed right: the parser alone refuses these.
        const auto row = [&](const char* name, const QByteArray& text, const char* why) {
            QTest::newRow(name) << text << sign(text, keys_) << key << QString::fromLatin1(why);
        };
        // Works on a copy, so manifest_ stays as built for the rows that follow.
        const auto changed = [&](const std::function<void(PackageManifest&)>& change) {
            PackageManifest m = manifest_;
            change(m);
            return ManifestText(m);
        };
        const auto named = [&](const QString& name) {
            return changed([&](PackageManifest& m) { m.entries[1].name = name; });
        };
        row("name climbing out", named(QStringLiteral("../x")), "leaving");
        row("name climbing out later", named(QStringLiteral("bin/../../x")), "leaving");
        row("absolute name", named(QStringLiteral("/etc/x")), "absolute");
        row("drive letter", named(QStringLiteral("C:x")), "drive");
        row("control character", named(QStringLiteral("a\rb")), "control");
        row("duplicate name", named(manifest_.entries[2].name), "twice");
        // A backslash or a leading "./" spells the same path as an existing entry and must count
        // as a duplicate.
        row("same path spelled apart", named(QStringLiteral("bin\\app.dll")), "twice");
        row("same path with a dot", named(QStringLiteral("./bin/app.dll")), "twice");
        row("letter case twin", named(QStringLiteral("BIN/APP.dll")), "letter case");
        row("overlapping ranges", changed([](PackageManifest& m) {
                // Keeps entry 1's header length and moves its header to the last byte of entry 2's
                // data: if that data ends at 5000, entry 1 starts at 4999 and the ranges share one
                // byte.
                const quint64 header = m.entries[2].dataOffset - m.entries[2].headerOffset;
                m.entries[1].headerOffset = m.entries[2].DataEnd() - 1;
                m.entries[1].dataOffset = m.entries[1].headerOffset + header;
            }),
            "overlaps");
        row("data past the zip's end", changed([](PackageManifest& m) {
                quint64 end = 0;
                for (const ManifestEntry& e : m.entries)
                    end = std::max(end, e.DataEnd());
                // One byte short of the furthest data end, so exactly one entry runs past the zip.
                m.zipSize = end - 1;
            }),
            "past the end");
        row("data inside its local header",
            changed([](PackageManifest& m) { m.entries[1].dataOffset = m.entries[1].headerOffset + 30; }),
            "does not follow");
        row("stored with other sizes", changed([](PackageManifest& m) {
                for (ManifestEntry& e : m.entries) {
                    // Entries of size 0 are left alone; the rest of the stored entries get size
                    // and compressed size that differ.
                    if (e.method == 0 && e.size > 0)
                        e.size += 1;
                }
            }),
            "sizes differ");
        {
            // One entry more than ManifestMaxEntries, each empty, stored and 100 bytes apart, with
            // zipSize at the largest number. No ranges overlap and none runs past the end, so the
            // count alone is what gets refused.
            PackageManifest many;
            many.zipSize = ManifestMaxNumber;
            many.zipSha256 = manifest_.zipSha256;
            for (int i = 0; i <= ManifestMaxEntries; ++i) {
                ManifestEntry e = manifest_.entries[1];
                e.name = QStringLiteral("f%1").arg(i);
                e.headerOffset = quint64(i) * 100;
                e.dataOffset = e.headerOffset + 40;
                e.size = e.compressedSize = 0;
                e.method = 0;
                many.entries.push_back(e);
            }
            row("too many entries", ManifestText(many), "more than 100000");
        }

        // Skips the first two lines (the version line and the package line) to find where the
        // first entry line starts; line then holds that entry line with its newline.
        const qsizetype firstEntry = good.indexOf('\n', good.indexOf('\n') + 1) + 1;
        const QByteArray line = good.mid(firstEntry, good.indexOf('\n', firstEntry) + 1 - firstEntry);
        row("one entry fewer than announced", QByteArray(good).replace(line, ""), "announced");
        row("one more than announced", good + line, "announced");
        // With CRLF everywhere, the version line is already malformed, so the error names the
        // version rather than an entry.
        row("line ending CRLF", QByteArray(good).replace("\n", "\r\n"), "version");
        row("entry line ending CRLF", QByteArray(good).replace(line, line.chopped(1) + "\r\n"), "form");
        row("no final newline", good.chopped(1), "complete line");
        // A trailing empty line counts as an extra line against the announced entry count.
        row("empty line at the end", good + "\n", "announced");
        row("other version", QByteArray(good).replace("manifest 1", "manifest 2"), "version");
        // A zero field written as "00" is refused because numbers take no leading zeros.
        row("leading zero", QByteArray(good).replace(line, QByteArray(line).replace("\t0\t", "\t00\t")),
            "form");
        row("upper-case hex", QByteArray(good).replace(line, line.toUpper()), "form");
        row("extra field", QByteArray(good).replace(line, line.chopped(1) + "\t1\n"), "fields");
        row("negative number", QByteArray(good).replace(line, QByteArray(line).replace("\t0\t", "\t-0\t")),
            "form");
        // Byte 0xFF never occurs in UTF-8, so the name cannot decode.
        row("name not UTF-8", QByteArray(good).replace("client.txt", "client\xff.txt"), "UTF-8");
        row("package line missing", QByteArray(good).replace("package\t", "packages\t"), "package line");
        row("nothing", QByteArray(), "complete line");
    }

    void refused() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, signatures);
        QFETCH(QString, publicKey);
        QFETCH(QString, why);
        QString error;
        QVERIFY(!VerifyManifest(text, signatures, publicKey, &error));
        QVERIFY2(error.contains(why), qPrintable(error));
    }

    // A manifest that verifies but names another package is caught by the cross-check.
    void otherPackage_data() {
        QTest::addColumn<QString>("zip");
        QTest::addColumn<QString>("why");
        QTest::newRow("another package") << otherZip_ << "SHA-256";
        QTest::newRow("one byte of an entry changed") << tamperedZip_ << "SHA-256";
        // A path that does not exist must produce a read error, not a hash mismatch.
        QTest::newRow("missing") << dir_.filePath(QStringLiteral("none.zip")) << "cannot read";
    }

    void otherPackage() {
        QFETCH(QString, zip);
        QFETCH(QString, why);
        const QString error = CheckManifestMatchesZip(manifest_, zip);
        QVERIFY2(error.contains(why), qPrintable(error));
    }

    // Entry by entry, as a ranged fetch reads them: the changed entry is refused, the others read.
    void tamperedEntryIsRefused() {
        const QByteArray bytes = ReadFile(tamperedZip_);
        const PackageReadFn read = [&](quint64 offset, void* data, std::size_t size) {
            // Written so that offset + size cannot wrap: past-the-end or oversized requests return
            // false instead of copying.
            if (offset > quint64(bytes.size()) || size > quint64(bytes.size()) - offset)
                return false;
            std::memcpy(data, bytes.constData() + offset, size);
            return true;
        };
        std::vector<char> buffer(4096); // smaller than the large entry, so it arrives in many pieces
        for (const ManifestEntry& e : manifest_.entries) {
            quint64 arrived = 0;
            const QString error =
                ReadManifestEntry(e, read, buffer, [&](const char*, std::size_t n, QString&) {
                    arrived += n;
                    return true;
                });
            if (e.name == QStringLiteral("bin/app.dll")) {
                // Where the flipped bit lands in the deflate stream decides whether inflating
                // fails or the CRC-32 differs, so either message is accepted.
                QVERIFY2(error.contains(QStringLiteral("CRC-32")) ||
                             error.contains(QStringLiteral("inflated")),
                         qPrintable(error));
            } else {
                QVERIFY2(error.isEmpty(), qPrintable(error));
                // Untouched entries must arrive whole, their uncompressed size in total, despite
                // sharing the zip with the changed one.
                QCOMPARE(arrived, e.size);
            }
        }
    }

    // Bytes that do not agree with the manifest's word about an entry are refused.
    void entryUnlikeItsBytes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("headerShift");
        QTest::addColumn<int>("dataShift");
        QTest::addColumn<int>("sizeShift");
        QTest::addColumn<int>("compressedShift");
        QTest::addColumn<QString>("why");
        const QString stored = QStringLiteral("client.txt");
        const QString deflated = QStringLiteral("bin/app.dll");
        // Shifting header and data by one leaves no local header signature at the stated offset;
        // shifting data alone no longer matches where the header says data begins.
        QTest::newRow("no local header there") << stored << 1 << 1 << 0 << 0 << "no local header";
        QTest::newRow("data elsewhere") << stored << 0 << 1 << 0 << 0 << "does not begin";
        QTest::newRow("stored, one byte fewer") << stored << 0 << 0 << -1 << -1 << "CRC-32";
        QTest::newRow("deflated, smaller than it is") << deflated << 0 << 0 << -1 << 0 << "more than";
        // The deflated data really inflates to 300000 bytes, so a claim of 300001 names the
        // mismatch.
        QTest::newRow("deflated, larger than it is") << deflated << 0 << 0 << 1 << 0 << "not 300001";
        QTest::newRow("deflated data cut short") << deflated << 0 << 0 << 0 << -1 << "ends early";
        QTest::newRow("bytes past the deflated data") << deflated << 0 << 0 << 0 << 1 << "past the end";
    }

    void entryUnlikeItsBytes() {
        QFETCH(QString, name);
        QFETCH(int, headerShift);
        QFETCH(int, dataShift);
        QFETCH(int, sizeShift);
        QFETCH(int, compressedShift);
        QFETCH(QString, why);
        QFile file(zip_);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const PackageReadFn read = [&](quint64 offset, void* data, std::size_t size) {
            // A failed seek or short read returns false, which ReadManifestEntry has to report.
            return file.seek(qint64(offset)) &&
                   file.read(static_cast<char*>(data), qint64(size)) == qint64(size);
        };
        ManifestEntry e = *Find(manifest_, name);
        std::vector<char> buffer(4096);
        // The unchanged entry reads cleanly first, so the failure below comes from the shift
        // alone.
        QCOMPARE(ReadManifestEntry(e, read, buffer, [](const char*, std::size_t, QString&) { return true; }),
                 QString());
        e.headerOffset += quint64(headerShift);
        e.dataOffset += quint64(dataShift);
        // A negative shift wraps through quint64, and adding it subtracts modulo 2^64: 300000 plus
        // quint64(-1) gives 299999.
        e.size += quint64(qint64(sizeShift));
        e.compressedSize += quint64(qint64(compressedShift));
        quint64 arrived = 0;
        const QString error = ReadManifestEntry(e, read, buffer, [&](const char*, std::size_t n, QString&) {
            arrived += n;
            return true;
        });
        QVERIFY2(error.contains(why), qPrintable(error));
        // Even when the read fails, the sink must never receive more bytes than the altered entry
        // claims.
        QVERIFY(arrived <= e.size);
    }
};

QTEST_GUILESS_MAIN(TestPackageManifest)
#include "tst_packagemanifest.moc"
