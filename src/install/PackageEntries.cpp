#include "PackageEntries.h"

#include "EntryRanges.h"
#include "LangText.h"
#include "TargetFolder.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// File type bits of a Unix mode as stored in the high half of the external attributes.
constexpr unsigned typeMask = 0170000;
constexpr unsigned typeFolder = 0040000;
constexpr unsigned typeFile = 0100000;
constexpr unsigned typeLink = 0120000;

QString entryRefused(const QString& name, const QString& why) {
    return NamedFailure(LangText(QStringLiteral("رُفضت حزمة البرامج بسبب الملف~The program package was "
                                                "refused because of the entry")),
                        name, why);
}

QString packageFailed(const QString& shownName, const QString& why) {
    return NamedFailure(LangText(QStringLiteral("تعذر فتح حزمة البرامج~Cannot open the program package")),
                        shownName, why);
}

QString checkEntry(zip_t* archive, zip_uint64_t index, PackageEntry& entry) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0)
        return entryRefused(QString::number(index), QString::fromUtf8(zip_strerror(archive)));
    entry.index = index;
    entry.name = QString::fromUtf8(st.name ? st.name : "");
    entry.path = ParseEntryPath(entry.name);
    if (!entry.path.refusal.isEmpty())
        return entryRefused(entry.name, entry.path.refusal);
    if (!(st.valid & ZIP_STAT_SIZE))
        return entryRefused(entry.name, LangText(QStringLiteral("حجمه غير معروف~its size is unknown")));
    entry.size = st.size;
    constexpr zip_uint64_t needed = ZIP_STAT_COMP_METHOD | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
    if ((st.valid & needed) == needed) {
        entry.method = st.comp_method;
        entry.packedSize = st.comp_size;
        entry.crc = st.crc;
    }

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX) {
        const unsigned mode = attributes >> 16;
        const unsigned type = mode & typeMask;
        if (type == typeLink)
            return entryRefused(entry.name, LangText(QStringLiteral("رابط رمزي~symbolic link")));
        if (type == typeFolder)
            entry.path.isFolder = true;
        else if (type != 0 && type != typeFile)
            return entryRefused(entry.name, LangText(QStringLiteral("ملف خاص~special file")));
        entry.unixMode = mode & 0777;
    }
    if (entry.path.isFolder)
        return {};
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        return entryRefused(entry.name, LangText(QStringLiteral("ملف مشفر~encrypted entry")));
    if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
        return entryRefused(entry.name,
                            LangText(QStringLiteral("طريقة ضغط غير مدعومة~unsupported compression "
                                                    "method")) +
                                QStringLiteral(" ") + QString::number(st.comp_method));
    return {};
}

// Checks every entry of the opened archive; on a refusal `error` is set and no entry kept.
void checkEntries(Package& package, const QString& shownName, quint64 packageSize,
                  const PackageReadFn& read) {
    const auto refuse = [&](const QString& error) {
        package.error = error;
        package.entries.clear();
        package.total = 0;
    };
    const zip_int64_t count = zip_get_num_entries(package.archive.get(), 0);
    package.entries.reserve(count > 0 ? std::size_t(count) : 0);
    EntryNameSet names;
    for (zip_int64_t i = 0; i < count; ++i) {
        PackageEntry entry;
        QString error = checkEntry(package.archive.get(), zip_uint64_t(i), entry);
        if (error.isEmpty()) {
            const QString twin = names.Add(entry.path);
            if (!twin.isEmpty())
                error = entryRefused(entry.name, twin);
        }
        if (error.isEmpty() && package.total + entry.size < package.total)
            error = entryRefused(entry.name, LangText(QStringLiteral("حجم غير معقول~impossible size")));
        if (!error.isEmpty())
            return refuse(error);
        package.total += entry.size;
        package.entries.push_back(std::move(entry));
    }
    std::vector<quint64> dataOffsets;
    std::vector<quint64> headerOffsets;
    if (const auto refusal =
            CheckEntryRanges(package.archive.get(), packageSize, read, &dataOffsets, &headerOffsets)) {
        if (refusal->index < 0)
            return refuse(packageFailed(shownName, refusal->why));
        const char* name = zip_get_name(package.archive.get(), zip_uint64_t(refusal->index), 0);
        return refuse(entryRefused(QString::fromUtf8(name ? name : ""), refusal->why));
    }
    for (PackageEntry& entry : package.entries) {
        entry.dataOffset = entry.index < dataOffsets.size() ? dataOffsets[entry.index] : NoEntryData;
        entry.headerOffset = entry.index < headerOffsets.size() ? headerOffsets[entry.index] : 0;
    }
}

