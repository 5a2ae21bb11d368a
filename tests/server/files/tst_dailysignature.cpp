/*
 * Checks the daily signature helpers. A day's value must be the lowest 24 decimal digits of an
 * HMAC-SHA256 of the ISO date under the key. The 72-character file text must match only for its
 * own day and key. The near-day check accepts a day one off either way, but not two.
 */
#include "DailySignature.h"
#include "DigitCode.h"

#include <QMessageAuthenticationCode>
#include <QTest>

class TestDailySignature : public QObject {
    Q_OBJECT
private slots:
    void valueIsTwentyFourDigitsOfTheMac();
    void valueDependsOnDateAndKey();
    void fileCheck_data();
    void fileCheck();
    void nonDigitGroupFails();
    void nearDays_data();
    void nearDays();
};

namespace {
const QByteArray Key = "test signature key";
const QDate Day(2026, 12, 12);
} // namespace

void TestDailySignature::valueIsTwentyFourDigitsOfTheMac() {
    const QString v = DailySignatureValue(Day, Key);
    QCOMPARE(v.size(), 24);
    for (const QChar c : v)
        QVERIFY(c.isDigit());
    // Independent reduction of the MAC modulo 10^24 by long division on its decimal digits.
    const QByteArray mac = QMessageAuthenticationCode::hash("2026-12-12", Key, QCryptographicHash::Sha256);
    // Recomputes the value without the helper: digits holds the MAC as a decimal number, lowest
    // digit first, and each byte multiplies it by 256 and adds that byte. For one byte 171 on {0}:
    // 171 % 10 = 1 with carry 17, then 7 and 1 are appended, giving {1,7,1}.
    QList<int> digits{0};
    for (const char byte : mac) {
        int carry = quint8(byte);
        for (int& d : digits) {
            const int x = d * 256 + carry;
            d = x % 10;
            carry = x / 10;
        }
        while (carry) {
            digits.append(carry % 10);
            carry /= 10;
        }
    }
    QString expected;
    // Takes the lowest 24 digits, most significant first, padding with leading zeros, so the
    // reduction is modulo 10^24.
    for (int i = 23; i >= 0; --i)
        expected += QChar(u'0' + (i < digits.size() ? digits[i] : 0));
    QCOMPARE(v, expected);
}

void TestDailySignature::valueDependsOnDateAndKey() {
    QVERIFY(DailySignatureValue(Day, Key) != DailySignatureValue(Day.addDays(1), Key));
    QVERIFY(DailySignatureValue(Day, Key) != DailySignatureValue(Day, "other key"));
    // An empty key yields an empty value rather than digits.
    QVERIFY(DailySignatureValue(Day, QByteArray()).isEmpty());
}

void TestDailySignature::fileCheck_data() {
    QTest::addColumn<QString>("fileText");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("matches");
    const QString right = DailySignatureFileText(Day, Key);
    // The rows below rely on this length: text cut to 69 characters fails, and anything after
    // character 72 is ignored.
    QCOMPARE(right.size(), 72);
    QTest::newRow("right") << right << Key << true;
    QTest::newRow("trailing text") << right + QStringLiteral("\r\nanything after the signature") << Key
                                   << true;
    QTest::newRow("trailing digits") << right + QStringLiteral("123") << Key << true;
    QTest::newRow("yesterday") << DailySignatureFileText(Day.addDays(-1), Key) << Key << false;
    QTest::newRow("other key") << DailySignatureFileText(Day, "other") << Key << false;
    QString oneOff = right;
    // Flips only the final digit ('0' becomes '1', anything else becomes '0'), so one wrong digit
    // must fail.
    oneOff[71] = oneOff[71] == u'0' ? u'1' : u'0';
    QTest::newRow("last digit wrong") << oneOff << Key << false;
    QTest::newRow("too short") << right.left(69) << Key << false;
    QTest::newRow("empty") << QString() << Key << false;
    QTest::newRow("empty key") << right << QByteArray() << false;
    // The bare 24-digit value, without the rest of the file text, does not match.
    QTest::newRow("plain digits") << DailySignatureValue(Day, Key) << Key << false;
}

void TestDailySignature::fileCheck() {
    QFETCH(QString, fileText);
    QFETCH(QByteArray, key);
    QFETCH(bool, matches);
    QCOMPARE(DailySignatureMatches(fileText, Day, key), matches);
}

void TestDailySignature::nonDigitGroupFails() {
    QString text = DailySignatureFileText(Day, Key);
    // A non-digit inside the text raises DigitGroupError rather than returning a plain mismatch.
    text[31] = u'x';
    QVERIFY_THROWS_EXCEPTION(DigitGroupError, DailySignatureMatches(text, Day, Key));
    // Beyond the first 72 characters nothing is read.
    QVERIFY(DailySignatureMatches(DailySignatureFileText(Day, Key) + QStringLiteral("xyz"), Day, Key));
}

void TestDailySignature::nearDays_data() {
    QTest::addColumn<int>("signedOffset"); // the server's day minus the PC's
    QTest::addColumn<bool>("accepted");
    QTest::newRow("same day") << 0 << true;
    QTest::newRow("server a day behind") << -1 << true;
    QTest::newRow("server a day ahead") << 1 << true;
    QTest::newRow("two days behind") << -2 << false;
    QTest::newRow("two days ahead") << 2 << false;
    QTest::newRow("a week old") << -7 << false;
}

void TestDailySignature::nearDays() {
    QFETCH(int, signedOffset);
    QFETCH(bool, accepted);
    // Across a month and a year end as well as within a month.
    for (const QDate today : {Day, QDate(2027, 1, 1), QDate(2028, 3, 1)}) {
        const QString file = DailySignatureFileText(today.addDays(signedOffset), Key);
        QCOMPARE(DailySignatureMatchesNear(file, today, Key), accepted);
        QVERIFY(!DailySignatureMatchesNear(file, today, "other key"));
    }
}

QTEST_GUILESS_MAIN(TestDailySignature)
#include "tst_dailysignature.moc"
