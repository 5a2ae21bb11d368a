#pragma once
// Reads a quoted-printable mail body back to its bytes, for checking what the composer wrote.
#include <QByteArray>

// Soft line breaks ("=" CR LF) dropped, "=XX" turned into the byte XX.
inline QByteArray DecodeQuotedPrintable(const QByteArray& body) {
    QByteArray out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body[i] != '=') {
            out += body[i];
        } else if (body.mid(i + 1, 2) == "\r\n") {
            i += 2; // soft line break
        } else {
            out += char(body.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        }
    }
    return out;
}
