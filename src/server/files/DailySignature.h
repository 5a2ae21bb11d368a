#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

// The server proves itself by "Nux.sig": for each day a value of 24 decimal digits, the
// HMAC-SHA-256 of the date ("yyyy-MM-dd") under the signature key, taken modulo 10^24 and written
// with leading zeros, stored in digit-group form. The wizard checks it and the server tool writes
// it with these same functions.

inline constexpr int DailySignatureDigits = 24;
// Characters of the file that are examined: one three-character group per digit.
inline constexpr int DailySignatureChars = 3 * DailySignatureDigits;

// The 24-digit value for date; empty when the key is empty (no value can then be trusted).
QString DailySignatureValue(const QDate& date, const QByteArray& key);

// The text of the signature file for date (digit-group form of the value).
QString DailySignatureFileText(const QDate& date, const QByteArray& key);

// True when the first 72 characters of the file's text decode to the value for date. Text after
// them is ignored. Throws DigitGroupError when a group is not a decimal number.
bool DailySignatureMatches(const QString& fileText, const QDate& date, const QByteArray& key);

// The server signs its own date, which differs from the PC's by a day in another time zone or
// around midnight: accepted are the values for today, the day before and the day after, no other.
bool DailySignatureMatchesNear(const QString& fileText, const QDate& today, const QByteArray& key);
