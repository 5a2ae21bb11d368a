/*
 * Builds a manifest from zip bytes held in memory and checks a zip file on disk against a
 * manifest. BuildManifest opens the bytes with the same entry checks an install uses and records
 * each entry's sizes, method, CRC and offsets. It hashes each entry's content through ReadEntry
 * and finally requires the manifest's text to parse. CheckManifestMatchesZip compares the file's
 * size and hash, then libzip's view of each entry, then rereads every entry by the manifest's
 * offsets alone.
 */
#include "ManifestBuild.h"

#include "ManifestEntryRead.h"
#include "PackageEntries.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

// Both paths read entries through a 1 MiB buffer.
constexpr std::size_t PieceSize = std::size_t(1) << 20;

// Lets each refusal be a single return; `error` may be null.
std::nullopt_t refuse(QString* error, const QString& why) {
    if (error)
        *error = why;
    return std::nullopt;
}

QByteArray sha256Of(QIODevice& device) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return hash.addData(&device) ? hash.result() : QByteArray();
}

} // namespace

std::optional<PackageManifest> BuildManifest(const QByteArray& zipBytes, const QString& shownName,
                                             QString* error) {
    const Package package = OpenPackageBytes(zipBytes, shownName);
    if (!package.error.isEmpty())
        return refuse(error, package.error);
    if (package.entries.size() > std::size_t(ManifestMaxEntries))
        return refuse(error,
                      QStringLiteral("%1 has more than %2 entries").arg(shownName).arg(ManifestMaxEntries));
    PackageManifest manifest;
    manifest.zipSize = quint64(zipBytes.size());
    manifest.zipSha256 = QCryptographicHash::hash(zipBytes, QCryptographicHash::Sha256);
    std::vector<char> buffer(PieceSize);
    for (const PackageEntry& e : package.entries) {
        // A ranged read needs the data offset, and the manifest holds the method as 16 bits.
        if (e.dataOffset == NoEntryData || e.method < 0 || e.method > 0xFFFF)
            return refuse(error,
                          QStringLiteral("%1: \"%2\" has no local header or method").arg(shownName, e.name));
        ManifestEntry entry;
        entry.name = e.name;
        entry.size = e.size;
        entry.compressedSize = e.packedSize;
        entry.method = quint16(e.method);
        entry.crc = e.crc;
        entry.headerOffset = e.headerOffset;
        entry.dataOffset = e.dataOffset;
        QCryptographicHash sha(QCryptographicHash::Sha256);
        // The sink only hashes; ReadEntry checks the size and CRC itself, so a package that would
        // fail extraction gets no manifest.
        const QString why = ReadEntry(package, e, buffer, [&](const char* data, std::size_t size, QString&) {
            sha.addData(QByteArrayView(data, qsizetype(size)));
            return true;
        });
        if (!why.isEmpty())
            return refuse(error, QStringLiteral("%1: \"%2\": %3").arg(shownName, e.name, why));
        entry.sha256 = sha.result();
        manifest.entries.push_back(std::move(entry));
    }
    // What a setup will parse: the manifest must pass the parser's every rule.
    if (QString why; !ParseManifest(ManifestText(manifest), &why))
        return refuse(error, QStringLiteral("%1: %2").arg(shownName, why));
    return manifest;
}

QString CheckManifestMatchesZip(const PackageManifest& manifest, const QString& zipPath) {
    QFile file(zipPath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(zipPath, file.errorString());
    if (quint64(file.size()) != manifest.zipSize)
        return QStringLiteral("%1 has %2 bytes, the manifest names %3")
            .arg(zipPath)
            .arg(file.size())
            .arg(manifest.zipSize);
    // Hashing reads the file to its end; OpenPackage below opens the path anew.
    if (sha256Of(file) != manifest.zipSha256)
        return QStringLiteral("the SHA-256 of %1 is not the manifest's").arg(zipPath);

    const Package package = OpenPackage(zipPath);
    if (!package.error.isEmpty())
        return package.error;
    if (package.entries.size() != manifest.entries.size())
        return QStringLiteral("%1 has %2 entries, the manifest lists %3")
            .arg(zipPath)
            .arg(package.entries.size())
            .arg(manifest.entries.size());
    // Every read seeks this QFile first, and a short read counts as failure.
    const PackageReadFn read = [&file](quint64 offset, void* data, std::size_t size) {
        return file.seek(qint64(offset)) && file.read(static_cast<char*>(data), qint64(size)) == qint64(size);
    };
    std::vector<char> buffer(PieceSize);
    // Entries are compared by position, so the manifest must keep the central directory's order.
    for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
        const ManifestEntry& m = manifest.entries[i];
        const PackageEntry& z = package.entries[i];
        if (m.name != z.name || m.size != z.size || m.compressedSize != z.packedSize ||
            m.method != z.method || m.crc != z.crc)
            return QStringLiteral("entry %1 of %2 is \"%3\" with other sizes, method or CRC-32 than the "
                                  "manifest's \"%4\"")
                .arg(i)
                .arg(zipPath, z.name, m.name);
        // The sink throws the bytes away: only the reader's checks of header, size, CRC-32 and
        // SHA-256 decide.
        const QString why =
            ReadManifestEntry(m, read, buffer, [](const char*, std::size_t, QString&) { return true; });
        if (!why.isEmpty())
            return why;
    }
    return {};
}
