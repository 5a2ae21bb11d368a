#pragma once

#include <QString>

#include <stdexcept>
#include <string>

// The digit-group form in which the server keeps DB, ControlPwd and the daily signature value:
// each UTF-16 code unit becomes its code minus DigitOffset as a decimal number of at least three
// digits. The offset is shared by the wizard and the server tool; changing it breaks every stored
// table.
inline constexpr int DigitOffset = 29;

// A digit group that is not a decimal number.
class DigitGroupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QString EncodeDigits(const QString& text);

// One group: three ASCII digits, or a minus sign and two digits (the few control characters below
// the offset). False when it is not a decimal number.
bool ReadDigitGroup(char16_t a, char16_t b, char16_t c, int& value);

// Appends the group of one code unit to out (any character type with ASCII digits).
template <typename Out> void AppendDigitGroup(char16_t unit, Out& out) {
    const int n = int(unit) - DigitOffset;
    if (n < 0) {
        out += '-';
        out += char('0' + (-n) / 10);
        out += char('0' + (-n) % 10);
    } else if (n < 1000) {
        out += char('0' + n / 100);
        out += char('0' + n / 10 % 10);
        out += char('0' + n % 10);
    } else {
        // At least three digits: wider codes keep all theirs and cannot be decoded back.
        const std::string wide = std::to_string(n);
        for (const char ch : wide)
            out += ch;
    }
}

// Reads length / 3 groups; one or two characters after the last whole group are ignored. Throws
// DigitGroupError naming the group when one is not a decimal number.
QString DecodeDigits(const QString& text);

// True when the text comes back unchanged from EncodeDigits followed by DecodeDigits. A name or
// password that fails this (Arabic letters, digits of other scripts) would be stored corrupted.
bool SurvivesDigitCode(const QString& text);
