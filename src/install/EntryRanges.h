#pragma once

#include <QString>

#include <zip.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

// Reads `size` bytes at `offset` of the package; false when they are not all there.
using PackageReadFn = std::function<bool(quint64 offset, void* data, std::size_t size)>;

// A package refused because of where its entries lie.
struct RangeRefusal {
    zip_int64_t index = -1; // the entry refused; -1 when the refusal is the whole package's
    QString why;
};

// Refuses a package in which two entries share bytes: their data would be inflated and written once
// for each of them, so a small package could fill a disk. Every entry's local header, name, extra
// field and compressed data count as its range. libzip does not tell where an entry begins, so the
// archive's central directory is read again here; a directory that does not agree with what libzip
// read (entries, names, compressed sizes) refuses the package too.
// `dataOffsets`, when given, receives where each entry's data begins, by index, as its local header
// says; NoEntryData for an entry without a local header. `headerOffsets`, when given, receives where
// each entry's local header lies, as the central directory says.
inline constexpr quint64 NoEntryData = ~quint64(0);
std::optional<RangeRefusal> CheckEntryRanges(zip_t* archive, quint64 packageSize, const PackageReadFn& read,
                                             std::vector<quint64>* dataOffsets = nullptr,
                                             std::vector<quint64>* headerOffsets = nullptr);
