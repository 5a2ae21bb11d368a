// The input dialog's checks: an entry is accepted only as one of the allowed values or inside an
// allowed range, and what is kept is the trimmed entry.
#include "FuzzCheck.h"

#include "InputCheck.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Checks membership without the code under test: each item is split at its first tilde, a numeric
// item without one matches within 0.00001 and one with it is an inclusive range, while a text item
// matches exactly or by QString ordering. For example, accepted "3" and item "1~5" give low 1 and
// high 5, so true.
bool inRange(const QString& accepted, const QString& item, bool numeric) {
    const qsizetype tilde = item.indexOf(QLatin1Char('~'));
    if (numeric) {
        double value = 0;
        double low = 0;
        double high = 0;
        if (!ToNumber(accepted, value))
            return false;
        if (tilde < 0)
            return ToNumber(item, low) && std::fabs(value - low) < 0.00001;
        return ToNumber(item.left(tilde), low) && ToNumber(item.mid(tilde + 1), high) && low <= value &&
               value <= high;
    }
    if (tilde < 0)
        return accepted == item;
    return item.left(tilde) <= accepted && accepted <= item.mid(tilde + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const char types[] = {'S', 'I', 'R', 'D'};
    const QChar dataType = QLatin1Char(types[input.ConsumeIntegralInRange<int>(0, 3)]);
    const bool numeric = dataType == QLatin1Char('I') || dataType == QLatin1Char('R');
    const QString entry = NextText(input, 256);
    const QString allowed = Utf16Text(input.ConsumeRemainingBytesAsString());

    // The sentinel shows whether a refused entry leaves the output untouched.
    QString accepted = QStringLiteral("unchanged");
    const bool ok = CheckAllowedEntry(entry, dataType, allowed, accepted);
    // An empty allowed list accepts the entry as given, untrimmed.
    if (allowed.isEmpty()) {
        FUZZ_CHECK(ok && accepted == entry, Shown(entry));
        return 0;
    }
    if (!ok) {
        FUZZ_CHECK(accepted == QLatin1String("unchanged"), Shown(accepted));
    } else {
        QString expected = TrimControls(entry);
        // For 'I' and 'R', an entry that trims to nothing is expected back as "0".
        if (numeric && expected.isEmpty())
            expected = QStringLiteral("0");
        FUZZ_CHECK(accepted == expected, Shown(entry) + QLatin1Char('|') + Shown(accepted));
        bool member = false;
        // Items are split on commas; one matching item is enough.
        for (const QString& item : allowed.split(QLatin1Char(',')))
            member = member || inRange(accepted, item, numeric);
        FUZZ_CHECK(member, Shown(accepted) + QLatin1Char('|') + Shown(allowed));
    }

    // The trimmed entry itself, put first, is always allowed (when it can be written as an item).
    const QString trimmed = TrimControls(entry);
    // An entry holding a comma or a tilde would be cut into other items when put in the list, so
    // only entries without them are tried.
    if (!numeric && !trimmed.isEmpty() && !trimmed.contains(QLatin1Char(',')) &&
        !trimmed.contains(QLatin1Char('~'))) {
        QString kept;
        FUZZ_CHECK(CheckAllowedEntry(entry, dataType, trimmed + QLatin1Char(',') + allowed, kept) &&
                       kept == trimmed,
                   Shown(entry));
    }
    double value = 0;
    if (numeric && ToNumber(trimmed, value)) {
        FUZZ_CHECK(std::isfinite(value), Shown(trimmed));
        QString kept;
        // The one-point range "t~t" is tried only when the trimmed entry consists of digits and
        // minus signs, plus dots for 'R'.
        const bool digitsOnly =
            !trimmed.isEmpty() && std::all_of(trimmed.begin(), trimmed.end(), [&](QChar c) {
                return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                       (dataType == QLatin1Char('R') && c == QLatin1Char('.'));
            });
        if (digitsOnly)
            FUZZ_CHECK(CheckAllowedEntry(entry, dataType, trimmed + QLatin1Char('~') + trimmed, kept) &&
                           kept == trimmed,
                       Shown(entry));
    }
    return 0;
}
