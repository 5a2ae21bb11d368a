/*
 * Registers on one SQLite connection a case-folding collation and three SQL functions that convert
 * text between plain form and the server's three-digit-group form. FoldCompare compares all-ASCII
 * byte strings directly and case-folds any other pair through Qt. Decode and EncodeFunction work
 * on raw UTF-8 bytes when the argument is all ASCII and hand other values to the DigitCode QString
 * routines. Decode errors arrive as DigitGroupError, which decode_digits turns into an SQL error
 * naming record and field, and decode_digits_or_null turns into NULL.
 */
#include "TableFunctions.h"

#include "DigitCode.h"

#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace {
void ResultText(sqlite3_context* ctx, const QString& s) {
    // sqlite3_result_text16 takes a byte count, so the length in UTF-16 units is doubled;
    // SQLITE_TRANSIENT makes SQLite copy the text before s is released.
    sqlite3_result_text16(ctx, s.utf16(), int(s.size() * 2), SQLITE_TRANSIENT);
}

bool IsAscii(const unsigned char* p, int n) {
    return std::all_of(p, p + n, [](unsigned char c) { return c < 0x80; });
}

unsigned char AsciiFold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Returns only -1, 0 or 1; the user-data pointer is unused, as registration passes nullptr.
int FoldCompare(void*, int n1, const void* p1, int n2, const void* p2) {
    const auto* a = static_cast<const unsigned char*>(p1);
    const auto* b = static_cast<const unsigned char*>(p2);
    // Most stored values are ASCII; folding them is lower-casing and keeps the same order as the
    // general path below, so the two paths form one consistent ordering.
    if (IsAscii(a, n1) && IsAscii(b, n2)) {
        const int n = std::min(n1, n2);
        for (int i = 0; i < n; ++i) {
            const unsigned char ca = AsciiFold(a[i]);
            const unsigned char cb = AsciiFold(b[i]);
            if (ca != cb)
                return ca < cb ? -1 : 1;
        }
        // On an equal folded prefix the shorter string sorts first, e.g. "ab" before "ABC".
        return n1 == n2 ? 0 : (n1 < n2 ? -1 : 1);
    }
    const QString fa = QString::fromUtf8(reinterpret_cast<const char*>(a), n1).toCaseFolded();
    const QString fb = QString::fromUtf8(reinterpret_cast<const char*>(b), n2).toCaseFolded();
    // Both sides are already folded, so a case-sensitive compare here is a case-insensitive
    // compare of the originals.
    const int c = fa.compare(fb, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The functions take and give UTF-8, the table's own encoding, so that a whole-table conversion
// does no transcoding for the usual all-ASCII values; other values go through the Qt routines.

// Appends one UTF-16 code unit as UTF-8 (the decoded units are all below the surrogates).
void AppendUtf8(char16_t u, std::string& out) {
    // Example: U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|0x29 = 0xA9.
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}

QString Utf8Arg(sqlite3_value* v) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
}

void ResultUtf8(sqlite3_context* ctx, const std::string& s) {
    sqlite3_result_text(ctx, s.data(), int(s.size()), SQLITE_TRANSIENT);
}

// Decodes value; throws DigitGroupError as DecodeDigits does.
void Decode(sqlite3_context* ctx, sqlite3_value* value) {
    const auto* p = sqlite3_value_text(value);
    const int n = sqlite3_value_bytes(value);
    if (!IsAscii(p, n)) {
        ResultText(ctx, DecodeDigits(Utf8Arg(value)));
        return;
    }
    // Reused per thread to keep its capacity between calls; ResultUtf8 has SQLite copy it, so
    // clearing it on the next call does not affect an earlier result.
    thread_local std::string out;
    out.clear();
    // Each three ASCII bytes form one group; trailing bytes short of a full group are not read on
    // this path.
    for (int i = 0; i + 3 <= n; i += 3) {
        int v = 0;
        if (!ReadDigitGroup(p[i], p[i + 1], p[i + 2], v)) {
            // The Qt path is run here only for the exception it throws.
            DecodeDigits(Utf8Arg(value)); // throws with the readable message
            return;
        }
        const char16_t unit = char16_t(v + DigitOffset);
        // AppendUtf8 handles only units below the surrogate range, so the whole value is decoded
        // again through DecodeDigits.
        if (unit >= 0xD800) {
            ResultText(ctx, DecodeDigits(Utf8Arg(value)));
            return;
        }
        AppendUtf8(unit, out);
    }
    ResultUtf8(ctx, out);
}

void DecodeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    try {
        Decode(ctx, argv[0]);
    } catch (const DigitGroupError& e) {
        // argv[1] is the field name and argv[2] the record id, matching the three-argument
        // registration.
        const QString field = Utf8Arg(argv[1]);
        // The password's digits are not repeated in a message.
        const QString detail = field == u"ControlPwd" ? QStringLiteral("a group is not a decimal number")
                                                      : QString::fromUtf8(e.what());
        const QString msg = QStringLiteral("Subscription record %1, field %2: %3")
                                .arg(sqlite3_value_int64(argv[2]))
                                .arg(field, detail);
        // A length of -1 makes SQLite read the message up to its terminating NUL.
        sqlite3_result_error(ctx, msg.toUtf8().constData(), -1);
    }
}

// Registered with one argument; any malformed value yields NULL instead of an error.
void DecodeOrNullFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    try {
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
            sqlite3_result_null(ctx);
        else
            Decode(ctx, argv[0]);
    } catch (const DigitGroupError&) {
        sqlite3_result_null(ctx);
    }
}

void EncodeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* p = sqlite3_value_text(argv[0]);
    const int n = sqlite3_value_bytes(argv[0]);
    thread_local std::string out;
    out.clear();
    // An ASCII byte equals its UTF-16 unit; the other path feeds each UTF-16 code unit, so a
    // surrogate pair is passed as two units.
    if (IsAscii(p, n)) {
        for (int i = 0; i < n; ++i)
            AppendDigitGroup(char16_t(p[i]), out);
    } else {
        for (const QChar c : Utf8Arg(argv[0]))
            AppendDigitGroup(c.unicode(), out);
    }
    ResultUtf8(ctx, out);
}
} // namespace

int RegisterTableFunctions(sqlite3* db) {
    // Stops at the first failing registration and returns its code; earlier registrations stay in
    // place.
    int rc = sqlite3_create_collation_v2(db, FoldCollation, SQLITE_UTF8, nullptr, FoldCompare, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    // SQLITE_DIRECTONLY keeps these functions out of triggers, views and other schema-held SQL.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    rc = sqlite3_create_function_v2(db, "decode_digits", 3, flags, nullptr, DecodeFunction, nullptr, nullptr,
                                    nullptr);
    if (rc != SQLITE_OK)
        return rc;
    rc = sqlite3_create_function_v2(db, "decode_digits_or_null", 1, flags, nullptr, DecodeOrNullFunction,
                                    nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    return sqlite3_create_function_v2(db, "encode_digits", 1, flags, nullptr, EncodeFunction, nullptr,
                                      nullptr, nullptr);
}
