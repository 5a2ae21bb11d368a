// The offer text: any bytes of "Offer.SL" decode to lines without line-end characters inside them,
// with the byte-order mark gone, and the language's half is a part of it.
#include "FuzzCheck.h"

#include "LangText.h"
#include "TextFile.h"

#include <QStringDecoder>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = DecodeTextFile(bytes);
    FUZZ_CHECK(!text.contains(QLatin1Char('\r')), Shown(text));

    // UTF-8 with its mark: the text is the file's, line ends made "\n", one final line end dropped.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        // fromUtf8 drops the mark (one only: a second one is text).
        QString expected = QString::fromUtf8(bytes);
        expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        expected.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        if (expected.endsWith(QLatin1Char('\n')))
            expected.chop(1);
        FUZZ_CHECK(text == expected, Shown(text) + QStringLiteral(" <> ") + Shown(expected));
    }

    for (const int language : {1, 2}) {
        CurrentLanguage = language;
        const QString shown = LangText(text);
        FUZZ_CHECK(text.contains(shown), Shown(shown));
        if (!text.contains(QLatin1Char('~')))
            FUZZ_CHECK(shown == (language == 1 ? QString() : text), Shown(shown));
    }
    CurrentLanguage = 0;
    return 0;
}
