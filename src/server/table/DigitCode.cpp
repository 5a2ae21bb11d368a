#include "DigitCode.h"

namespace {

// A group as a message shows it: characters that cannot be shown are written as their codes (a NUL
// would even end the message early).
QString shownGroup(QStringView group) {
    QString out;
    for (const QChar c : group)
        out += c.isPrint() ? QString(c) : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    return out;
}

} // namespace

bool ReadDigitGroup(char16_t a, char16_t b, char16_t c, int& value) {
    auto digit = [](char16_t ch) { return ch >= u'0' && ch <= u'9'; };
    if (digit(a) && digit(b) && digit(c)) {
        value = (a - u'0') * 100 + (b - u'0') * 10 + (c - u'0');
        return true;
    }
    if (a == u'-' && digit(b) && digit(c)) {
        value = -((b - u'0') * 10 + (c - u'0'));
        return true;
    }
    return false;
}

QString EncodeDigits(const QString& text) {
    QString out;
    out.reserve(text.size() * 3);
    for (const QChar c : text)
        AppendDigitGroup(c.unicode(), out);
    return out;
}

QString DecodeDigits(const QString& text) {
    const qsizetype groups = text.size() / 3;
    QString out(groups, Qt::Uninitialized);
    const QChar* p = text.constData();
    for (qsizetype i = 0; i < groups; ++i) {
        int value = 0;
        if (!ReadDigitGroup(p[3 * i].unicode(), p[3 * i + 1].unicode(), p[3 * i + 2].unicode(), value))
            // One arg() call for both: a "%2" in the group must stay as it is.
            throw DigitGroupError(
                QStringLiteral("\"%1\" (group %2) is not a decimal number")
                    .arg(shownGroup(QStringView(text).mid(3 * i, 3)), QString::number(i + 1))
                    .toStdString());
        out[i] = QChar(char16_t(value + DigitOffset));
    }
    return out;
}

bool SurvivesDigitCode(const QString& text) {
    try {
        return DecodeDigits(EncodeDigits(text)) == text;
    } catch (const DigitGroupError&) {
        return false;
    }
}