// Opens the archive of `source` (taking it over) and checks its entries; the local headers are read
// through the package's stream.
Package openSource(Package package, zip_source_t* source, zip_error_t& error, const QString& shownName) {
    if (source) {
        package.archive.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
        if (!package.archive)
            zip_source_free(source);
    }
    if (!package.archive) {
        package.error = packageFailed(shownName, QString::fromUtf8(zip_error_strerror(&error)));
        zip_error_fini(&error);
        return package;
    }
    zip_error_fini(&error);
    PackageStream* stream = package.stream.get();
    const PackageReadFn read = [stream](quint64 offset, void* data, std::size_t size) {
        return stream->ReadAt(offset, data, size);
    };
    checkEntries(package, shownName, stream->Size(), read);
    return package;
}

} // namespace

QString NamedFailure(const QString& lead, const QString& name, const QString& why) {
    QString text = lead + QStringLiteral(" \"") + name + QStringLiteral("\": ") + why;
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text + QLatin1Char('.');
}

Package OpenPackage(const QString& zipFile) {
    Package package;
    // Our own stream with a large buffer: libzip reads entries in small pieces and seeks before each,
    // which with the default buffer costs a system call per few kilobytes.
    FILE* file = OpenReadStream(zipFile);
    if (!file) {
        package.error = packageFailed(zipFile, QString::fromLocal8Bit(std::strerror(errno)));
        return package;
    }
    // The range check and the entries' data go through a handle of their own, so the stream's
    // position and buffer stay libzip's.
    package.stream = std::make_unique<PackageStream>(zipFile);
    QString why;
    if (!package.stream->Open(why)) {
        package.error = packageFailed(zipFile, why);
        std::fclose(file);
        return package;
    }
    package.readBuffer = std::make_unique<char[]>(Package::readBufferSize);
    std::setvbuf(file, package.readBuffer.get(), _IOFBF, Package::readBufferSize);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &error); // owns the file from here
    if (!source)
        std::fclose(file);
    return openSource(std::move(package), source, error, zipFile);
}

Package OpenPackageBytes(const QByteArray& bytes, const QString& shownName) {
    Package package;
    package.bytes = bytes;
    const QByteArray& held = package.bytes;
    const auto size = quint64(held.size());
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(held.constData(), size, 0, &error);
    package.stream = std::make_unique<PackageStream>(held); // shares the bytes, no copy
    return openSource(std::move(package), source, error, shownName);
}

