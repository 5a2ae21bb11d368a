// The pages' text rules: the trim, the e-mail address test and the database name rule.
#include "FuzzCheck.h"

#include "DigitCode.h"
#include "EmailCheck.h"
#include "FieldTrim.h"
#include "InputCheck.h"
#include "NameRules.h"

namespace {

bool isAsciiLetter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

void checkTrim(const QString& text) {
    const QString trimmed = TrimField(text);
    // The pages and the input dialog remove the same characters.
    FUZZ_CHECK(trimmed == TrimControls(text), Shown(text));
    const qsizetype start = text.indexOf(trimmed);
    FUZZ_CHECK(start >= 0, Shown(text));
    if (!trimmed.isEmpty()) {
        FUZZ_CHECK(trimmed.front().unicode() > 0x20 && trimmed.back().unicode() > 0x20, Shown(trimmed));
    }
    // What was removed are spaces and control characters only, and nothing else was.
    qsizetype removedBefore = 0;
    while (removedBefore < text.size() && text[removedBefore].unicode() <= 0x20)
        ++removedBefore;
    FUZZ_CHECK(trimmed.isEmpty() ? removedBefore == text.size()
                                 : text.mid(removedBefore, trimmed.size()) == trimmed,
               Shown(text));
    FUZZ_CHECK(TrimField(trimmed) == trimmed, Shown(text));
}

void checkEmail(const QString& text) {
    if (!IsValidEmail(text))
        return;
    FUZZ_CHECK(!text.isEmpty() && text.size() <= EmailMaxLength, Shown(text));
    FUZZ_CHECK(text.contains(QLatin1Char('@')), Shown(text));
    // ASCII only, and no space before the address or the name.
    for (const QChar c : text)
        FUZZ_CHECK(c.unicode() >= 1 && c.unicode() <= 0x7F, Shown(text));
    FUZZ_CHECK(text.front() != QLatin1Char(' '), Shown(text));
    // The whole text must match: nothing may follow it, a line end included.
    FUZZ_CHECK(!IsValidEmail(text + QLatin1Char('\n')), Shown(text));
    FUZZ_CHECK(!IsValidEmail(text + QStringLiteral("\r\n")), Shown(text));
}

void checkName(const QString& text) {
    const bool latin = IsLatinName(text);
    // Up to U+00FF only ASCII letters and digits pass; the first character is always a letter.
    bool expected = !text.isEmpty() && isAsciiLetter(text.front().unicode());
    bool wide = false;
    for (qsizetype i = 1; expected && i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c > 0xFF) {
            wide = true;
            continue;
        }
        expected = isAsciiLetter(c) || (c >= u'0' && c <= u'9');
    }
    if (!wide)
        FUZZ_CHECK(latin == expected, Shown(text));
    else if (latin)
        FUZZ_CHECK(expected, Shown(text));
    if (latin && !wide)
        FUZZ_CHECK(SurvivesServerForm(text), Shown(text));
    FUZZ_CHECK(SurvivesServerForm(text) == SurvivesDigitCode(text), Shown(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The same bytes twice: as UTF-16 (any code unit) and as UTF-8 (what is typed most of the time).
    for (const QString& text :
         {Utf16Text(data, size), QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size))}) {
        checkTrim(text);
        checkEmail(text);
        checkEmail(TrimField(text));
        checkName(text);
    }
    return 0;
}
