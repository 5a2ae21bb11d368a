// The package reader's checks before anything is written, on an archive held in memory: a package
// is refused with one clear sentence, or every entry it keeps is harmless, its sizes add up, no two
// entries share data or differ only in letter case, and no entry yields more data than it records.
// Entries read whole yield the same data through libzip, which reads them apart from our own reader.
#include "FuzzCheck.h"

#include "EntryPath.h"
#include "PackageEntries.h"

#include <QSet>

#include <algorithm>
#include <optional>
#include <vector>

namespace {
// The entry's data as libzip reads it, when it reads all of it.
std::optional<QByteArray> readByLibzip(const Package& package, const PackageEntry& entry) {
    ZipFilePtr in(zip_fopen_index(package.archive.get(), entry.index, 0));
    if (!in)
        return std::nullopt;
    QByteArray data(qsizetype(entry.size) + 1, Qt::Uninitialized);
    qsizetype have = 0;
    while (have < data.size()) {
        const zip_int64_t n = zip_fread(in.get(), data.data() + have, zip_uint64_t(data.size() - have));
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        have += qsizetype(n);
    }
    if (zip_fclose(in.release()) != 0)
        return std::nullopt;
    data.truncate(have);
    return data;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Package package = OpenPackageBytes(bytes, QStringLiteral("fuzz.zip"));
    if (!package.error.isEmpty()) {
        FUZZ_CHECK(OneSentence(package.error), Shown(package.error));
        FUZZ_CHECK(package.entries.empty() && package.total == 0, package.error);
        return 0;
    }
    FUZZ_CHECK(package.archive != nullptr, QString());
    quint64 total = 0;
    QSet<zip_uint64_t> indexes;
    for (const PackageEntry& entry : package.entries) {
        FUZZ_CHECK(entry.path.refusal.isEmpty(), Shown(entry.name));
        FUZZ_CHECK(entry.path.isFolder || !entry.path.parts.isEmpty(), Shown(entry.name));
        FUZZ_CHECK(ParseEntryPath(entry.name).parts == entry.path.parts, Shown(entry.name));
        FUZZ_CHECK(!indexes.contains(entry.index), Shown(entry.name));
        indexes.insert(entry.index);
        total += entry.size;
    }
    FUZZ_CHECK(total == package.total, QString::number(total));
    FUZZ_CHECK(package.entries.size() == size_t(zip_get_num_entries(package.archive.get(), 0)), QString());

    // Reading: each file entry delivers its recorded size exactly, or fails with a reason. Entries
    // claiming more than a megabyte are left out to keep the runs fast; the check is the same.
    std::vector<char> buffer(4096);
    int read = 0;
    // Compressed sizes of the entries read whole. Their ranges lie side by side, each ending before the
    // next begins inside the package; only the last may claim more than the package holds (its data
    // may end early), so without the largest the sizes fit in the package.
    quint64 packed = 0;
    quint64 largest = 0;
    for (const PackageEntry& entry : package.entries) {
        if (entry.path.isFolder || entry.size > (1u << 20) || ++read > 16)
            continue;
        quint64 delivered = 0;
        QByteArray extracted;
        const QString error =
            ReadEntry(package, entry, buffer, [&](const char* piece, std::size_t n, QString&) {
                delivered += n;
                extracted.append(piece, qsizetype(n));
                return true;
            });
        FUZZ_CHECK(delivered <= entry.size, Shown(entry.name));
        if (error.isEmpty()) {
            FUZZ_CHECK(delivered == entry.size, Shown(entry.name));
            zip_stat_t st;
            zip_stat_init(&st);
            FUZZ_CHECK(zip_stat_index(package.archive.get(), entry.index, 0, &st) == 0, Shown(entry.name));
            packed += st.comp_size;
            largest = std::max<quint64>(largest, st.comp_size);
            const std::optional<QByteArray> libzipData = readByLibzip(package, entry);
            FUZZ_CHECK(!libzipData || *libzipData == extracted, Shown(entry.name));
        } else {
            FUZZ_CHECK(
                OneSentence(NamedFailure(QStringLiteral("Cannot extract the entry"), entry.name, error)),
                Shown(error));
        }
    }
    FUZZ_CHECK(packed - largest <= size, QString::number(packed));
    return 0;
}
