/*
 * Finds where each entry of a libzip-opened archive lies and refuses the package when two entries
 * share bytes. CheckEntryRanges scans the package's last 22 + 65535 bytes backwards for end-record
 * signatures and passes each one to directoryOffsets. That function follows a zip64 locator when
 * there is one, rereads the central directory through the caller's read function, and checks each
 * header against libzip's raw name and compressed size. Every directory that passes must give the
 * same local header offsets. Each offset then becomes a half-open range from the local header
 * through the compressed data, and the ranges are sorted and compared neighbour to neighbour. The
 * `examined` set, shared across calls, makes each distinct (offset, size) directory read at most
 * once.
 */
#include "EntryRanges.h"

#include "LangText.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace {

// The fixed part of the end record; a comment of up to MaxCommentSize bytes may follow it, so the
// record starts no earlier than 22 + 65535 bytes before the package's end.
constexpr quint64 EndRecordSize = 22;
constexpr quint64 MaxCommentSize = 0xFFFF;
// The zip64 locator sits right before the end record; the zip64 end record it points to holds the
// 64-bit entry count, directory size and offset at bytes 32, 40 and 48.
constexpr quint64 Zip64LocatorSize = 20;
constexpr quint64 Zip64EndRecordSize = 56;
// Fixed parts of a central and a local header, before their variable name, extra and comment
// fields.
constexpr quint64 CentralHeaderSize = 46;
constexpr quint64 LocalHeaderSize = 30;

// Little-endian reads byte by byte, as zip stores its fields, with no alignment needed: bytes 0x34
// 0x12 give 0x1234.
quint16 u16(const char* p) {
    return quint16(quint8(p[0]) | quint8(p[1]) << 8);
}
quint32 u32(const char* p) {
    return quint32(u16(p)) | quint32(u16(p + 2)) << 16;
}
quint64 u64(const char* p) {
    return quint64(u32(p)) | quint64(u32(p + 4)) << 32;
}

// A half-open span [begin, end) of package bytes one entry occupies; `index` breaks sort ties and
// names the entry in a refusal.
struct Range {
    quint64 begin = 0;
    quint64 end = 0;
    zip_uint64_t index = 0;
};

// Empty on a span outside the package or a failed read, so callers test the size or signature. The
// bound uses packageSize - offset rather than offset + size, so a huge size cannot wrap past the
// check.
QByteArray readBytes(const PackageReadFn& read, quint64 packageSize, quint64 offset, quint64 size) {
    if (offset > packageSize || size > packageSize - offset)
        return {};
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (!read(offset, bytes.data(), std::size_t(size)))
        return {};
    return bytes;
}

// The local header offsets of the entries as listed by the directory whose end record lies at
// `endAt`, or nothing when that directory is not the one libzip read or was examined before (many
// end records may name one directory; it is read once).
std::optional<std::vector<quint64>> directoryOffsets(zip_t* archive, zip_uint64_t count, quint64 packageSize,
                                                     const PackageReadFn& read, quint64 endAt,
                                                     const char* end,
                                                     std::set<std::pair<quint64, quint64>>& examined) {
    // Classic end record: entry total at 10, directory size at 12, directory offset at 16.
    quint64 entries = u16(end + 10);
    quint64 size = u32(end + 12);
    quint64 offset = u32(end + 16);
    // Below 20 bytes into the package there is no room for a locator, and the 16- and 32-bit
    // fields stand.
    if (endAt >= Zip64LocatorSize) {
        const QByteArray locator = readBytes(read, packageSize, endAt - Zip64LocatorSize, Zip64LocatorSize);
        if (locator.startsWith("PK\x06\x07")) {
            const QByteArray record =
                readBytes(read, packageSize, u64(locator.constData() + 8), Zip64EndRecordSize);
            // A locator pointing at anything but a zip64 end record makes this end record
            // unusable.
            if (!record.startsWith("PK\x06\x06"))
                return std::nullopt;
            entries = u64(record.constData() + 32);
            size = u64(record.constData() + 40);
            offset = u64(record.constData() + 48);
        }
    }
    // A count that differs from libzip's marks a directory libzip did not read. A pair already in
    // `examined` was checked through an earlier end record, so it is not returned twice.
    if (entries != count || !examined.insert({offset, size}).second)
        return std::nullopt;
    const QByteArray directory = readBytes(read, packageSize, offset, size);
    if (directory.size() != qsizetype(size))
        return std::nullopt;

    std::vector<quint64> offsets;
    offsets.reserve(std::size_t(count));
    qsizetype at = 0;
    // Headers are walked in order, so offsets[i] belongs to libzip's index i.
    for (zip_uint64_t i = 0; i < count; ++i) {
        if (directory.size() - at < qsizetype(CentralHeaderSize))
            return std::nullopt;
        const char* h = directory.constData() + at;
        if (std::memcmp(h, "PK\x01\x02", 4) != 0)
            return std::nullopt;
        const qsizetype nameLength = u16(h + 28);
        const qsizetype extraLength = u16(h + 30);
        const qsizetype commentLength = u16(h + 32);
        // The name, extra and comment must fit in what is left of the directory; three 16-bit
        // lengths cannot overflow qsizetype.
        if (directory.size() - at - qsizetype(CentralHeaderSize) < nameLength + extraLength + commentLength)
            return std::nullopt;
        quint64 uncompressed = u32(h + 24);
        quint64 compressed = u32(h + 20);
        quint64 local = u32(h + 42);
        // The zip64 extra field holds, in this order, the values whose 32-bit fields are all ones.
        const char* extra = h + CentralHeaderSize + nameLength;
        // Walks (id, length, data) blocks; a block claiming more than remains ends the walk and
        // leaves the 32-bit values as read.
        for (qsizetype e = 0; e + 4 <= extraLength;) {
            const quint16 id = u16(extra + e);
            const qsizetype length = u16(extra + e + 2);
            if (e + 4 + length > extraLength)
                break;
            if (id == 0x0001) {
                const char* field = extra + e + 4;
                qsizetype left = length;
                // Takes the next 8 bytes only for a saturated field. If only the offset is
                // 0xFFFFFFFF, the field's first 8 bytes are the offset.
                const auto take = [&](quint64& value) {
                    if (value == 0xFFFFFFFF && left >= 8) {
                        value = u64(field);
                        field += 8;
                        left -= 8;
                    }
                };
                // This order follows the zip64 field's layout; reordering these calls would
                // misread the values.
                take(uncompressed);
                take(compressed);
                take(local);
                break;
            }
            e += 4 + length;
        }
        const char* rawName = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
        zip_stat_t st;
        zip_stat_init(&st);
        // The raw name compares the directory's own bytes, whatever encoding libzip would
        // otherwise convert.
        if (!rawName || zip_stat_index(archive, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_COMP_SIZE) ||
            st.comp_size != compressed || qsizetype(std::strlen(rawName)) != nameLength ||
            std::memcmp(rawName, h + CentralHeaderSize, std::size_t(nameLength)) != 0)
            return std::nullopt;
        offsets.push_back(local);
        at += qsizetype(CentralHeaderSize) + nameLength + extraLength + commentLength;
    }
    return offsets;
}

