// The subscription table loader: the bytes of a table file are refused with a clear error, or
// loaded as a table whose records can be walked, filtered, changed, saved and loaded again unchanged.
#include "FuzzCheck.h"

#include "DigitCode.h"
#include "SubscriptionTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    SubscriptionTable table;
    try {
        table.LoadFromBytes(bytes);
    } catch (const TableError& error) {
        FUZZ_CHECK(std::string(error.what()).size() > 10, QString::fromUtf8(error.what()));
        // A refused file leaves an empty, usable table.
        FUZZ_CHECK(table.TotalCount() == 0 && table.IsEmpty() && table.Records().isEmpty(), QString());
        return 0;
    }

    const QList<SubscriptionRecord> records = table.Records();
    FUZZ_CHECK(table.TotalCount() == records.size() && table.RecordCount() == records.size(), QString());
    FUZZ_CHECK(!table.Filtered(), QString());
    // The cursor walks every record once, in table order.
    qsizetype walked = 0;
    for (table.First(); !table.Eof() && walked <= records.size(); table.Next(), ++walked)
        FUZZ_CHECK(table.Current() == records[walked], QString::number(walked));
    FUZZ_CHECK(walked == records.size(), QString::number(walked));

    // Saving and loading gives the same records.
    SubscriptionTable again;
    try {
        again.LoadFromBytes(table.SaveToBytes());
    } catch (const TableError& error) {
        FUZZ_CHECK(false, QString::fromUtf8(error.what()));
    }
    FUZZ_CHECK(again.Records() == records, QString());

    // Decoding the server form changes every record or, on a group that is not a number (or a
    // constraint of the loaded file that refuses the change), none.
    try {
        again.DecodeServerForm();
    } catch (const DigitGroupError&) {
        FUZZ_CHECK(again.Records() == records, QString());
    } catch (const TableError& error) {
        FUZZ_CHECK(std::string(error.what()).size() > 10, QString::fromUtf8(error.what()));
        FUZZ_CHECK(again.Records() == records, QString::fromUtf8(error.what()));
    }

    // A change to the first record is kept as posted (cut to the field sizes), the others untouched.
    if (!records.isEmpty()) {
        SubscriptionRecord changed = records.first();
        changed.Company += QStringLiteral(" (changed)");
        changed.UserCount = qint32(quint32(changed.UserCount) + 1);
        table.First();
        try {
            table.Post(changed);
            const QList<SubscriptionRecord> after = table.Records();
            FUZZ_CHECK(after.size() == records.size(), QString());
            FUZZ_CHECK(after.first() == CutToFieldSizes(changed), QString());
            FUZZ_CHECK(after.mid(1) == records.mid(1), QString());
        } catch (const TableError& error) {
            // A constraint of the loaded file may refuse the change; then with a clear message.
            FUZZ_CHECK(std::string(error.what()).size() > 10, QString::fromUtf8(error.what()));
        }
    }
    return 0;
}
