#include "TextFile.h"

#include <QFile>
#include <QStringDecoder>

bool ReadTextFile(const QString& path, QString& text) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    text = DecodeTextFile(bytes);
    return true;
}

QString DecodeTextFile(const QByteArray& bytes) {
    QString text;
    const auto bom = QStringConverter::encodingForData(bytes);
    if (bom) {
        // Stateless: a sequence cut off at the end of the file becomes a replacement character
        // instead of waiting, unseen, for bytes that never come.
        QStringDecoder decode(*bom,
                              QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
        text = decode(bytes);
        if (text.startsWith(QChar::ByteOrderMark))
            text.remove(0, 1);
    } else {
        text = QString::fromLocal8Bit(bytes);
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}
