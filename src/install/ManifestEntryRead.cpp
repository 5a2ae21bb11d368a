/*
 * Reads one zip entry through any read-at-offset function, using only a manifest entry's offsets,
 * method and sizes. ReadManifestEntry first checks the local header against the manifest, then
 * reads the compressed bytes in pieces of up to 64 KiB. Stored bytes pass straight on, and
 * deflated bytes go through a raw zlib inflater into the caller's buffer. Every output piece
 * passes through Arrivals, which caps the total at the entry's size and keeps the CRC-32 and
 * SHA-256 that Finish compares at the end.
 */
#include "ManifestEntryRead.h"

#include <QCryptographicHash>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Zip method numbers for stored and deflated data.
constexpr quint16 Stored = 0;
constexpr quint16 Deflated = 8;
constexpr std::size_t ReadPiece = std::size_t(1) << 16;

quint16 u16(const char* p) {
    return quint16(quint8(p[0]) | quint8(p[1]) << 8);
}

struct InflateEnd {
    void operator()(z_stream* z) const {
        inflateEnd(z);
        delete z;
    }
};
using Inflater = std::unique_ptr<z_stream, InflateEnd>;

// A negative window size selects raw deflate without a zlib header, as zip stores it. On a failed
// init the stream is deleted here without inflateEnd.
Inflater newInflater() {
    auto* z = new z_stream{};
    if (inflateInit2(z, -MAX_WBITS) != Z_OK) {
        delete z;
        return nullptr;
    }
    return Inflater(z);
}

// What arrives of the entry: counted, checksummed and hashed before it is handed on.
class Arrivals {
public:
    Arrivals(const ManifestEntry& entry, const EntrySink& take) : entry_(entry), take_(take) {}
    // received_ is kept at or below entry_.size, so this subtraction cannot wrap. With size 100
    // and 90 received, a 20-byte piece is refused before any of it reaches the sink.
    bool Add(const char* data, std::size_t size, QString& error) {
        if (size > entry_.size - received_) {
            error = QStringLiteral("\"%1\" holds more than its %2 bytes").arg(entry_.name).arg(entry_.size);
            return false;
        }
        received_ += size;
        crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(data), size);
        sha_.addData(QByteArrayView(data, qsizetype(size)));
        // An empty piece still updates the sums but is not handed to the sink.
        return size == 0 || take_(data, size, error);
    }
    QString Finish() {
        if (received_ != entry_.size)
            return QStringLiteral("\"%1\" holds %2 bytes, not %3")
                .arg(entry_.name)
                .arg(received_)
                .arg(entry_.size);
        if (crc_ != entry_.crc)
            return QStringLiteral("the CRC-32 of \"%1\" does not match").arg(entry_.name);
        if (sha_.result() != entry_.sha256)
            return QStringLiteral("the SHA-256 of \"%1\" does not match").arg(entry_.name);
        return {};
    }

private:
    const ManifestEntry& entry_;
    const EntrySink& take_;
    quint64 received_ = 0;
    // A null buffer gives zlib's starting CRC value.
    uLong crc_ = crc32_z(0, nullptr, 0);
    QCryptographicHash sha_{QCryptographicHash::Sha256};
};

// The method is at byte 8, and the name and extra lengths at 26 and 28 place the data. A header at
// 1000 with name 12 and extra 4 puts the data at 1046.
QString checkLocalHeader(const ManifestEntry& entry, const PackageReadFn& read) {
    char header[ZipLocalHeaderSize];
    if (!read(entry.headerOffset, header, sizeof header))
        return QStringLiteral("cannot read the local header of \"%1\"").arg(entry.name);
    if (std::memcmp(header, "PK\x03\x04", 4) != 0)
        return QStringLiteral("no local header of \"%1\" where the manifest says").arg(entry.name);
    if (u16(header + 8) != entry.method)
        return QStringLiteral("the local header of \"%1\" names another method").arg(entry.name);
    if (entry.headerOffset + ZipLocalHeaderSize + u16(header + 26) + u16(header + 28) != entry.dataOffset)
        return QStringLiteral("the data of \"%1\" does not begin where the manifest says").arg(entry.name);
    return {};
}

} // namespace

