#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The manifest of a client package: what each entry holds and where its bytes lie in the zip, so
// that a setup can compare entries with installed files and fetch single entries by byte range.
// It is UTF-8 text, one line per record, fields separated by tabs, every line ending in "\n":
//
//   ZelvorCloud package manifest 1
//   package <TAB> zip size <TAB> zip SHA-256 <TAB> number of entries
//   name <TAB> size <TAB> compressed size <TAB> method <TAB> CRC-32 <TAB> SHA-256
//        <TAB> local header offset <TAB> data offset                              (one per entry)
//
// Numbers are decimal without sign or leading zeros; the CRC-32 is 8 and a SHA-256 64 lower-case
// hex digits; the SHA-256 of an entry is that of its unpacked data. Entries follow the zip's
// central directory; a name is the one the extraction reads (the stored name, UTF-8). Nothing may
// follow the last entry. The parser takes exactly this form and nothing else.

inline constexpr int ManifestMaxEntries = 100000;
inline constexpr qsizetype ManifestMaxBytes = qsizetype(32) << 20;
// No zip offset or size beyond this (256 TiB), so that sums of two never overflow.
inline constexpr quint64 ManifestMaxNumber = quint64(1) << 48;
// The fixed part of a zip local header; its name and extra field follow.
inline constexpr quint64 ZipLocalHeaderSize = 30;

struct ManifestEntry {
    QString name;
    quint64 size = 0;           // unpacked
    quint64 compressedSize = 0; // as stored in the zip
    quint16 method = 0;         // the zip's compression method (0 stored, 8 deflated)
    quint32 crc = 0;
    QByteArray sha256;        // 32 bytes, of the unpacked data
    quint64 headerOffset = 0; // where the entry's local header begins
    quint64 dataOffset = 0;   // where its compressed data begins
    // One past its last byte of data: an entry's bytes in the zip are [headerOffset, DataEnd()).
    quint64 DataEnd() const { return dataOffset + compressedSize; }
    bool operator==(const ManifestEntry&) const = default;
};

struct PackageManifest {
    quint64 zipSize = 0;
    QByteArray zipSha256; // 32 bytes
    std::vector<ManifestEntry> entries;
    bool operator==(const PackageManifest&) const = default;
};

// The manifest in the text form above.
QByteArray ManifestText(const PackageManifest& manifest);

// The manifest the text describes, or nothing with `error` saying why it is refused: any departure
// from the form, more than ManifestMaxEntries entries or ManifestMaxBytes bytes, a name the
// extraction would refuse or a second entry for one path, a stored entry whose sizes differ, an
// entry whose bytes lie past the zip's end or share bytes with another's.
std::optional<PackageManifest> ParseManifest(const QByteArray& text, QString* error = nullptr);
