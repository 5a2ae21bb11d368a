#pragma once

#include <QDate>
#include <QString>

// One subscription: one record per cloud database. Field names are the stored names.
struct SubscriptionRecord {
    QString DB;
    QString Company;
    qint32 UserCount = 0;
    qint16 PosUsers = 0;
    QString ControlPwd;
    QDate StartDate;
    QDate ExpiryDate;
    QDate PaymentDate;
    bool Paused = false;
    QString PauseReason;
    qint32 SYSOPTIONS = 0;
    QString email;
    QString Country;
    QString Address;
    QString Contact;
    QString Phone;
    QString RegNbr;
    QString VATNbr;

    bool operator==(const SubscriptionRecord&) const = default;
};

// Sizes of the text fields in UTF-16 code units; a longer value keeps its leading part.
namespace FieldSize {
inline constexpr int DB = 100;
inline constexpr int Company = 450;
inline constexpr int ControlPwd = 60;
inline constexpr int PauseReason = 450;
inline constexpr int email = 150;
inline constexpr int Country = 2;
inline constexpr int Address = 200;
inline constexpr int Contact = 200;
inline constexpr int Phone = 20;
inline constexpr int RegNbr = 15;
inline constexpr int VATNbr = 15;
} // namespace FieldSize

// Days from the start of a new subscription to its expiry.
inline constexpr int NewSubscriptionDays = 120;

// Why a record waits after its modules or user counts changed.
inline const QString OptionsChangedReason = QStringLiteral("Options or users changed");

// The modules page's rule: unless the record already holds these options and counts, it is paused
// with OptionsChangedReason (the database must be prepared for them); then it takes them. Unchanged
// options and counts keep the pause state.
void StoreModuleChoice(SubscriptionRecord& record, qint32 options, qint32 userCount, qint16 posUsers);

// A new record as the establishment page appends it: paused until the database is prepared.
SubscriptionRecord NewSubscriptionRecord(const QString& db, const QString& email, const QString& controlPwd,
                                         const QDate& today);

// Three-way merge of one subscription: base is the record as this run fetched it, ours as this
// run leaves it, theirs as the server holds it now. Every field this run changed comes from ours;
// every other field keeps the server's value, so changes made meanwhile (the maker's unpause,
// another PC of the same establishment) survive. The pause state is not merged field by field:
// the modules page's rule is applied to the server's record, so options or counts other than the
// server's pause it, and otherwise it keeps the server's state. Compared as stored (cut to field
// sizes).
SubscriptionRecord MergeRecord(const SubscriptionRecord& base, const SubscriptionRecord& ours,
                               const SubscriptionRecord& theirs);

// The base of a record this run made as new (ours) when the server holds one of the same owner
// and name: the record as the establishment page made it, so that only what this run filled in
// counts as changed and the server's dates and pause state stay.
SubscriptionRecord NewRecordBase(const SubscriptionRecord& ours);

// The same customer: e-mail address (letter case ignored) and control password, as the account
// filter finds a customer's subscriptions.
bool SameOwner(const SubscriptionRecord& a, const SubscriptionRecord& b);

// The record with every text cut to its field's size, as it is stored.
SubscriptionRecord CutToFieldSizes(SubscriptionRecord record);

// Cuts to at most size code units; a surrogate pair is never split (its lone half could not be
// stored), so the result may be one unit shorter.
QString CutToSize(const QString& value, int size);
