// Extracts a package the way the installation page does: progress reports that pump the event loop,
// read the stop flag and move a bar. Prints the wall time and the number of reports. A third argument
// sets the copy buffer's size in bytes, for trying other sizes.
#include "AbortFlag.h"
#include "Unzip.h"
#include "UnzipProgress.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s PACKAGE.zip TARGET-FOLDER [BUFFER-BYTES]\n", argv[0]);
        return 2;
    }
    UnzipOptions options;
    if (argc == 4)
        options.bufferSize = std::strtoull(argv[3], nullptr, 10);
    int reports = 0;
    int bar = -1;
    QElapsedTimer timer;
    timer.start();
    const QString error = ExtractPackage(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                                         UnzipProgress([&](int percent) {
                                             ++reports;
                                             bar = percent;
                                         }),
                                         options);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("%lld ms, %llu bytes, %d reports, bar at %d\n", static_cast<long long>(timer.elapsed()),
                static_cast<unsigned long long>(UnzipTotal), reports, bar);
    return 0;
}
