// Package entry names: an accepted name can only land below the target folder, on Linux and on
// Windows, and two accepted names never differ only in letter case.
#include "FuzzCheck.h"

#include "EntryPath.h"

#include <QList>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

namespace {

bool deviceName(const QString& part) {
    // Independent of the checker: the reserved names, then only spaces, then nothing or an extension.
    static const char* const names[] = {"CON", "PRN", "AUX", "NUL"};
    const auto followedRight = [&](qsizetype length) {
        qsizetype i = length;
        while (i < part.size() && part[i] == QLatin1Char(' '))
            ++i;
        return i == part.size() || part[i] == QLatin1Char('.');
    };
    for (const char* name : names) {
        if (part.startsWith(QLatin1String(name), Qt::CaseInsensitive) && followedRight(3))
            return true;
    }
    // Device numbers: the digits 1 to 9 and the superscripts one, two and three.
    const QString numbers = QStringLiteral("123456789\u00B9\u00B2\u00B3");
    for (const char* prefix : {"COM", "LPT"}) {
        if (part.size() >= 4 && part.startsWith(QLatin1String(prefix), Qt::CaseInsensitive) &&
            numbers.contains(part[3]) && followedRight(4))
            return true;
    }
    return false;
}

// The text with every character in upper case, one character at a time; two names differ only in
// letter case when these are equal (and the names are not).
std::u32string upperEach(const QString& text) {
    std::u32string upper;
    for (const uint c : text.toUcs4())
        upper += QChar::toUpper(char32_t(c));
    return upper;
}

void checkAccepted(const QString& name, const EntryPath& path) {
    FUZZ_CHECK(path.refusal.isEmpty(), Shown(name));
    FUZZ_CHECK(!path.parts.isEmpty() || path.isFolder, Shown(name));
    for (const QString& part : path.parts) {
        FUZZ_CHECK(!part.isEmpty() && part != QLatin1String(".") && part != QLatin1String(".."), Shown(name));
        for (const QChar c : QStringLiteral("/\\:<>\"|?*"))
            FUZZ_CHECK(!part.contains(c), Shown(name));
        for (const QChar c : part)
            FUZZ_CHECK(c.unicode() >= 0x20, Shown(name)); // no NUL or other control character
        FUZZ_CHECK(!part.endsWith(QLatin1Char('.')) && !part.endsWith(QLatin1Char(' ')), Shown(name));
        FUZZ_CHECK(!deviceName(part), Shown(name));
    }
    // The parts, joined with either separator, are read back as the same path.
    if (path.parts.isEmpty())
        return; // the target folder itself ("./")
    for (const QChar separator : {QLatin1Char('/'), QLatin1Char('\\')}) {
        const QString joined = path.parts.join(separator) + (path.isFolder ? QString(separator) : QString());
        const EntryPath again = ParseEntryPath(joined);
        FUZZ_CHECK(again.parts == path.parts && again.refusal.isEmpty(), Shown(joined));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One name per line, as UTF-8 (how names are stored); at most 64.
    const QStringList names = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size))
                                  .split(QLatin1Char('\n'))
                                  .mid(0, 64);
    EntryNameSet set;
    std::vector<std::pair<QString, std::u32string>> kept; // accepted paths, as spelled and upper case
    for (const QString& name : names) {
        const EntryPath path = ParseEntryPath(name);
        if (!path.refusal.isEmpty()) {
            FUZZ_CHECK(path.parts.isEmpty(), Shown(name));
            continue;
        }
        checkAccepted(name, path);
        const QString spelled = path.parts.join(QLatin1Char('/'));
        const std::u32string upper = upperEach(spelled);
        bool twin = false;
        for (const auto& [other, otherUpper] : kept)
            twin = twin || (other != spelled && otherUpper == upper);
        const QString refusal = set.Add(path);
        FUZZ_CHECK(refusal.isEmpty() == !twin, Shown(name) + QStringLiteral(": ") + refusal);
        if (refusal.isEmpty())
            kept.emplace_back(spelled, upper);
    }
    return 0;
}
