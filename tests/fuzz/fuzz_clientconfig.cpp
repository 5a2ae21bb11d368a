// The client configuration reader: whatever USERINF.CFG holds, loading gives a clear error or a list
// of databases that, written back, reads the same.
#include "FuzzCheck.h"

#include "ClientConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A memory file system when there is one: the target writes a file for every input.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/zelvor-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/zelvor-fuzz-XXXXXX"));
    const ClientConfigFiles files{dir.filePath(QStringLiteral("USERINF.CFG")),
                                  dir.filePath(QStringLiteral("USERINFO.CFG"))};
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!writeAll(files.config, bytes))
        std::abort();

    QStringList databases{QStringLiteral("left over")};
    const QString loadError = LoadClientConfig(files, databases);
    if (!loadError.isEmpty()) {
        FUZZ_CHECK(databases.isEmpty(), loadError);
        FUZZ_CHECK(loadError.contains(files.config), loadError);
        return 0;
    }

    // Written back with a database of its own.
    const QString chosen = QStringLiteral("Shop1");
    QStringList expected = databases;
    if (!expected.contains(chosen, Qt::CaseInsensitive))
        expected << chosen;
    QStringList written = databases;
    const QString saveError = SaveClientConfig(files, chosen, written);
    FUZZ_CHECK(written == expected, Shown(written.join(QLatin1Char('|'))));
    if (!saveError.isEmpty()) {
        // Only a text over the client's limit is refused, and then the file stays as it was.
        FUZZ_CHECK(saveError.contains(QStringLiteral("not enough memory")), saveError);
        FUZZ_CHECK(readAll(files.config) == bytes, saveError);
        return 0;
    }
    const QByteArray saved = readAll(files.config);
    FUZZ_CHECK(saved.size() <= 2 * ConfigMaxUnits, QString::number(saved.size()));
    FUZZ_CHECK(DecodeClientConfig(saved) ==
                   ClientConfigLines(chosen, expected).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"),
               QString());

    QStringList reread;
    const QString rereadError = LoadClientConfig(files, reread);
    FUZZ_CHECK(rereadError.isEmpty(), rereadError);
    FUZZ_CHECK(reread == expected, Shown(reread.join(QLatin1Char('|'))) + QStringLiteral(" <> ") +
                                       Shown(expected.join(QLatin1Char('|'))));
    return 0;
}
