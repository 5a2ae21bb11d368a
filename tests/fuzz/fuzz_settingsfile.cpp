// The settings file (an INI beside the program can be anybody's): any bytes give keys and values
// without line ends, and any text without a double quote or line end, written in quotes, reads back
// exactly as written, backslashes included.
#include "FuzzCheck.h"

#include "SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string file = input.ConsumeRandomLengthString(8192);
    const QHash<QString, QString> values = ParseSettingsText(QByteArray::fromStdString(file));
    for (auto it = values.begin(); it != values.end(); ++it) {
        FUZZ_CHECK(!it.key().isEmpty() && !it.key().contains(QLatin1Char('\n')), it.key());
        FUZZ_CHECK(!it.value().contains(QLatin1Char('\n')), it.value());
    }

    const std::string rest = input.ConsumeRemainingBytesAsString();
    const QString value = QString::fromUtf8(QByteArray::fromStdString(rest));
    if (!value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\n'))) {
        const QHash<QString, QString> read =
            ParseSettingsText("[mail]\ncaFile = \"" + value.toUtf8() + "\" ; the CA\n");
        FUZZ_CHECK(read.value(QStringLiteral("mail/caFile")) == value,
                   Shown(read.value(QStringLiteral("mail/caFile"))) + QStringLiteral(" <> ") + Shown(value));
    }
    return 0;
}
