#include "TextFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The server's small text files (the offer text): the byte-order mark picks the encoding, every
// kind of line end reads as "\n", the last one is dropped.
class TestTextFile : public QObject {
    Q_OBJECT

private slots:
    void decode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTF-8 with its mark")
            << QByteArray("\xEF\xBB\xBF") + QStringLiteral("عرض~Offer\r\nsecond\r\n").toUtf8()
            << QStringLiteral("عرض~Offer\nsecond");
        QTest::newRow("UTF-16 with its mark") << QByteArray("\xFF\xFE"
                                                            "a\0~\0b\0\r\0c\0\n\0",
                                                            14)
                                              << QStringLiteral("a~b\nc");
        QTest::newRow("no mark, old line ends") << QByteArray("one\rtwo\n\n") << QStringLiteral("one\ntwo\n");
        QTest::newRow("mark only") << QByteArray("\xEF\xBB\xBF") << QString();
        // A character cut off at the end of the file shows as a replacement character, not as nothing.
        QTest::newRow("UTF-8 cut at the end")
            << QByteArray("\xEF\xBB\xBF"
                          "Offer \xD8")
            << QStringLiteral("Offer ") + QChar(QChar::ReplacementCharacter);
        QTest::newRow("UTF-16 cut at the end") << QByteArray("\xFF\xFE"
                                                             "a\0\x3D",
                                                             5)
                                               << QStringLiteral("a") + QChar(QChar::ReplacementCharacter);
    }

    void decode() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(DecodeTextFile(bytes), text);
        // Read from a file, the same.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("Offer.SL")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        QString read;
        QVERIFY(ReadTextFile(file.fileName(), read));
        QCOMPARE(read, text);
    }

    void missingFile() {
        QTemporaryDir dir;
        QString text = QStringLiteral("kept");
        QVERIFY(!ReadTextFile(dir.filePath(QStringLiteral("none")), text));
    }
};

QTEST_GUILESS_MAIN(TestTextFile)
#include "tst_textfile.moc"