QString refusedDirectory() {
    return LangText(QStringLiteral("فهرس الحزمة غير متسق~the package's directory is not consistent"));
}

} // namespace

std::optional<RangeRefusal> CheckEntryRanges(zip_t* archive, quint64 packageSize, const PackageReadFn& read,
                                             std::vector<quint64>* dataOffsets,
                                             std::vector<quint64>* headerOffsets) {
    const zip_int64_t signedCount = zip_get_num_entries(archive, 0);
    // Zero entries, or libzip's -1, leave nothing to overlap.
    if (signedCount <= 0)
        return std::nullopt;
    const auto count = zip_uint64_t(signedCount);

    // Every end record the tail holds is tried, since a comment may hold one more. All directories
    // that agree with libzip's entries must also agree on where those lie.
    const quint64 tailSize = std::min(packageSize, EndRecordSize + MaxCommentSize);
    const QByteArray tail = readBytes(read, packageSize, packageSize - tailSize, tailSize);
    std::optional<std::vector<quint64>> offsets;
    std::set<std::pair<quint64, quint64>> examined;
    // Starts at the last place a full 22-byte record fits; for a 100-byte package `at` starts at
    // 78. A package under 22 bytes, or a failed tail read, finds no directory.
    for (qsizetype at = tail.size() - qsizetype(EndRecordSize); at >= 0; --at) {
        if (std::memcmp(tail.constData() + at, "PK\x05\x06", 4) != 0)
            continue;
        // The tail begins at packageSize - tailSize, which turns `at` into an absolute offset.
        auto found = directoryOffsets(archive, count, packageSize, read, packageSize - tailSize + quint64(at),
                                      tail.constData() + at, examined);
        if (!found)
            continue;
        // Two directories libzip could have read, placing entries differently, leave the entries'
        // true place unknown.
        if (offsets && *offsets != *found)
            return RangeRefusal{-1, refusedDirectory()};
        offsets = std::move(found);
    }
    if (!offsets)
        return RangeRefusal{-1, refusedDirectory()};

    if (headerOffsets)
        *headerOffsets = *offsets;
    std::vector<Range> ranges;
    ranges.reserve(std::size_t(count));
    if (dataOffsets)
        dataOffsets->assign(std::size_t(count), NoEntryData);
    for (zip_uint64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        zip_stat_index(archive, i, 0, &st);
        const quint64 begin = (*offsets)[i];
        char local[LocalHeaderSize];
        // A missing local header fails when the entry is read; its range is then the header alone.
        quint64 length = LocalHeaderSize;
        // The bounds are tested by subtraction to avoid overflow before the read; without a
        // signature the length stays 30.
        if (begin <= packageSize && LocalHeaderSize <= packageSize - begin &&
            read(begin, local, sizeof local) && std::memcmp(local, "PK\x03\x04", 4) == 0) {
            // Name length at 26 and extra length at 28 of the local header; with name 8 and extra
            // 0, the data starts at begin + 38.
            const quint64 header = LocalHeaderSize + u16(local + 26) + u16(local + 28);
            length = header + st.comp_size;
            if (dataOffsets)
                (*dataOffsets)[i] = begin + header;
        }
        // A sum that wraps is clamped to the largest offset, so the range still covers the rest.
        const quint64 end = begin + length < begin ? ~quint64(0) : begin + length;
        ranges.push_back({begin, end, i});
    }
    // Ties on begin sort by index, so the refused entry is the same on every run.
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.index < b.index;
    });
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        // Sorted by start, any two that overlap make some neighbouring pair overlap as well.
        const Range& previous = ranges[i - 1];
        // An end equal to the next begin only touches it. The later-sorted entry is refused, with
        // the previous one named.
        if (ranges[i].begin < previous.end) {
            const char* other = zip_get_name(archive, previous.index, 0);
            return RangeRefusal{
                zip_int64_t(ranges[i].index),
                LangText(QStringLiteral("بياناته تتداخل مع بيانات الملف~its data overlaps that "
                                        "of the entry")) +
                    QStringLiteral(" \"") + QString::fromUtf8(other ? other : "") + QLatin1Char('"')};
        }
    }
    return std::nullopt;
}
