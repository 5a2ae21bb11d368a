#include "Platform.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

void HoldOwnProgram() {}

bool CopyOwnProgram(const QString& to, QString& error) {
    // The running image, whatever now stands under its name.
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    QFile in;
    if (fd < 0 || !in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        error = QStringLiteral("cannot open the running program");
        return false;
    }
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        error = out.errorString();
        return false;
    }
    while (!in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty() || out.write(block) != block.size()) {
            error = block.isEmpty() ? in.errorString() : out.errorString();
            out.remove();
            return false;
        }
    }
    if (!out.flush()) {
        error = out.errorString();
        out.remove();
        return false;
    }
    return true;
}
