#pragma once

#include "EntryPath.h"
#include "PackageStream.h"
#include "ZipHandle.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

struct PackageEntry {
    zip_uint64_t index = 0;
    QString name; // as stored, for messages
    EntryPath path;
    quint64 size = 0;      // uncompressed, zip64 sizes in full
    unsigned unixMode = 0; // permission bits when the archive records them, else 0
    // How its data is stored, from the central directory, and where that data begins (after the local
    // header; NoEntryData without one). Stored and deflated data is read by us, the rest by libzip.
    zip_int32_t method = ZIP_CM_DEFAULT; // ZIP_CM_DEFAULT when libzip does not say
    quint64 packedSize = 0;
    quint32 crc = 0;
    quint64 dataOffset = 0;
    quint64 headerOffset = 0; // where its local header begins, as the central directory says
};

// An opened client package whose every entry has been checked. When `error` is set nothing may be
// extracted from it.
struct Package {
    static constexpr std::size_t readBufferSize = std::size_t(1) << 20;
    std::unique_ptr<char[]> readBuffer;    // the archive file's stream buffer; outlives the archive
    QByteArray bytes;                      // the package when it is held in memory; outlives the archive
    std::unique_ptr<PackageStream> stream; // the entries' data, read front to back
    ZipArchivePtr archive;
    std::vector<PackageEntry> entries;
    quint64 total = 0; // sum of the uncompressed sizes
    QString error;
};

// Opens the package and checks every entry before anything is written: names, types, methods,
// sizes and where each entry's data lies.
Package OpenPackage(const QString& zipFile);
// The same for a package held in memory; `shownName` names it in messages.
Package OpenPackageBytes(const QByteArray& bytes, const QString& shownName);

// `lead "name": why.` with exactly one full stop at the end, whatever `why` brings (system messages
// and nested ones of ours end with their own).
QString NamedFailure(const QString& lead, const QString& name, const QString& why);

// Receives one piece of an entry's data; false (with `error` set) stops the reading.
using EntrySink = std::function<bool(const char* data, std::size_t size, QString& error)>;

// Reads a file entry's data in pieces of at most `buffer`'s size and hands each to `take`. Data past
// the entry's recorded size stops the reading before that piece is handed on, so no more than the
// recorded size ever arrives; the checksum is compared at the end. Returns an empty string, or why
// the entry cannot be read.
QString ReadEntry(const Package& package, const PackageEntry& entry, std::vector<char>& buffer,
                  const EntrySink& take);
