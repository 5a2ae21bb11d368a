// The package manifest's parser: whatever it accepts lies within the rules a setup relies on before
// it fetches a byte range (names that stay below the target folder, no two entries for one path,
// no entry past the zip's end or sharing bytes with another), and is written back byte for byte.
#include "FuzzCheck.h"

#include "EntryPath.h"
#include "PackageManifest.h"

#include <QSet>

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const std::optional<PackageManifest> manifest = ParseManifest(text, &error);
    if (!manifest) {
        FUZZ_CHECK(!error.isEmpty(), QString::fromLatin1(text.left(200).toHex()));
        return 0;
    }
    // The form has one spelling for each manifest.
    FUZZ_CHECK(ManifestText(*manifest) == text, QString::fromLatin1(text.left(200).toHex()));
    FUZZ_CHECK(manifest->entries.size() <= std::size_t(ManifestMaxEntries), QString());
    FUZZ_CHECK(manifest->zipSha256.size() == 32, QString());

    QSet<QString> paths;
    std::vector<std::pair<quint64, quint64>> ranges;
    for (const ManifestEntry& e : manifest->entries) {
        const EntryPath path = ParseEntryPath(e.name);
        FUZZ_CHECK(path.refusal.isEmpty(), e.name);
        const QString key = path.parts.join(QLatin1Char('/'));
        FUZZ_CHECK(!paths.contains(key), e.name);
        paths.insert(key);
        FUZZ_CHECK(e.sha256.size() == 32, e.name);
        FUZZ_CHECK(e.method != 0 || e.size == e.compressedSize, e.name);
        FUZZ_CHECK(e.dataOffset > e.headerOffset + ZipLocalHeaderSize, e.name);
        FUZZ_CHECK(e.dataOffset + e.compressedSize <= manifest->zipSize, e.name);
        ranges.emplace_back(e.headerOffset, e.dataOffset + e.compressedSize);
    }
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i)
        FUZZ_CHECK(ranges[i].first >= ranges[i - 1].second, QString::number(ranges[i].first));
    return 0;
}
