/*
 * Turns a package manifest into its tab-separated text and parses such text back, accepting only
 * the exact form that ManifestText writes. ParseManifest checks the whole text in a fixed order:
 * its size, the final newline, the line count and the header. It then reads the package line and
 * each entry line through parseEntry. Each name goes through ParseEntryPath, so a name the
 * extraction would refuse, a repeated path or a case twin fails the parse. Last, the entries are
 * sorted by local header offset so that neighbours whose byte ranges overlap are refused.
 */
#include "PackageManifest.h"

#include "EntryPath.h"

#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace {

constexpr QByteArrayView Header = "ZelvorCloud package manifest 1";
constexpr QByteArrayView PackageTag = "package";
constexpr int EntryFields = 8;
// A zip name and extra field hold at most 65535 bytes each.
constexpr quint64 MaxLocalHeaderSize = ZipLocalHeaderSize + 2 * 0xFFFF;

// The pieces of `text` between the separators, views into it.
QList<QByteArrayView> splitView(QByteArrayView text, char separator) {
    QList<QByteArrayView> pieces;
    qsizetype from = 0;
    // Each separator closes one piece, and the rest after the last one is the final piece: "a\tb"
    // gives "a" and "b", and an empty view gives one empty piece.
    for (qsizetype at = text.indexOf(separator); at >= 0; at = text.indexOf(separator, from)) {
        pieces << text.sliced(from, at - from);
        from = at + 1;
    }
    pieces << text.sliced(from);
    return pieces;
}

// Only the canonical spelling passes: "0" is accepted, but "007", "", "+7" and "-7" are not.
std::optional<quint64> decimal(QByteArrayView field) {
    // 15 digits hold every number up to ManifestMaxNumber and cannot overflow.
    if (field.isEmpty() || field.size() > 15 || (field.size() > 1 && field[0] == '0'))
        return std::nullopt;
    quint64 value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Fifteen digits stay below 10^15, well inside quint64, so the running value cannot wrap
        // before the ManifestMaxNumber test.
        value = value * 10 + quint64(c - '0');
    }
    if (value > ManifestMaxNumber)
        return std::nullopt;
    return value;
}

std::optional<QByteArray> hexBytes(QByteArrayView field, qsizetype bytes) {
    // Only lower-case digits of exactly twice the byte count pass, the same form toHex writes, so
    // "ABCD" is refused where "abcd" is accepted.
    if (field.size() != 2 * bytes)
        return std::nullopt;
    for (const char c : field) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    }
    return QByteArray::fromHex(field.toByteArray());
}

QByteArray hexNumber(quint32 value) {
    // Pads on the left to the fixed eight digits, so 0x1f is written as "0000001f".
    return QByteArray::number(value, 16).rightJustified(8, '0');
}

// Returns nullopt_t so that callers can return its result straight as an empty optional. `error`
// may be null, and then only the empty result remains.
std::nullopt_t refuse(QString* error, const QString& why) {
    if (error)
        *error = QStringLiteral("manifest refused: ") + why;
    return std::nullopt;
}

std::nullopt_t refuseLine(QString* error, qsizetype line, const QString& why) {
    return refuse(error, QStringLiteral("line %1: %2").arg(line + 1).arg(why));
}

// The entry on one line, checked on its own; false with `error` set.
bool parseEntry(const QList<QByteArrayView>& fields, quint64 zipSize, ManifestEntry& entry, QString& why) {
    if (fields.size() != EntryFields) {
        why = QStringLiteral("an entry has %1 fields").arg(EntryFields);
        return false;
    }
    // An initial byte order mark is part of the name, not skipped.
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    entry.name = utf8(fields[0]);
    if (utf8.hasError() || entry.name.isEmpty()) {
        why = QStringLiteral("the name is not UTF-8 text");
        return false;
    }
    const auto size = decimal(fields[1]);
    const auto compressed = decimal(fields[2]);
    const auto method = decimal(fields[3]);
    const auto crc = hexBytes(fields[4], 4);
    const auto sha = hexBytes(fields[5], 32);
    const auto header = decimal(fields[6]);
    const auto data = decimal(fields[7]);
    if (!size || !compressed || !method || *method > 0xFFFF || !crc || !sha || !header || !data) {
        why = QStringLiteral("a field of \"%1\" is not in its form").arg(entry.name);
        return false;
    }
    entry.size = *size;
    entry.compressedSize = *compressed;
    entry.method = quint16(*method);
    // The four bytes are read big-endian, the order in which hexNumber writes them: "0000001f"
    // gives bytes 00 00 00 1f, which is 0x1f.
    entry.crc = quint32(quint8((*crc)[0])) << 24 | quint32(quint8((*crc)[1])) << 16 |
                quint32(quint8((*crc)[2])) << 8 | quint32(quint8((*crc)[3]));
    entry.sha256 = *sha;
    entry.headerOffset = *header;
    entry.dataOffset = *data;
    if (entry.method == 0 && entry.size != entry.compressedSize) {
        why = QStringLiteral("\"%1\" is stored but its sizes differ").arg(entry.name);
        return false;
    }
    // The local header holds at least its fixed part and a name of one byte.
    if (entry.dataOffset <= entry.headerOffset + ZipLocalHeaderSize ||
        entry.dataOffset - entry.headerOffset > MaxLocalHeaderSize) {
        why = QStringLiteral("the data of \"%1\" does not follow its local header").arg(entry.name);
        return false;
    }
    // Both addends are at most 2^48, so DataEnd cannot overflow here.
    if (entry.DataEnd() > zipSize) {
        why = QStringLiteral("\"%1\" lies past the end of the zip").arg(entry.name);
        return false;
    }
    return true;
}

} // namespace

