#include "EntryPath.h"

#include "LangText.h"

#include <algorithm>

namespace {

// Device names that Windows opens instead of a file, in any folder and with any extension.
bool isDeviceName(const QString& part) {
    // The name before the first dot, without the spaces Windows drops before an extension.
    QString base = part.left(part.indexOf(QLatin1Char('.')));
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    base = base.toUpper();
    static const QStringList plain{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                   QStringLiteral("NUL")};
    if (plain.contains(base))
        return true;
    // Windows takes the superscript digits of Latin-1 for device numbers as well ("COM¹").
    static const QString superscripts = QStringLiteral("\u00B9\u00B2\u00B3");
    return base.size() == 4 &&
           (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))) &&
           ((base[3] >= QLatin1Char('1') && base[3] <= QLatin1Char('9')) || superscripts.contains(base[3]));
}

// Characters no Windows file name may hold (the separators and ":" are dealt with on their own).
bool hasForbiddenCharacter(const QString& part) {
    static const QString forbidden = QStringLiteral("<>\"|?*");
    return std::any_of(part.begin(), part.end(), [](QChar c) { return forbidden.contains(c); });
}

bool hasControlCharacter(const QString& part) {
    return std::any_of(part.begin(), part.end(), [](QChar c) { return c.unicode() < 0x20; });
}

// Why one folder or file name is refused; empty when it is acceptable.
QString partRefusal(const QString& part) {
    if (part == QLatin1String(".."))
        return LangText(QStringLiteral("مسار يخرج من المجلد الهدف~path leaving the target folder"));
    if (part.contains(QLatin1Char(':')))
        return LangText(QStringLiteral("اسم فيه نقطتان (مجرى بيانات في ويندوز)~name with a colon (a Windows "
                                       "data stream)"));
    if (hasForbiddenCharacter(part))
        return LangText(
            QStringLiteral("اسم فيه حرف لا يقبله ويندوز (< > \" | ? *)~name with a character Windows "
                           "does not allow (< > \" | ? *)"));
    if (hasControlCharacter(part))
        return LangText(QStringLiteral("اسم فيه حرف تحكم~name with a control character"));
    if (part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' ')))
        return LangText(QStringLiteral("اسم ينتهي بنقطة أو بمسافة~name ending in a dot or a space"));
    if (isDeviceName(part))
        return LangText(QStringLiteral("اسم جهاز في ويندوز~Windows device name"));
    return {};
}

// Upper case one character at a time, as Windows compares names (no "ß" to "SS").
QString upperPerCharacter(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const char32_t upper = QChar::toUpper(c);
        if (QChar::requiresSurrogates(upper)) {
            out += QChar(QChar::highSurrogate(upper));
            out += QChar(QChar::lowSurrogate(upper));
        } else {
            out += QChar(char16_t(upper));
        }
    }
    return out;
}

} // namespace

EntryPath ParseEntryPath(const QString& storedName) {
    EntryPath result;
    QString name = storedName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    result.isFolder = name.endsWith(QLatin1Char('/'));

    // "//server/share" and "//?/C:/x" (written with backslashes) are absolute on Windows as well.
    if (name.isEmpty() || name.contains(QChar(0))) {
        result.refusal = LangText(QStringLiteral("اسم غير صالح~invalid name"));
    } else if (name.startsWith(QLatin1Char('/'))) {
        result.refusal = LangText(QStringLiteral("مسار مطلق~absolute path"));
    } else if (name.size() >= 2 && name[1] == QLatin1Char(':')) {
        // "C:/x", and "C:x", which Windows reads relative to the current folder of drive C.
        result.refusal = LangText(QStringLiteral("مسار يبدأ بحرف محرك أقراص~path with a drive letter"));
    } else {
        for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (part == QLatin1String("."))
                continue;
            result.refusal = partRefusal(part);
            if (!result.refusal.isEmpty())
                break;
            result.parts << part;
        }
        if (result.refusal.isEmpty() && result.parts.isEmpty() && !result.isFolder)
            result.refusal = LangText(QStringLiteral("اسم غير صالح~invalid name"));
    }
    if (!result.refusal.isEmpty())
        result.parts.clear();
    return result;
}

QString EntryNameSet::Add(const EntryPath& path) {
    const QString spelled = path.parts.join(QLatin1Char('/'));
    const QString key = upperPerCharacter(spelled);
    const auto it = seen_.constFind(key);
    if (it == seen_.constEnd()) {
        seen_.insert(key, spelled);
        return {};
    }
    if (it.value() == spelled)
        return {};
    return LangText(QStringLiteral("يختلف عن الملف~differs from the entry")) + QStringLiteral(" \"") +
           it.value() + QStringLiteral("\" ") +
           LangText(QStringLiteral("في حالة الأحرف فقط~only in letter case"));
}
