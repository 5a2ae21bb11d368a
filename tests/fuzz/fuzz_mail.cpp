// The mail composer: whatever the values, the headers are exactly the composer's own (no value can
// end a header or start another), every line ends in CR LF, and the body decodes to the text given.
#include "FuzzCheck.h"

#include "MailMessage.h"

#include "mail/QuotedPrintableDecode.h"

#include <QDateTime>
#include <QList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    MailMessage mail;
    mail.senderName = NextText(input, 512);
    mail.senderAddress = NextText(input, 512);
    mail.recipient = NextText(input, 512);
    mail.copy = NextText(input, 512);
    mail.subject = NextText(input, 1024);
    const QString messageId = NextText(input, 512);
    const QDateTime date = QDateTime::fromSecsSinceEpoch(input.ConsumeIntegralInRange<qint64>(0, 4102444800));
    mail.body = Utf16Text(input.ConsumeRemainingBytesAsString());

    const QByteArray raw = ComposeMail(mail, date, messageId);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r')
            FUZZ_CHECK(i + 1 < raw.size() && raw[i + 1] == '\n', QString::number(i));
        if (raw[i] == '\n')
            FUZZ_CHECK(i > 0 && raw[i - 1] == '\r', QString::number(i));
    }
    const qsizetype split = raw.indexOf("\r\n\r\n");
    FUZZ_CHECK(split > 0, QString());

    // The header names, in order; a line starting with a space continues the header before it.
    QList<QByteArray> names;
    for (const QByteArray& line : raw.left(split).split('\n')) {
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        if (text.startsWith(' ')) {
            FUZZ_CHECK(!names.isEmpty(), QString::fromUtf8(text));
        } else {
            FUZZ_CHECK(text.contains(": "), QString::fromUtf8(text));
            names << text.left(text.indexOf(": "));
        }
        // The subject is ASCII; encoded, it is folded so that every line stays within 78 characters.
        if (names.last() == "Subject") {
            for (const char c : text)
                FUZZ_CHECK(c >= 32 && c <= 126, QString::fromLatin1(text));
            if (text.contains("=?utf-8?B?"))
                FUZZ_CHECK(text.size() <= 78, QString::fromLatin1(text));
        }
    }
    QList<QByteArray> expected{"From", "To"};
    if (!mail.copy.trimmed().isEmpty())
        expected << "Cc";
    expected << "Subject"
             << "Date"
             << "Message-ID"
             << "MIME-Version"
             << "Content-Type"
             << "Content-Transfer-Encoding";
    FUZZ_CHECK(names == expected, QString::fromUtf8(raw.left(split)));

    // The body: every line ends in CR LF and holds at most 76 characters, none starts with a dot, and
    // it decodes to the text with each of its line ends (CR LF, LF, CR) made CR LF.
    const QByteArray body = raw.mid(split + 4);
    FUZZ_CHECK(body.endsWith("\r\n"), QString());
    for (const QByteArray& line : body.chopped(2).split('\n')) {
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        FUZZ_CHECK(text.size() <= 76 && !text.startsWith('.'), QString::fromLatin1(text));
    }
    QString lines = mail.body;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    FUZZ_CHECK(DecodeQuotedPrintable(body.chopped(2)) == lines.toUtf8(), Shown(mail.body));
    return 0;
}
