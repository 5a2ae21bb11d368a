#include "PackageStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
// Where the file stands after a failed read: unknown, so the next read seeks.
constexpr quint64 unknownPosition = ~quint64(0);
} // namespace

PackageStream::PackageStream(QByteArray bytes) : bytes_(std::move(bytes)), size_(quint64(bytes_.size())) {}

PackageStream::PackageStream(const QString& path) : file_(path) {}

bool PackageStream::Open(QString& error) {
    // Unbuffered: the block is the only buffer, so a block costs one read.
    if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        error = file_.errorString();
        return false;
    }
    size_ = quint64(file_.size());
    block_ = std::make_unique<char[]>(blockSize);
    return true;
}

bool PackageStream::seek(quint64 offset) {
    if (offset == filePosition_)
        return true;
    if (offset > quint64(std::numeric_limits<qint64>::max()) || !file_.seek(qint64(offset)))
        return false;
    filePosition_ = offset;
    return true;
}

std::span<const char> PackageStream::At(quint64 offset, quint64 most, QString& error) {
    if (offset >= size_ || most == 0)
        return {};
    if (!block_) {
        const auto length = std::size_t(std::min<quint64>(most, size_ - offset));
        return {bytes_.constData() + offset, length};
    }
    if (offset < blockStart_ || offset - blockStart_ >= blockFilled_) {
        // The next entry's data lies a local header past where the file stands: read on from there
        // rather than seek, and skip the header in the block.
        const bool readOn = offset >= filePosition_ && offset - filePosition_ < blockSize / 2;
        const quint64 from = readOn ? filePosition_ : offset;
        if (!seek(from)) {
            error = file_.errorString();
            return {};
        }
        const qint64 n = file_.read(block_.get(), qint64(blockSize));
        if (n < 0) {
            error = file_.errorString();
            blockFilled_ = 0;
            filePosition_ = unknownPosition;
            return {};
        }
        blockStart_ = from;
        blockFilled_ = std::size_t(n);
        filePosition_ = from + quint64(n);
        if (offset - blockStart_ >= blockFilled_)
            return {};
    }
    const std::size_t at = std::size_t(offset - blockStart_);
    return {block_.get() + at, std::size_t(std::min<quint64>(most, blockFilled_ - at))};
}

bool PackageStream::ReadAt(quint64 offset, void* data, std::size_t size) {
    if (offset > size_ || size > size_ - offset)
        return false;
    if (!block_) {
        std::memcpy(data, bytes_.constData() + offset, size);
        return true;
    }
    if (!seek(offset) || file_.read(static_cast<char*>(data), qint64(size)) != qint64(size)) {
        filePosition_ = unknownPosition;
        return false;
    }
    filePosition_ = offset + size;
    return true;
}
