/*
 * Checks the digit code, which turns each UTF-16 code unit into a group of three decimal digits
 * holding its value minus DigitOffset, and turns the groups back into text. Each test slot has a
 * _data slot that feeds it rows. The rows cover the group size, the dropping of a trailing partial
 * group, errors on groups that are not plain decimal, and which text survives a round trip.
 */
#include "DigitCode.h"

#include <QTest>

class TestDigitCode : public QObject {
    Q_OBJECT
private slots:
    void encodeGivesThreeDigitGroups_data();
    void encodeGivesThreeDigitGroups();
    void decodeIgnoresTrailingPartialGroup_data();
    void decodeIgnoresTrailingPartialGroup();
    void nonDecimalGroupFails_data();
    void nonDecimalGroupFails();
    void survivesDigitCode_data();
    void survivesDigitCode();
};

void TestDigitCode::encodeGivesThreeDigitGroups_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("name") << QStringLiteral("Acme2024");
    // Quotes and punctuation are encoded like any other character, so these 11 characters give 33
    // digits.
    QTest::newRow("password punctuation") << QStringLiteral("p@ss'W0rd!~");
    QTest::newRow("space") << QStringLiteral("a b");
}

void TestDigitCode::encodeGivesThreeDigitGroups() {
    QFETCH(QString, text);
    const QString enc = EncodeDigits(text);
    // Each code unit gives exactly three digits, so "a b" gives 9 digits and the space gets a
    // group of its own.
    QCOMPARE(enc.size(), text.size() * 3);
    for (qsizetype i = 0; i < text.size(); ++i) {
        bool ok = false;
        // Group i starts at digit 3*i; for "a b" the space is digits 3 to 5.
        const int n = enc.mid(3 * i, 3).toInt(&ok);
        QVERIFY(ok);
        QCOMPARE(n + DigitOffset, int(text.at(i).unicode()));
    }
    QCOMPARE(DecodeDigits(enc), text);
}

void TestDigitCode::decodeIgnoresTrailingPartialGroup_data() {
    QTest::addColumn<QString>("suffix");
    QTest::newRow("none") << QString();
    QTest::newRow("one") << QStringLiteral("9");
    QTest::newRow("two") << QStringLiteral("x7");
    // Each suffix is shorter than three characters. "Zelvor" gives 18 digits, plus "\r\n" makes
    // 20, and the last two are dropped whatever they hold.
    QTest::newRow("line break") << QStringLiteral("\r\n");
}

void TestDigitCode::decodeIgnoresTrailingPartialGroup() {
    QFETCH(QString, suffix);
    QCOMPARE(DecodeDigits(EncodeDigits(QStringLiteral("Zelvor")) + suffix), QStringLiteral("Zelvor"));
}

void TestDigitCode::nonDecimalGroupFails_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("group");
    QTest::newRow("letter") << QStringLiteral("0681a2") << QStringLiteral("1a2");
    // A leading space, a sign or non-ASCII digits must each fail, so only ASCII digits make a
    // group.
    QTest::newRow("space") << QStringLiteral(" 12") << QStringLiteral(" 12");
    QTest::newRow("plus") << QStringLiteral("070+12") << QStringLiteral("+12");
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("٠٦٨") << QString::fromUtf8("٠٦٨");
    // The whole message, not cut at a NUL, and the group as it is even when it looks like "%2".
    QTest::newRow("NUL") << QStringLiteral("0") + QChar(0) + QStringLiteral("1070")
                         << QStringLiteral("\"0\\u00001\" (group 1) is not a decimal number");
    QTest::newRow("line break") << QStringLiteral("070\r\n1")
                                << QStringLiteral("\"\\u000d\\u000a1\" (group 2) is not a decimal number");
    QTest::newRow("percent") << QStringLiteral("070%2x") << QStringLiteral("\"%2x\" (group 2)");
}

void TestDigitCode::nonDecimalGroupFails() {
    QFETCH(QString, text);
    QFETCH(QString, group);
    try {
        DecodeDigits(text);
        QFAIL("decoding accepted a group that is not a number");
    } catch (const DigitGroupError& e) {
        // Only part of the message is required, so its other wording may change; the row's group
        // must appear exactly as the row gives it.
        QVERIFY2(QString::fromUtf8(e.what()).contains(group), e.what());
    }
}

void TestDigitCode::survivesDigitCode_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("survives");
    QTest::newRow("ascii name") << QStringLiteral("Shop01") << true;
    QTest::newRow("ascii password") << QStringLiteral("Pa$$w0rd-_.") << true;
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("arabic letters") << QString::fromUtf8("كلمةسر") << false;
    // A group's value is at most 999 above DigitOffset, so code units outside that range cannot
    // come back, and these rows expect false.
    QTest::newRow("arabic-indic digit") << QString::fromUtf8("db٣") << false;
    QTest::newRow("emoji") << QString::fromUtf8("a😀") << false;
}

void TestDigitCode::survivesDigitCode() {
    QFETCH(QString, text);
    QFETCH(bool, survives);
    QCOMPARE(SurvivesDigitCode(text), survives);
    // SurvivesDigitCode must predict the actual round trip, not just match the row labels.
    QCOMPARE(DecodeDigits(EncodeDigits(text)) == text, survives);
}

QTEST_GUILESS_MAIN(TestDigitCode)
#include "tst_digitcode.moc"
