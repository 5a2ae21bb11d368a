#pragma once

#include "SubscriptionRecord.h"

// Subscription i of a table as large customers' tables are: every text field filled, Arabic company
// and address, varied options and counts (367 bytes a record as the server holds it: 36.7 MB at
// 100,000). For the benchmarks that build such tables.
inline SubscriptionRecord BenchCustomer(int i) {
    SubscriptionRecord r = NewSubscriptionRecord(
        QStringLiteral("Db%1Shop").arg(i), QStringLiteral("owner%1@Mail%2.example.com").arg(i).arg(i % 97),
        QStringLiteral("Pw%1x!").arg(i * 7919), QDate(2025, 1, 1).addDays(i % 600));
    r.Company = QString::fromUtf8("مؤسسة رقم %1 للتجارة").arg(i);
    r.UserCount = 1 + i % 20;
    r.PosUsers = qint16(i % 5);
    r.SYSOPTIONS = i * 2654435761u;
    r.Country = QStringLiteral("SA");
    r.Address = QString::fromUtf8("شارع الملك فهد، مبنى %1، الرياض").arg(i);
    r.Contact = QStringLiteral("Contact Person %1").arg(i);
    r.Phone = QStringLiteral("05%1").arg(i, 8, 10, QChar(u'0'));
    r.RegNbr = QStringLiteral("10%1").arg(i, 8, 10, QChar(u'0'));
    r.VATNbr = QStringLiteral("3%1003").arg(i, 11, 10, QChar(u'0'));
    r.Paused = i % 13 == 0;
    return r;
}
