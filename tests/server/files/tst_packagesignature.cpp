#include "PackageSignature.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestPackageSignature : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void verify_data();
    void verify();
    void publicKeyOfPrivate();
    void verifyLive_data();
    void verifyLive();

private:
    QTemporaryDir dir_;
    PackageKeyPair keys_;
    PackageKeyPair otherKeys_;
    QString package_;
    QString changed_;
    QString empty_;
    QString large_; // a package whose check takes long enough to press Cancel during it
};

namespace {
void Write(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
}
} // namespace

void TestPackageSignature::initTestCase() {
    QVERIFY(dir_.isValid());
    QString error;
    keys_ = GeneratePackageKeyPair(&error);
    QVERIFY2(!keys_.privateKeyPem.isEmpty(), qPrintable(error));
    otherKeys_ = GeneratePackageKeyPair(&error);
    QVERIFY(keys_.publicKeyBase64 != otherKeys_.publicKeyBase64);
    package_ = dir_.filePath(QStringLiteral("pkg.zip"));
    QByteArray content(300000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char((i * 131) ^ (i >> 7));
    Write(package_, content);
    changed_ = dir_.filePath(QStringLiteral("changed.zip"));
    content[123456] = char(content[123456] ^ 1);
    Write(changed_, content);
    empty_ = dir_.filePath(QStringLiteral("empty.zip"));
    Write(empty_, QByteArray());
    large_ = dir_.filePath(QStringLiteral("large.zip"));
    QFile large(large_);
    QVERIFY(large.open(QIODevice::WriteOnly));
    for (int i = 0; i < 64; ++i) {
        content[i] = char(i);
        QCOMPARE(large.write(content.left(1 << 20).leftJustified(1 << 20, char(i))), qint64(1 << 20));
    }
}

void TestPackageSignature::verify_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QString>("publicKey");
    QTest::addColumn<bool>("good");
    QString error;
    const QByteArray sig = SignPackageFile(package_, keys_.privateKeyPem, &error);
    QVERIFY2(!sig.isEmpty(), qPrintable(error));
    const QByteArray sigEmpty = SignPackageFile(empty_, keys_.privateKeyPem, &error);
    QVERIFY2(!sigEmpty.isEmpty(), qPrintable(error));
    QByteArray flipped = QByteArray::fromBase64(sig);
    flipped[5] = char(flipped[5] ^ 0x20);

    QTest::newRow("good") << package_ << sig << keys_.publicKeyBase64 << true;
    QTest::newRow("good empty package") << empty_ << sigEmpty << keys_.publicKeyBase64 << true;
    QTest::newRow("changed package") << changed_ << sig << keys_.publicKeyBase64 << false;
    QTest::newRow("other key") << package_ << sig << otherKeys_.publicKeyBase64 << false;
    QTest::newRow("bad signature") << package_ << flipped.toBase64() << keys_.publicKeyBase64 << false;
    QTest::newRow("missing signature") << package_ << QByteArray() << keys_.publicKeyBase64 << false;
    QTest::newRow("garbage signature")
        << package_ << QByteArray("not base64 !!") << keys_.publicKeyBase64 << false;
    QTest::newRow("short signature") << package_ << sig.left(40) << keys_.publicKeyBase64 << false;
    QTest::newRow("no public key") << package_ << sig << QString() << false;
    QTest::newRow("missing package") << dir_.filePath(QStringLiteral("none.zip")) << sig
                                     << keys_.publicKeyBase64 << false;
}

void TestPackageSignature::verify() {
    QFETCH(QString, file);
    QFETCH(QByteArray, signature);
    QFETCH(QString, publicKey);
    QFETCH(bool, good);
    QString error;
    QCOMPARE(VerifyPackageFile(file, signature, publicKey, &error), good);
    QCOMPARE(error.isEmpty(), good);
}

void TestPackageSignature::publicKeyOfPrivate() {
    QCOMPARE(PackagePublicKeyOf(keys_.privateKeyPem), keys_.publicKeyBase64);
    QString error;
    QVERIFY(PackagePublicKeyOf("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", &error)
                .isEmpty());
    QVERIFY(!error.isEmpty());
}

void TestPackageSignature::verifyLive_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("signedFile");
    QTest::addColumn<QString>("publicKey");
    QTest::addColumn<int>("stopAtTick"); // -1: never; 0: before the check; n: at the loop's n-th tick
    QTest::addColumn<PackageCheck>("expected");
    const QString key = keys_.publicKeyBase64;
    QTest::newRow("good") << package_ << package_ << key << -1 << PackageCheck::Good;
    QTest::newRow("good large") << large_ << large_ << key << -1 << PackageCheck::Good;
    QTest::newRow("changed package") << changed_ << package_ << key << -1 << PackageCheck::Bad;
    QTest::newRow("other key, large")
        << large_ << large_ << otherKeys_.publicKeyBase64 << -1 << PackageCheck::Bad;
    QTest::newRow("missing package") << dir_.filePath(QStringLiteral("none.zip")) << package_ << key << -1
                                     << PackageCheck::Bad;
    QTest::newRow("stopped before") << package_ << package_ << key << 0 << PackageCheck::Stopped;
    QTest::newRow("stopped during, large") << large_ << large_ << key << 1 << PackageCheck::Stopped;
}

// The check's verdicts are those of VerifyPackageFile, and the event loop runs while it works: a
// timer ticks during the check of the large package, and a stop it requests ends the check.
void TestPackageSignature::verifyLive() {
    QFETCH(QString, file);
    QFETCH(QString, signedFile);
    QFETCH(QString, publicKey);
    QFETCH(int, stopAtTick);
    QFETCH(PackageCheck, expected);
    QString error;
    const QByteArray signature = SignPackageFile(signedFile, keys_.privateKeyPem, &error);
    QVERIFY2(!signature.isEmpty(), qPrintable(error));
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(1);
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start();
    const auto stop = [&] { return stopAtTick >= 0 && ticks >= stopAtTick; };
    QCOMPARE(VerifyPackageFileLive(file, signature, publicKey, stop, &error), expected);
    QCOMPARE(error.isEmpty(), expected != PackageCheck::Bad);
    if (file == large_)
        QVERIFY(ticks > 0);
}

QTEST_GUILESS_MAIN(TestPackageSignature)
#include "tst_packagesignature.moc"
