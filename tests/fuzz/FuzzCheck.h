#pragma once

// What the fuzz targets share: a property check that stops the run (libFuzzer keeps the input as a
// crash) and the ways the input bytes become texts.

#include <QByteArray>
#include <QString>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] inline void FuzzFailed(const char* property, const char* file, int line, const QString& detail) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n  %s\n", file, line, property,
                 detail.toUtf8().constData());
    std::abort();
}

// Checks a property of the code under test; `detail` is shown when it does not hold.
#define FUZZ_CHECK(property, detail)                                                                         \
    do {                                                                                                     \
        if (!(property))                                                                                     \
            FuzzFailed(#property, __FILE__, __LINE__, (detail));                                             \
    } while (0)

// Bytes as UTF-16LE code units, so that every unit, a lone surrogate included, can occur.
inline QString Utf16Text(const std::string& bytes) {
    QString text(qsizetype(bytes.size() / 2), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(quint8(bytes[2 * i]) | quint8(bytes[2 * i + 1]) << 8));
    return text;
}

inline QString Utf16Text(const uint8_t* data, size_t size) {
    return Utf16Text(std::string(reinterpret_cast<const char*>(data), size));
}

// The next field of the input as UTF-16LE text (seeds: tests/fuzz/make_corpus.py writes fields the
// way FuzzedDataProvider reads them).
inline QString NextText(FuzzedDataProvider& input, size_t maxBytes = 4096) {
    return Utf16Text(input.ConsumeRandomLengthString(maxBytes));
}

// A message meant for the user: not empty, and a sentence with exactly one full stop at its end.
inline bool OneSentence(const QString& message) {
    return message.endsWith(QLatin1Char('.')) && !message.endsWith(QStringLiteral(".."));
}

inline QString Shown(const QString& text) {
    QString out;
    for (const QChar c : text)
        out += c.unicode() < 32 || c.unicode() > 126
                   ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))
                   : QString(c);
    return out;
}
