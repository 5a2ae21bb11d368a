// The digit-group form: any text survives encoding and decoding exactly when every code unit fits
// in three digits after the offset; any stored value decodes or is refused with a clear error.
#include "FuzzCheck.h"

#include "DigitCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = Utf16Text(data, size);
    bool fits = true;
    for (const QChar c : text)
        fits = fits && c.unicode() < 1000 + DigitOffset;

    const QString encoded = EncodeDigits(text);
    for (const QChar c : encoded)
        FUZZ_CHECK(c.isDigit() || c == QLatin1Char('-'), Shown(encoded));
    FUZZ_CHECK(SurvivesDigitCode(text) == fits, Shown(text));
    if (fits) {
        FUZZ_CHECK(encoded.size() == 3 * text.size(), Shown(encoded));
        FUZZ_CHECK(DecodeDigits(encoded) == text, Shown(text));
    }

    // The same bytes as a stored value, as the table or the signature file would hold it.
    const QString stored = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype groups = stored.size() / 3;
    try {
        const QString decoded = DecodeDigits(stored);
        FUZZ_CHECK(decoded.size() == groups, Shown(stored));
        for (qsizetype i = 0; i < groups; ++i) {
            const QString group = stored.mid(3 * i, 3);
            const bool negative = group[0] == QLatin1Char('-');
            const int value = negative ? -group.mid(1).toInt() : group.toInt();
            FUZZ_CHECK(decoded[i].unicode() == char16_t(value + DigitOffset), Shown(group));
        }
        // A decoded value that fits is written back as its canonical groups, which decode to it again.
        if (SurvivesDigitCode(decoded))
            FUZZ_CHECK(DecodeDigits(EncodeDigits(decoded)) == decoded, Shown(stored));
    } catch (const DigitGroupError& error) {
        // The message names the first group that is not a number.
        const QString message = QString::fromStdString(error.what());
        qsizetype bad = 0;
        int value = 0;
        while (bad < groups && ReadDigitGroup(stored[3 * bad].unicode(), stored[3 * bad + 1].unicode(),
                                              stored[3 * bad + 2].unicode(), value))
            ++bad;
        FUZZ_CHECK(bad < groups, Shown(stored));
        FUZZ_CHECK(message.contains(QStringLiteral("(group %1) is not a decimal number").arg(bad + 1)),
                   Shown(message));
        const QString group = stored.mid(3 * bad, 3);
        const auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
        FUZZ_CHECK(!(digit(group[1]) && digit(group[2]) && (digit(group[0]) || group[0] == QLatin1Char('-'))),
                   Shown(group));
    }
    return 0;
}
