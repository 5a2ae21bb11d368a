#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstddef>
#include <memory>
#include <span>

// The package's bytes for the extraction, read front to back. Entries lie one after the other, so
// their data is read ahead in large blocks from where the last block ended: one read per block and
// no seek between entries, where libzip seeks and reads in small pieces for every entry.
class PackageStream {
public:
    static constexpr std::size_t blockSize = std::size_t(1) << 20;

    // The package held in memory, read in place.
    explicit PackageStream(QByteArray bytes);
    // The package file; Open() must succeed before anything is read.
    explicit PackageStream(const QString& path);
    bool Open(QString& error);
    quint64 Size() const { return size_; }

    // Up to `most` bytes at `offset`, valid until the next call; empty at the end of the package or
    // on a read error (then `error` is set).
    std::span<const char> At(quint64 offset, quint64 most, QString& error);
    // Exactly `size` bytes at `offset`, read apart from the block (small reads at many places, such as
    // the local headers checked before the extraction); false when they are not all there.
    bool ReadAt(quint64 offset, void* data, std::size_t size);

private:
    bool seek(quint64 offset);

    QByteArray bytes_;
    QFile file_;
    quint64 size_ = 0;
    std::unique_ptr<char[]> block_;
    quint64 blockStart_ = 0;
    std::size_t blockFilled_ = 0;
    quint64 filePosition_ = 0;
};