QByteArray ManifestText(const PackageManifest& manifest) {
    QByteArray text = Header.toByteArray() + '\n';
    text += PackageTag.toByteArray() + '\t' + QByteArray::number(manifest.zipSize) + '\t' +
            manifest.zipSha256.toHex() + '\t' + QByteArray::number(qulonglong(manifest.entries.size())) +
            '\n';
    for (const ManifestEntry& e : manifest.entries) {
        text += e.name.toUtf8() + '\t' + QByteArray::number(e.size) + '\t' +
                QByteArray::number(e.compressedSize) + '\t' + QByteArray::number(e.method) + '\t' +
                hexNumber(e.crc) + '\t' + e.sha256.toHex() + '\t' + QByteArray::number(e.headerOffset) +
                '\t' + QByteArray::number(e.dataOffset) + '\n';
    }
    return text;
}

std::optional<PackageManifest> ParseManifest(const QByteArray& text, QString* error) {
    if (text.size() > ManifestMaxBytes)
        return refuse(error, QStringLiteral("larger than %1 bytes").arg(ManifestMaxBytes));
    if (!text.endsWith('\n'))
        return refuse(error, QStringLiteral("it does not end with a complete line"));
    // A quick bound before any splitting, counting the header line, the package line and one line
    // per entry.
    if (text.count('\n') > ManifestMaxEntries + 2)
        return refuse(error, QStringLiteral("more than %1 entries").arg(ManifestMaxEntries));
    // Dropping the final newline keeps the split from yielding an empty last line. An empty line
    // inside the text becomes an empty piece, which parseEntry then refuses.
    const QList<QByteArrayView> lines = splitView(QByteArrayView(text).chopped(1), '\n');
    if (lines.size() < 2 || lines[0] != Header)
        return refuse(error, QStringLiteral("not a package manifest of this version"));

    PackageManifest manifest;
    const QList<QByteArrayView> head = splitView(lines[1], '\t');
    // Each field is parsed only when the line has exactly four fields, so a short line cannot
    // index past its end. The tag is tested only for zipSize, which is enough because all three
    // values must be present.
    const auto zipSize = head.size() == 4 && head[0] == PackageTag ? decimal(head[1]) : std::nullopt;
    const auto zipSha = head.size() == 4 ? hexBytes(head[2], 32) : std::nullopt;
    const auto count = head.size() == 4 ? decimal(head[3]) : std::nullopt;
    if (!zipSize || !zipSha || !count)
        return refuseLine(error, 1, QStringLiteral("not the package line"));
    if (*count > quint64(ManifestMaxEntries))
        return refuse(error, QStringLiteral("more than %1 entries").arg(ManifestMaxEntries));
    // The announced count must match the lines that follow exactly, so a missing or extra entry
    // line is refused.
    if (quint64(lines.size() - 2) != *count)
        return refuse(error,
                      QStringLiteral("%1 entries announced, %2 listed").arg(*count).arg(lines.size() - 2));
    manifest.zipSize = *zipSize;
    manifest.zipSha256 = *zipSha;

    // Sized up front so that each entry is parsed in place at the index of its line, keeping the
    // lines' order.
    manifest.entries.resize(std::size_t(*count));
    EntryNameSet cases;
    QSet<QString> paths;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        ManifestEntry& entry = manifest.entries[std::size_t(i - 2)];
        QString why;
        if (!parseEntry(splitView(lines[i], '\t'), manifest.zipSize, entry, why))
            return refuseLine(error, i, why);
        const EntryPath path = ParseEntryPath(entry.name);
        if (!path.refusal.isEmpty())
            return refuseLine(error, i, QStringLiteral("\"%1\": %2").arg(entry.name, path.refusal));
        // Names spelled apart that land on one path ("a/b", "a\b", "./a/b") are one file too.
        const QString spelled = path.parts.join(QLatin1Char('/'));
        if (paths.contains(spelled))
            return refuseLine(error, i, QStringLiteral("\"%1\" is listed twice").arg(entry.name));
        paths.insert(spelled);
        // A non-empty result from cases.Add refuses the line, and that text becomes the reason.
        if (const QString twin = cases.Add(path); !twin.isEmpty())
            return refuseLine(error, i, QStringLiteral("\"%1\": %2").arg(entry.name, twin));
    }

    // Entries that share bytes would let one range of the zip stand for two files.
    std::vector<const ManifestEntry*> byOffset;
    byOffset.reserve(manifest.entries.size());
    for (const ManifestEntry& e : manifest.entries)
        byOffset.push_back(&e);
    std::sort(byOffset.begin(), byOffset.end(), [](const ManifestEntry* a, const ManifestEntry* b) {
        return a->headerOffset < b->headerOffset;
    });
    for (std::size_t i = 1; i < byOffset.size(); ++i) {
        // Each entry is compared only with the one before it in offset order. For example, A with
        // header 0, data 40 and compressed size 60 ends at 100, so B with header 90 is refused.
        // Two entries with equal header offsets are always refused, because DataEnd exceeds
        // headerOffset.
        if (byOffset[i]->headerOffset < byOffset[i - 1]->DataEnd())
            return refuse(
                error,
                QStringLiteral("\"%1\" overlaps \"%2\"").arg(byOffset[i]->name, byOffset[i - 1]->name));
    }
    return manifest;
}
