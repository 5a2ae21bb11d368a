/*
 * Builds, trims and merges single subscription records. NewSubscriptionRecord makes the paused
 * record a new establishment starts with, and CutToFieldSizes trims every text field to its stored
 * width through CutToSize. MergeRecord trims base, ours and theirs, copies from ours only the
 * fields this run changed, and then hands options and counts to StoreModuleChoice, which decides
 * the pause state against the server's record. NewRecordBase supplies MergeRecord's base for a
 * record this run created, and SameOwner matches owners on e-mail and control password.
 */
#include "SubscriptionRecord.h"

SubscriptionRecord NewSubscriptionRecord(const QString& db, const QString& email, const QString& controlPwd,
                                         const QDate& today) {
    SubscriptionRecord r;
    r.DB = db;
    r.email = email;
    r.ControlPwd = controlPwd;
    // Starts paused with a reason, so the record does nothing until a later write clears Paused.
    r.Paused = true;
    r.PauseReason = QStringLiteral("Setup incomplete");
    r.StartDate = today;
    // A start on day D expires on day D + NewSubscriptionDays, that is D + 120.
    r.ExpiryDate = today.addDays(NewSubscriptionDays);
    r.PaymentDate = today;
    r.UserCount = 1;
    r.PosUsers = 0;
    return r;
}

QString CutToSize(const QString& value, int size) {
    // Values within the size come back unchanged, including null and empty strings.
    if (value.size() <= size)
        return value;
    qsizetype keep = size;
    // Example: size 15 with a high surrogate at index 14 gives keep 14, so 14 units are returned
    // rather than a lone half.
    if (keep > 0 && value.at(keep - 1).isHighSurrogate())
        --keep;
    return value.left(keep);
}

// Only the eleven text fields are cut; dates, counts, Paused and SYSOPTIONS pass through
// unchanged.
SubscriptionRecord CutToFieldSizes(SubscriptionRecord r) {
    r.DB = CutToSize(r.DB, FieldSize::DB);
    r.Company = CutToSize(r.Company, FieldSize::Company);
    r.ControlPwd = CutToSize(r.ControlPwd, FieldSize::ControlPwd);
    r.PauseReason = CutToSize(r.PauseReason, FieldSize::PauseReason);
    r.email = CutToSize(r.email, FieldSize::email);
    r.Country = CutToSize(r.Country, FieldSize::Country);
    r.Address = CutToSize(r.Address, FieldSize::Address);
    r.Contact = CutToSize(r.Contact, FieldSize::Contact);
    r.Phone = CutToSize(r.Phone, FieldSize::Phone);
    r.RegNbr = CutToSize(r.RegNbr, FieldSize::RegNbr);
    r.VATNbr = CutToSize(r.VATNbr, FieldSize::VATNbr);
    return r;
}

SubscriptionRecord MergeRecord(const SubscriptionRecord& baseIn, const SubscriptionRecord& oursIn,
                               const SubscriptionRecord& theirsIn) {
    // Cutting all three first makes a difference beyond the field size count as no change, as the
    // stored values would compare.
    const SubscriptionRecord base = CutToFieldSizes(baseIn);
    const SubscriptionRecord ours = CutToFieldSizes(oursIn);
    SubscriptionRecord out = CutToFieldSizes(theirsIn);
    // Example: base Phone "1" and theirs "2" give "2" when ours is "1", because this run left it
    // alone, and "3" when ours is "3".
    auto take = [](auto& field, const auto& b, const auto& o) {
        if (o != b)
            field = o;
    };
    // Paused and PauseReason are left out here; StoreModuleChoice below sets them.
    take(out.DB, base.DB, ours.DB);
    take(out.Company, base.Company, ours.Company);
    take(out.ControlPwd, base.ControlPwd, ours.ControlPwd);
    take(out.StartDate, base.StartDate, ours.StartDate);
    take(out.ExpiryDate, base.ExpiryDate, ours.ExpiryDate);
    take(out.PaymentDate, base.PaymentDate, ours.PaymentDate);
    take(out.email, base.email, ours.email);
    take(out.Country, base.Country, ours.Country);
    take(out.Address, base.Address, ours.Address);
    take(out.Contact, base.Contact, ours.Contact);
    take(out.Phone, base.Phone, ours.Phone);
    take(out.RegNbr, base.RegNbr, ours.RegNbr);
    take(out.VATNbr, base.VATNbr, ours.VATNbr);
    // Options and counts merge field by field, then pause the server's record as the page would.
    qint32 options = out.SYSOPTIONS;
    qint32 userCount = out.UserCount;
    qint16 posUsers = out.PosUsers;
    take(options, base.SYSOPTIONS, ours.SYSOPTIONS);
    take(userCount, base.UserCount, ours.UserCount);
    take(posUsers, base.PosUsers, ours.PosUsers);
    StoreModuleChoice(out, options, userCount, posUsers);
    return out;
}

SubscriptionRecord NewRecordBase(const SubscriptionRecord& ours) {
    // Defaults such as dates, Paused and counts then equal ours wherever this run kept them, so
    // MergeRecord keeps the server's values for those fields.
    return NewSubscriptionRecord(ours.DB, ours.email, ours.ControlPwd, ours.StartDate);
}

void StoreModuleChoice(SubscriptionRecord& record, qint32 options, qint32 userCount, qint16 posUsers) {
    // The comparison must come before the assignments below, or a change could never be seen.
    if (record.SYSOPTIONS != options || record.UserCount != userCount || record.PosUsers != posUsers) {
        record.Paused = true;
        record.PauseReason = OptionsChangedReason;
    }
    record.SYSOPTIONS = options;
    record.UserCount = userCount;
    record.PosUsers = posUsers;
}

bool SameOwner(const SubscriptionRecord& a, const SubscriptionRecord& b) {
    // Only the e-mail ignores letter case; ControlPwd must match exactly.
    return a.email.toCaseFolded() == b.email.toCaseFolded() && a.ControlPwd == b.ControlPwd;
}
