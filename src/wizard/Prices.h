#pragma once

#include "Options.h"

#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// A money amount in ten-thousandths of a riyal: four fixed decimals, so sums and products by the user
// counts are exact.
using Money = std::int64_t;
inline constexpr Money MoneyScale = 10000;

constexpr Money Riyals(std::int64_t whole) {
    return whole * MoneyScale;
}

// Monthly price per user of each row of Sel, VAT included.
inline constexpr std::array<Money, ModuleCount> ModulePrices = {
    Riyals(23), Riyals(22), Riyals(17), Riyals(22), Riyals(13), Riyals(15), Riyals(15),
    Riyals(15), Riyals(17), Riyals(29), Riyals(21), Riyals(27), Riyals(21), Riyals(13),
};

// Monthly price of one point-of-sale user, VAT included.
inline constexpr Money PosUserPrice = Riyals(53);

// The three amounts of the modules page (UpdatePrices).
struct MonthlyPrices {
    Money users = 0; // UserCount times the sum of the checked rows' prices
    Money pos = 0;   // POSUserCount times PosUserPrice
    Money total = 0;
    friend bool operator==(const MonthlyPrices&, const MonthlyPrices&) = default;
};
MonthlyPrices ComputePrices(const ModuleMarks& marks, int userCount, int posUserCount);

// "%.02f": two decimals rounded half away from zero, the locale's decimal separator, no grouping.
// The pages and the mails use the C locale whatever the system's settings: the amounts are compared
// with "0.00" and read back, and every text keeps ASCII digits like the counts beside them.
QString FormatAmount(Money amount, const QLocale& locale = QLocale::c());
QString FormatTwoDecimals(double value, const QLocale& locale = QLocale::c());

// The VAT contained in the monthly total shown as text (formatted by FormatAmount with the same
// locale): x - x / 1.15 rounded to the hundredth, ties to even. Empty when the text is no number.
std::optional<double> MonthlyVat(const QString& monthlyChargeText, const QLocale& locale = QLocale::c());

// The final monthly-charge text of the offer page, from the texts of MonthlyCharge, UserCount,
// POSUserCount and the formatted VAT; the point-of-sale part only when posUserCount > 0.
QString FinalMonthlyChargeText(bool arabic, const QString& monthlyCharge, const QString& userCount,
                               const QString& posUserCount, int posUsers, const QString& vat);