QString ReadManifestEntry(const ManifestEntry& entry, const PackageReadFn& read, std::vector<char>& buffer,
                          const EntrySink& take) {
    if (entry.method != Stored && entry.method != Deflated)
        return QStringLiteral("\"%1\" is packed with method %2, which is read only with the whole package")
            .arg(entry.name)
            .arg(entry.method);
    if (QString error = checkLocalHeader(entry, read); !error.isEmpty())
        return error;
    // A zero-sized buffer would stall the stored loop and leave inflate no room.
    buffer.resize(std::max<std::size_t>(buffer.size(), 1));
    Arrivals arrivals(entry, take);
    Inflater inflater = entry.method == Deflated ? newInflater() : nullptr;
    if (entry.method == Deflated && !inflater)
        return QStringLiteral("cannot start inflating \"%1\"").arg(entry.name);

    // At least one byte, so piece.data() is usable even for an entry with no compressed data.
    std::vector<char> piece(std::min<quint64>(ReadPiece, std::max<quint64>(entry.compressedSize, 1)));
    // Stored data has no stream end to find, so the drain loop after this one is skipped for it.
    bool ended = entry.method == Stored;
    QString error;
    for (quint64 at = 0; at < entry.compressedSize;) {
        const std::size_t n = std::size_t(std::min<quint64>(piece.size(), entry.compressedSize - at));
        if (!read(entry.dataOffset + at, piece.data(), n))
            return QStringLiteral("cannot read the data of \"%1\"").arg(entry.name);
        at += n;
        if (entry.method == Stored) {
            for (std::size_t done = 0; done < n;) {
                // Stored bytes go on in buffer-sized steps, so no piece given to the sink is
                // larger than the buffer.
                const std::size_t step = std::min(buffer.size(), n - done);
                if (!arrivals.Add(piece.data() + done, step, error))
                    return error;
                done += step;
            }
            continue;
        }
        inflater->next_in = reinterpret_cast<Bytef*>(piece.data());
        inflater->avail_in = uInt(n);
        while (inflater->avail_in > 0 && !ended) {
            inflater->next_out = reinterpret_cast<Bytef*>(buffer.data());
            // avail_out is a 32-bit count, so the room offered is capped at 1 GiB.
            inflater->avail_out = uInt(std::min<std::size_t>(buffer.size(), 1u << 30));
            const int rc = inflate(inflater.get(), Z_NO_FLUSH);
            // Z_BUF_ERROR only means no progress was possible and is judged below by the output it
            // gave.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                return QStringLiteral("the data of \"%1\" cannot be inflated").arg(entry.name);
            const std::size_t produced = reinterpret_cast<char*>(inflater->next_out) - buffer.data();
            if (!arrivals.Add(buffer.data(), produced, error))
                return error;
            ended = rc == Z_STREAM_END;
            // With input and room for output, no progress means the data is not deflate.
            if (rc == Z_BUF_ERROR && produced == 0)
                return QStringLiteral("the data of \"%1\" cannot be inflated").arg(entry.name);
        }
        // Input left after the stream's end, in this piece or still unread, means the compressed
        // size holds more than the deflate stream.
        if (ended && (inflater->avail_in > 0 || at < entry.compressedSize))
            return QStringLiteral("\"%1\" has data past the end of its deflated stream").arg(entry.name);
    }
    // The last input may still hold output the buffer could not take at once.
    while (inflater && !ended) {
        inflater->next_out = reinterpret_cast<Bytef*>(buffer.data());
        inflater->avail_out = uInt(std::min<std::size_t>(buffer.size(), 1u << 30));
        const int rc = inflate(inflater.get(), Z_NO_FLUSH);
        const std::size_t produced = reinterpret_cast<char*>(inflater->next_out) - buffer.data();
        // With no input left, any stop short of the stream's end that gives no output means the
        // compressed size cut the stream short.
        if ((rc != Z_OK && rc != Z_STREAM_END) || (produced == 0 && rc != Z_STREAM_END))
            return QStringLiteral("the deflated data of \"%1\" ends early").arg(entry.name);
        if (!arrivals.Add(buffer.data(), produced, error))
            return error;
        ended = rc == Z_STREAM_END;
    }
    // Finish compares size, CRC-32 and SHA-256 in that order and reports the first mismatch.
    return arrivals.Finish();
}
