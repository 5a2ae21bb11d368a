#pragma once

#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>

// Sum of the uncompressed sizes of the entries of the package being extracted; set anew by every
// extraction and kept afterwards.
inline quint64 UnzipTotal = 0;

// One progress report of the extraction.
struct UnzipReport {
    QString fileName; // the entry being written, as stored in the package
    quint64 position; // bytes of that entry written so far
    quint64 written;  // bytes of the whole package written so far, completed entries included
    quint64 total;    // UnzipTotal
    // The share written, 0 to 100, rounded down; never falls back during one extraction. A package of
    // empty entries only is complete at 100.
    int Percent() const;
};
using UnzipProgressFn = std::function<void(const UnzipReport&)>;

struct UnzipOptions {
    // Reports are spaced by at least this much work, so pumping messages never slows the copying;
    // short enough that the window, which waits this long plus one buffer's work, stays under 50 ms.
    std::chrono::milliseconds reportInterval{20};
    // The pieces written: small enough to be still in the processor's cache when the system copies
    // them into the file (with 1 MiB pieces that copy took twice the system time on large files).
    std::size_t bufferSize = std::size_t(256) << 10;
    // Told of each file once it has its own name: its path below the folder ('/' between names)
    // and its size.
    std::function<void(const QString& path, quint64 size)> fileWritten;
};

// Extracts every entry of `zipFile` below `folder` (created when missing), replacing existing files.
// Every entry is checked before anything is written: absolute names, drive letters, names climbing
// with "..", names Windows would take otherwise (data streams, device names, trailing dots or spaces,
// two names differing only in letter case), links, special files and entries sharing data refuse the
// whole package; so does a package larger than the free disk space. An entry whose data grows past
// its recorded size is stopped before that data is written. Returns an empty string on success, otherwise a
// message in the current language. After each report `AbortFlag` is read; when set, the extraction stops by
// throwing SilentAbort. A failed or stopped entry leaves no file behind; entries completed before it stay.
QString ExtractPackage(const QString& zipFile, const QString& folder, const UnzipProgressFn& progress,
                       const UnzipOptions& options = {});