namespace {

// libzip's own wording for its error codes, so an entry fails with the same words whoever reads it.
QString zipErrorText(int code, int systemCode = 0) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    error.sys_err = systemCode;
    QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QString largerThanRecorded() {
    return LangText(QStringLiteral("بياناته أكبر من حجمه المسجل~its data is larger than its recorded size"));
}

QString sizeMismatch() {
    return LangText(
        QStringLiteral("حجم البيانات لا يطابق الحجم المسجل~the data does not match the recorded size"));
}

// Stored and deflated entries, read from the package stream: stored data is handed on from the
// stream's block, deflated data is inflated from it into `buffer`.
QString readFromStream(PackageStream& stream, const PackageEntry& entry, std::vector<char>& buffer,
                       const EntrySink& take) {
    if (entry.dataOffset == NoEntryData)
        return zipErrorText(ZIP_ER_NOZIP);
    quint64 position = 0;
    uLong crc = crc32(0, nullptr, 0);
    // Data past the recorded size stops the reading before any of it is handed on.
    const auto deliver = [&](const char* data, std::size_t size, QString& error) {
        if (size > entry.size - position) {
            error = largerThanRecorded();
            return false;
        }
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data), size);
        if (!take(data, size, error))
            return false;
        position += size;
        return true;
    };
    quint64 packed = 0; // compressed bytes taken from the stream
    const auto next = [&](quint64 most, QString& error) {
        const std::span<const char> piece = stream.At(entry.dataOffset + packed, most, error);
        if (piece.empty() && error.isEmpty())
            error = zipErrorText(ZIP_ER_EOF);
        packed += piece.size();
        return piece;
    };
    QString error;
    if (entry.method == ZIP_CM_STORE) {
        while (packed < entry.packedSize) {
            const std::span<const char> piece =
                next(std::min<quint64>(entry.packedSize - packed, buffer.size()), error);
            if (piece.empty() || !deliver(piece.data(), piece.size(), error))
                return error;
        }
    } else {
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return zipErrorText(ZIP_ER_ZLIB, Z_MEM_ERROR);
        const std::unique_ptr<z_stream, int (*)(z_streamp)> ending(&z, inflateEnd);
        for (int status = Z_OK; status != Z_STREAM_END;) {
            if (z.avail_in == 0 && packed < entry.packedSize) {
                const std::span<const char> piece =
                    next(std::min<quint64>(entry.packedSize - packed, 1u << 30), error);
                if (piece.empty())
                    return error;
                z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
                z.avail_in = uInt(piece.size());
            }
            // One byte more than the entry may still hold, so data past its recorded size shows.
            const quint64 room = entry.size - position;
            const std::size_t most = std::min<std::size_t>(buffer.size(), 1u << 30);
            const std::size_t want = room < most ? std::size_t(room) + 1 : most;
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = uInt(want);
            status = inflate(&z, Z_NO_FLUSH);
            if (status == Z_BUF_ERROR) // nothing more to inflate: the data ends inside the stream
                return zipErrorText(ZIP_ER_EOF);
            if (status != Z_OK && status != Z_STREAM_END)
                return zipErrorText(ZIP_ER_ZLIB, status == Z_NEED_DICT ? Z_DATA_ERROR : status);
            const std::size_t made = want - z.avail_out;
            if (made > 0 && !deliver(buffer.data(), made, error))
                return error;
        }
        // A deflate stream may end before its recorded compressed size; the rest is not read.
    }
    if (position != entry.size)
        return sizeMismatch();
    if (crc != entry.crc)
        return zipErrorText(ZIP_ER_CRC);
    return {};
}

// Entries of the other methods libzip reads (bzip2 and the like).
QString readWithLibzip(const Package& package, const PackageEntry& entry, std::vector<char>& buffer,
                       const EntrySink& take) {
    ZipFilePtr in(zip_fopen_index(package.archive.get(), entry.index, 0));
    if (!in)
        return QString::fromUtf8(zip_strerror(package.archive.get()));
    quint64 position = 0;
    for (;;) {
        // One byte more than the entry may still hold, so data past its recorded size shows before
        // any of it is handed on.
        const quint64 room = entry.size - position;
        const std::size_t want = room < buffer.size() ? std::size_t(room) + 1 : buffer.size();
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), want);
        if (n < 0)
            return QString::fromUtf8(zip_file_strerror(in.get()));
        if (n == 0)
            break;
        if (quint64(n) > room)
            return largerThanRecorded();
        QString error;
        if (!take(buffer.data(), std::size_t(n), error))
            return error;
        position += quint64(n);
    }
    if (position != entry.size)
        return sizeMismatch();
    if (zip_fclose(in.release()) != 0)
        return LangText(QStringLiteral("خطأ في القراءة~read error"));
    return {};
}

} // namespace

QString ReadEntry(const Package& package, const PackageEntry& entry, std::vector<char>& buffer,
                  const EntrySink& take) {
    if (buffer.empty())
        buffer.resize(1);
    if (package.stream && (entry.method == ZIP_CM_STORE || entry.method == ZIP_CM_DEFLATE))
        return readFromStream(*package.stream, entry, buffer, take);
    return readWithLibzip(package, entry, buffer, take);
}
