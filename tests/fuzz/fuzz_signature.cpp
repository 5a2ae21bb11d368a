// The daily signature check: a file is accepted exactly when its first 72 characters are the
// day's value in digit-group form; a group that is not a number is refused with a clear error.
#include "FuzzCheck.h"

#include "DailySignature.h"
#include "DigitCode.h"

#include <QDate>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const QByteArray key = QByteArray::fromStdString(input.ConsumeRandomLengthString(64));
    const QDate date = QDate(2020, 1, 1).addDays(input.ConsumeIntegralInRange<int>(0, 20000));
    const std::string rest = input.ConsumeRemainingBytesAsString();
    const QString fileText = QString::fromLatin1(rest.data(), qsizetype(rest.size()));

    const QString value = DailySignatureValue(date, key);
    FUZZ_CHECK(key.isEmpty() ? value.isEmpty() : value.size() == DailySignatureDigits, value);
    for (const QChar c : value)
        FUZZ_CHECK(c >= QLatin1Char('0') && c <= QLatin1Char('9'), value);
    const QString expected = DailySignatureFileText(date, key);
    if (!key.isEmpty()) {
        FUZZ_CHECK(expected.size() == DailySignatureChars, expected);
        FUZZ_CHECK(DailySignatureMatches(expected + fileText, date, key), Shown(expected));
        FUZZ_CHECK(!DailySignatureMatches(expected, date.addDays(1), key) ||
                       DailySignatureValue(date.addDays(1), key) == value,
                   Shown(expected));
    }

    bool matches = false;
    try {
        matches = DailySignatureMatches(fileText, date, key);
    } catch (const DigitGroupError& error) {
        FUZZ_CHECK(QString::fromStdString(error.what()).contains(QStringLiteral("is not a decimal number")),
                   QString::fromStdString(error.what()));
        // Only the examined characters can be at fault.
        bool numbers = true;
        int n = 0;
        const QString examined = fileText.left(DailySignatureChars);
        for (qsizetype i = 0; i + 3 <= examined.size(); i += 3)
            numbers = numbers && ReadDigitGroup(examined[i].unicode(), examined[i + 1].unicode(),
                                                examined[i + 2].unicode(), n);
        FUZZ_CHECK(!numbers, Shown(examined));
        return 0;
    }
    // The digits of the value are ASCII, whose groups have one spelling only.
    FUZZ_CHECK(matches == (!key.isEmpty() && fileText.left(DailySignatureChars) == expected),
               Shown(fileText));
    return 0;
}
