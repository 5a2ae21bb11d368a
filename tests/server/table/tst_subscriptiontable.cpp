/*
 * Tests SubscriptionTable: its in-memory customer records, its filters and current-record cursor,
 * its field-size cuts, its file load and save, and the digit-group server form of the DB and
 * ControlPwd columns. MemoryStore keeps the server folder in a map, so that ReadNewestTable,
 * ServerTableLock and ReplaceTable can run against copies of the table; its hook performs another
 * run's rename at a chosen access. Helpers build records and a fixed table of six customers. The
 * later tests cover the upload's three-way merge, the ranking of copies, and which copy a replace
 * keeps.
 */
#include "DigitCode.h"
#include "ServerTableLock.h"
#include "SubscriptionTable.h"
#include "TableReplace.h"
#include "TableStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>

namespace {
// A folder held in memory, with a hook that runs before each download and each read of a small
// file: there a test lets another run act at that very moment.
class MemoryStore : public TableStore {
public:
    // Keyed by file name. std::map keeps the names sorted, which fixes the order List reports and
    // the order the tests compare against.
    std::map<QString, QByteArray> files;
    std::function<void(const QString& name)> beforeFetch;
    QStringList fetched; // names downloaded, in order

    std::optional<qint64> Modified(const QString& name, QString* error) override {
        if (error)
            error->clear();
        // Every present file reports the same modification time, 1000, so no test here gives
        // copies different times.
        return files.count(name) ? std::optional<qint64>(1000) : std::nullopt;
    }
    ServerResult Write(const QString& name, const QByteArray& content, bool exclusive) override {
        // An exclusive write of an existing name fails and leaves the content alone.
        if (exclusive && files.count(name))
            return {false, QStringLiteral("exists")};
        files[name] = content;
        return {true, {}};
    }
    ServerResult Read(const QString& name, QByteArray* content, bool* missing) override {
        if (beforeFetch)
            beforeFetch(name);
        // missing is set before the failure return, so a caller can tell an absent file from other
        // errors.
        if (missing)
            *missing = !files.count(name);
        if (!files.count(name))
            return {false, QStringLiteral("no such file")};
        *content = files[name];
        return {true, {}};
    }
    ServerResult Remove(const QString& name) override {
        return {files.erase(name) > 0, QStringLiteral("no such file")};
    }
    ServerResult Rename(const QString& from, const QString& to) override {
        // Rename never overwrites: it fails when the target exists or when the source is missing.
        if (!files.count(from) || files.count(to))
            return {false, QStringLiteral("cannot rename")};
        files[to] = files[from];
        files.erase(from);
        return {true, {}};
    }
    ServerResult List(QList<RemoteEntry>* entries) override {
        entries->clear();
        for (const auto& [name, content] : files)
            entries->append({name, content.size(), 1000});
        return {true, {}};
    }
    ServerResult Fetch(const QString& name, const QString& local, bool* missing) override {
        if (beforeFetch)
            beforeFetch(name);
        // Only Fetch records a name; Read does not, so fetched lists downloads and leaves out
        // header reads.
        fetched << name;
        if (missing)
            *missing = !files.count(name);
        QFile f(local);
        // A missing name and a short local write fail with the same message; missing has already
        // been set by then.
        if (!files.count(name) || !f.open(QIODevice::WriteOnly) || f.write(files[name]) != files[name].size())
            return {false, QStringLiteral("cannot read")};
        return {true, {}};
    }
    ServerResult Put(const QString& local, const QString& name) override {
        QFile f(local);
        if (!f.open(QIODevice::ReadOnly))
            return {false, f.errorString()};
        files[name] = f.readAll();
        return {true, {}};
    }
    // Pause returns at once, so any wait the code under test asks for costs no time.
    void Pause(int) override {}
};

// A table file's bytes with the given generation and one record named db.
QByteArray TableBytes(qint64 generation, const QString& db) {
    QTemporaryDir dir;
    SubscriptionTable t;
    t.Append(NewSubscriptionRecord(db, QStringLiteral("x@y.z"), QStringLiteral("pw"), QDate(2026, 1, 1)));
    // Encoded before saving, so the bytes hold the server form; readers call DecodeServerForm to
    // get db back, as the tests below do.
    t.EncodeServerForm();
    // The generation is written into the file, so HeaderGeneration can read it back from the bytes
    // alone.
    t.SetGeneration(generation);
    t.SaveToFile(dir.filePath(QStringLiteral("t")));
    QFile f(dir.filePath(QStringLiteral("t")));
    // A file that cannot be opened gives empty bytes, which the loads reject.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

SubscriptionRecord Rec(const QString& db, const QString& email, const QString& pwd, const QString& reg = {},
                       const QString& vat = {}) {
    // All records share this date. Equal arguments give equal records, which
    // postChangesOnlyCurrentRecord relies on when it rebuilds Alpha.
    SubscriptionRecord r = NewSubscriptionRecord(db, email, pwd, QDate(2026, 3, 1));
    r.RegNbr = reg;
    r.VATNbr = vat;
    r.Company = QStringLiteral("Company of ") + db;
    return r;
}

// A table of customers used by the filter tests; order matters.
void Fill(SubscriptionTable& t) {
    // Shared values let the filters tell records apart. Alpha, Beta and Delta share an email up to
    // case, Alpha and Delta share the password Secret1, and Alpha and Gamma share the RegNbr 1010.
    t.Append(Rec(QStringLiteral("Alpha"), QStringLiteral("Ann@Example.com"), QStringLiteral("Secret1"),
                 QStringLiteral("1010"), QStringLiteral("300000000000003")));
    t.Append(Rec(QStringLiteral("O'Brien"), QStringLiteral("o'brien@example.ie"), QStringLiteral("it's'me"),
                 QStringLiteral("2020"), QStringLiteral("300000000000004")));
    t.Append(Rec(QStringLiteral("Beta"), QStringLiteral("ann@example.com"), QStringLiteral("Other2"),
                 QStringLiteral("3030")));
    // Accented and Arabic text, plus the quotes in O'Brien, test case folding beyond ASCII and the
    // handling of quotes.
    t.Append(Rec(QString::fromUtf8("Ñandú"), QString::fromUtf8("JOSÉ@correo.es"), QStringLiteral("abc")));
    t.Append(Rec(QStringLiteral("Gamma"), QString::fromUtf8("مدير@مثال.السعودية"), QStringLiteral("abcdef"),
                 QStringLiteral("1010")));
    t.Append(Rec(QStringLiteral("Delta"), QStringLiteral("ann@example.com"), QStringLiteral("Secret1")));
}
} // namespace

class TestSubscriptionTable : public QObject {
    Q_OBJECT
private slots:
    void newTableIsEmpty();
    void filters_data();
    void filters();
    void clearFilterShowsWholeTableInOrder();
    void postChangesOnlyCurrentRecord();
    void appendMakesNewRecordCurrent();
    void valuesAreCutToFieldSize_data();
    void valuesAreCutToFieldSize();
    void longFilterValueIsComparedInFull();
    void roundTripThroughServerForm();
    void serverFormMatchesDigitCode_data();
    void serverFormMatchesDigitCode();
    void decodeFailureChangesNothing();
    void loadRejectsOtherFiles_data();
    void loadRejectsOtherFiles();
    void putRecordReplacesOrAppends();
    void mergeAppliesThePauseRule_data();
    void mergeAppliesThePauseRule();
    void goneCopyMakesReaderReadTheTableAgain_data();
    void goneCopyMakesReaderReadTheTableAgain();
    void copiesAreRankedByTheirHeaders();
    void replaceKeepsThePreviousGeneration();
};

void TestSubscriptionTable::newTableIsEmpty() {
    SubscriptionTable t;
    QVERIFY(t.IsEmpty());
    QVERIFY(t.Eof());
    QVERIFY(!t.Current());
    QCOMPARE(t.TotalCount(), 0);
    // Post needs a current record; an empty table has none, so it throws.
    QVERIFY_THROWS_EXCEPTION(TableError, t.Post(SubscriptionRecord()));
}

void TestSubscriptionTable::filters_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QStringList>("expected"); // DB values, table order

    const QStringList none;
    // Email matches the whole address ignoring case, including accented capitals. A wildcard, a
    // LIKE pattern or a prefix matches nothing.
    QTest::newRow("email exact") << "email"
                                 << "ann@example.com"
                                 << "" << QStringList{"Alpha", "Beta", "Delta"};
    QTest::newRow("email other case") << "email"
                                      << "ANN@EXAMPLE.COM"
                                      << "" << QStringList{"Alpha", "Beta", "Delta"};
    QTest::newRow("email with quote") << "email"
                                      << "O'BRIEN@example.IE"
                                      << "" << QStringList{"O'Brien"};
    QTest::newRow("email accented case")
        << "email" << QString::fromUtf8("josé@CORREO.ES") << "" << QStringList{QString::fromUtf8("Ñandú")};
    QTest::newRow("email arabic") << "email" << QString::fromUtf8("مدير@مثال.السعودية") << ""
                                  << QStringList{"Gamma"};
    QTest::newRow("email no wildcard") << "email"
                                       << "ann@*"
                                       << "" << none;
    QTest::newRow("email no like") << "email"
                                   << "ann@example.co%"
                                   << "" << none;
    QTest::newRow("email prefix") << "email"
                                  << "ann@example.co"
                                  << "" << none;

    // Account matches the email ignoring case but the password exactly. Secret1 finds Alpha and
    // Delta, while secret1 and SECRET1 find none. Passwords with quotes, wildcards or injection
    // text are compared as plain text.
    QTest::newRow("account") << "account"
                             << "Ann@example.com"
                             << "Secret1" << QStringList{"Alpha", "Delta"};
    QTest::newRow("account password case") << "account"
                                           << "ann@example.com"
                                           << "secret1" << none;
    QTest::newRow("account password upper") << "account"
                                            << "ann@example.com"
                                            << "SECRET1" << none;
    QTest::newRow("account quotes") << "account"
                                    << "o'brien@example.ie"
                                    << "it's'me" << QStringList{"O'Brien"};
    QTest::newRow("account password wildcard")
        << "account" << QString::fromUtf8("مدير@مثال.السعودية") << "ab*" << none;
    QTest::newRow("account password injection") << "account"
                                                << "ann@example.com"
                                                << "x' or '1'='1" << none;

    // Database compares the DB name ignoring case, for Ñandú as well.
    QTest::newRow("database") << "database"
                              << "beta"
                              << "" << QStringList{"Beta"};
    QTest::newRow("database quote") << "database"
                                    << "o'brien"
                                    << "" << QStringList{"O'Brien"};
    QTest::newRow("database accented")
        << "database" << QString::fromUtf8("ñANDÚ") << "" << QStringList{QString::fromUtf8("Ñandú")};
    QTest::newRow("database none") << "database"
                                   << "Epsilon"
                                   << "" << none;

    // Registration and VAT take a number and a DB to leave out, compared ignoring case. 1010
    // without alpha leaves Gamma, 1010 with no DB gives Alpha and Gamma, and 2020 without O'BRIEN
    // leaves nothing.
    QTest::newRow("registration other db") << "registration"
                                           << "1010"
                                           << "alpha" << QStringList{"Gamma"};
    QTest::newRow("registration unnamed db") << "registration"
                                             << "1010"
                                             << "" << QStringList{"Alpha", "Gamma"};
    QTest::newRow("registration own only") << "registration"
                                           << "2020"
                                           << "O'BRIEN" << none;
    QTest::newRow("vat other db") << "vat"
                                  << "300000000000003"
                                  << "Beta" << QStringList{"Alpha"};
    QTest::newRow("vat own db") << "vat"
                                << "300000000000003"
                                << "ALPHA" << none;
    QTest::newRow("vat quote in db") << "vat"
                                     << "300000000000004"
                                     << "Alpha" << QStringList{"O'Brien"};
}

void TestSubscriptionTable::filters() {
    QFETCH(QString, kind);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QStringList, expected);
    SubscriptionTable t;
    Fill(t);
    if (kind == "email")
        t.SetEmailFilter(a);
    else if (kind == "account")
        t.SetAccountFilter(a, b);
    else if (kind == "database")
        t.SetDatabaseFilter(a);
    else if (kind == "registration")
        t.SetRegistrationFilter(a, b);
    else
        t.SetVatFilter(a, b);
    // A filter that matches nothing still counts as filtered.
    QVERIFY(t.Filtered());
    QCOMPARE(t.DatabaseNames(), expected);
    QCOMPARE(t.IsEmpty(), expected.isEmpty());
    QCOMPARE(t.RecordCount(), expected.size());
    // The first matching record is current, and the walk visits them in order.
    QStringList walked;
    // The guard stops after 100 steps, so a cursor that never reaches Eof fails the comparison
    // instead of hanging.
    for (int guard = 0; !t.Eof() && guard < 100; ++guard, t.Next())
        walked << t.Current()->DB;
    QCOMPARE(walked, expected);
    // Filters hide records without removing them; the total stays at Fill's six.
    QCOMPARE(t.TotalCount(), 6);
    if (kind == "registration" || kind == "vat") {
        // The upload's check under the lock, on the server's form of the same table, agrees.
        SubscriptionTable server;
        Fill(server);
        server.EncodeServerForm();
        // These checks run on the encoded table, where DB is in digit groups, and must still
        // report "used" exactly when the filter found a record.
        QCOMPARE(kind == "registration" ? server.ServerRegistrationUsed(a, b) : server.ServerVatUsed(a, b),
                 !expected.isEmpty());
    }
}

void TestSubscriptionTable::clearFilterShowsWholeTableInOrder() {
    SubscriptionTable t;
    Fill(t);
    t.SetDatabaseFilter(QStringLiteral("Beta"));
    t.ClearFilter();
    QVERIFY(!t.Filtered());
    QCOMPARE(t.DatabaseNames(),
             (QStringList{"Alpha", "O'Brien", "Beta", QString::fromUtf8("Ñandú"), "Gamma", "Delta"}));
    // Clearing the filter moves the cursor back to the first record.
    QCOMPARE(t.Current()->DB, QStringLiteral("Alpha"));
}

void TestSubscriptionTable::postChangesOnlyCurrentRecord() {
    SubscriptionTable t;
    Fill(t);
    t.SetDatabaseFilter(QStringLiteral("beta"));
    // The beta filter makes Beta current; Beta is the third record, index 2, of the whole table.
    SubscriptionRecord r = *t.Current();
    r.SYSOPTIONS = 0x41;
    r.UserCount = 7;
    r.PosUsers = 2;
    r.Paused = false;
    r.PauseReason = QStringLiteral("Options or users changed");
    t.Post(r);
    t.ClearFilter();
    const auto all = t.Records();
    QCOMPARE(all.size(), 6);
    // Post replaced only that record. The others, such as Alpha rebuilt from the same arguments,
    // are unchanged.
    QCOMPARE(all[2], r);
    QCOMPARE(all[0],
             Rec(QStringLiteral("Alpha"), QStringLiteral("Ann@Example.com"), QStringLiteral("Secret1"),
                 QStringLiteral("1010"), QStringLiteral("300000000000003")));
}

void TestSubscriptionTable::appendMakesNewRecordCurrent() {
    SubscriptionTable t;
    Fill(t);
    t.SetEmailFilter(QStringLiteral("ann@example.com"));
    const SubscriptionRecord r = NewSubscriptionRecord(QStringLiteral("NewDb"), QStringLiteral("x@y.z"),
                                                       QStringLiteral("pw"), QDate(2026, 1, 31));
    t.Append(r);
    // Append ends the email filter, so the new record is visible and current even though its email
    // does not match.
    QVERIFY(!t.Filtered());
    QCOMPARE(*t.Current(), r);
    QCOMPARE(t.Records().last(), r);
    // Expiry comes four months after the given date: 31 January gives 31 May.
    QCOMPARE(r.ExpiryDate, QDate(2026, 5, 31));
    QCOMPARE(r.PaymentDate, QDate(2026, 1, 31));
    QVERIFY(r.Paused);
    QCOMPARE(r.PauseReason, QStringLiteral("Setup incomplete"));
    QCOMPARE(r.UserCount, 1);
    QCOMPARE(r.PosUsers, qint16(0));
}

void TestSubscriptionTable::valuesAreCutToFieldSize_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("size");
    QTest::newRow("DB") << "DB" << 100;
    QTest::newRow("Company") << "Company" << 450;
    QTest::newRow("email") << "email" << 150;
    QTest::newRow("Country") << "Country" << 2;
    QTest::newRow("Phone") << "Phone" << 20;
    QTest::newRow("RegNbr") << "RegNbr" << 15;
    QTest::newRow("VATNbr") << "VATNbr" << 15;
    QTest::newRow("ControlPwd") << "ControlPwd" << 60;
    QTest::newRow("Address") << "Address" << 200;
    QTest::newRow("Contact") << "Contact" << 200;
    QTest::newRow("PauseReason") << "PauseReason" << 450;
}

void TestSubscriptionTable::valuesAreCutToFieldSize() {
    QFETCH(QString, field);
    QFETCH(int, size);
    // Arabic text: the cut counts UTF-16 code units, not bytes.
    QString value;
    // Each step adds two code units, an Arabic letter and a digit, until the value is at least ten
    // units longer than the field. For Country, size 2, six pairs give 12 units and the cut keeps
    // the first pair.
    for (int i = 0; value.size() < size + 10; ++i)
        value += QString::fromUtf8("ع") + QString::number(i % 10);
    SubscriptionRecord r;
    // The member pointer lets one test body reach whichever QString field the row names; the
    // QVERIFY below fails a row whose name is not in the list.
    QString SubscriptionRecord::*member = nullptr;
    const std::pair<const char*, QString SubscriptionRecord::*> members[] = {
        {"DB", &SubscriptionRecord::DB},
        {"Company", &SubscriptionRecord::Company},
        {"email", &SubscriptionRecord::email},
        {"Country", &SubscriptionRecord::Country},
        {"Phone", &SubscriptionRecord::Phone},
        {"RegNbr", &SubscriptionRecord::RegNbr},
        {"VATNbr", &SubscriptionRecord::VATNbr},
        {"ControlPwd", &SubscriptionRecord::ControlPwd},
        {"Address", &SubscriptionRecord::Address},
        {"Contact", &SubscriptionRecord::Contact},
        {"PauseReason", &SubscriptionRecord::PauseReason}};
    for (const auto& [name, m] : members)
        if (field == QLatin1String(name))
            member = m;
    QVERIFY(member);
    r.*member = value;
    SubscriptionTable t;
    t.Append(r);
    // Append cuts the value to the field size, counted in UTF-16 code units.
    QCOMPARE(t.Current().value().*member, value.left(size));
    // Survives the file as well.
    SubscriptionTable loaded;
    loaded.LoadFromBytes(t.SaveToBytes());
    QCOMPARE(loaded.Records().first().*member, value.left(size));
    // A value that fits is kept whole.
    r.*member = value.left(size);
    // A value of exactly the field size passes Post whole, so the cut does not remove one unit too
    // many.
    t.Post(r);
    QCOMPARE(t.Current().value().*member, value.left(size));
}

void TestSubscriptionTable::longFilterValueIsComparedInFull() {
    SubscriptionTable t;
    SubscriptionRecord r = Rec(QStringLiteral("A"), QStringLiteral("a@b.c"), QStringLiteral("p"));
    r.RegNbr = QStringLiteral("1234567890123456789");
    t.Append(r);
    // The 19 digits are cut to the 15 the field holds.
    QCOMPARE(t.Current()->RegNbr, QStringLiteral("123456789012345"));
    t.SetRegistrationFilter(QStringLiteral("1234567890123456789"), QString());
    // The filter value is not cut: the 19-digit filter finds nothing, while the stored 15 digits
    // find the record.
    QVERIFY(t.IsEmpty());
    t.SetRegistrationFilter(QStringLiteral("123456789012345"), QString());
    QCOMPARE(t.RecordCount(), 1);
}

void TestSubscriptionTable::roundTripThroughServerForm() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SubscriptionTable t;
    Fill(t);
    SubscriptionRecord full =
        Rec(QStringLiteral("Full"), QStringLiteral("full@x.sa"), QStringLiteral("Pw'20"));
    full.Company = QString::fromUtf8("مؤسسة الاختبار");
    full.Address = QStringLiteral("Street 1");
    full.Contact = QStringLiteral("Ms Test");
    full.Phone = QStringLiteral("0500000000");
    full.Country = QStringLiteral("SA");
    // The extreme values of the 32-bit and 16-bit counters and a null expiry date must survive the
    // file unchanged.
    full.SYSOPTIONS = -2147483647 - 1;
    full.UserCount = 2147483647;
    full.PosUsers = -32768;
    full.ExpiryDate = QDate();
    t.Append(full);
    const auto before = t.Records();

    t.EncodeServerForm();
    const auto encoded = t.Records();
    // The server form turns DB and ControlPwd into digit groups and leaves email as it is.
    QCOMPARE(encoded[1].DB, EncodeDigits(QStringLiteral("O'Brien")));
    QCOMPARE(encoded[1].ControlPwd, EncodeDigits(QStringLiteral("it's'me")));
    QCOMPARE(encoded[1].email, before[1].email);
    const QString path = dir.filePath(QStringLiteral("Tmp.CDS"));
    t.SaveToFile(path);
    // The saved file grants no read or write access to group or others.
    QCOMPARE(QFile::permissions(path) &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());

    SubscriptionTable loaded;
    loaded.Append(Rec(QStringLiteral("stale"), QStringLiteral("s@s"), QStringLiteral("s")));
    // Loading replaces what the table held: the stale record is gone, and the records come back
    // still in server form.
    loaded.LoadFromFile(path);
    QCOMPARE(loaded.Records(), encoded);
    loaded.DecodeServerForm();
    // Decoding restores every record exactly, extreme values included.
    QCOMPARE(loaded.Records(), before);
    loaded.SetAccountFilter(QStringLiteral("FULL@X.SA"), QStringLiteral("Pw'20"));
    QCOMPARE(loaded.DatabaseNames(), QStringList{"Full"});
}

void TestSubscriptionTable::serverFormMatchesDigitCode_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("ascii") << QStringLiteral("Shop42_x");
    QTest::newRow("empty") << QString();
    QTest::newRow("tab below offset") << QStringLiteral("a\tb");
    QTest::newRow("latin accents") << QString::fromUtf8("Crème");
    QTest::newRow("arabic") << QString::fromUtf8("متجر");
    QTest::newRow("emoji") << QString::fromUtf8("x😀");
}

// The table converts whole columns with its own routines; they must agree with EncodeDigits and
// DecodeDigits for every kind of text, also where the text does not survive the round trip.
void TestSubscriptionTable::serverFormMatchesDigitCode() {
    QFETCH(QString, value);
    SubscriptionTable t;
    t.Append(Rec(value, QStringLiteral("e@e"), value));
    t.EncodeServerForm();
    QCOMPARE(t.Current()->DB, EncodeDigits(value));
    QCOMPARE(t.Current()->ControlPwd, EncodeDigits(value));
    t.DecodeServerForm();
    // The expected value is DigitCode's own round trip, which differs from value in the Arabic and
    // emoji rows; the table must match it there too.
    const QString expected = DecodeDigits(EncodeDigits(value));
    QCOMPARE(t.Current()->DB, expected);
    QCOMPARE(t.Current()->ControlPwd, expected);
    QCOMPARE(expected == value, SurvivesDigitCode(value));
}

void TestSubscriptionTable::decodeFailureChangesNothing() {
    SubscriptionTable t;
    t.Append(
        Rec(EncodeDigits(QStringLiteral("Good")), QStringLiteral("a@a"), EncodeDigits(QStringLiteral("pw"))));
    // 07x080 splits into 07x and 080; the first group is not decimal.
    t.Append(Rec(QStringLiteral("07x080"), QStringLiteral("b@b"), EncodeDigits(QStringLiteral("pw"))));
    const auto before = t.Records();
    try {
        t.DecodeServerForm();
        QFAIL("a stored DB that is not in digit-group form was accepted");
    } catch (const DigitGroupError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("DB")), e.what());
    }
    // Decoding is all or nothing: the Good record, which would decode, stays encoded as well.
    QCOMPARE(t.Records(), before);
}

void TestSubscriptionTable::loadRejectsOtherFiles_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("not a table at all, just some words in a file of ours");
    SubscriptionTable t;
    Fill(t);
    QByteArray truncated = t.SaveToBytes();
    // Keeps only the first half of the bytes.
    truncated.chop(truncated.size() / 2);
    QTest::newRow("truncated") << truncated;
    QByteArray damaged = t.SaveToBytes();
    // Changes every 97th byte from offset 100 on and leaves the first 100 bytes intact.
    for (qsizetype i = 100; i < damaged.size(); i += 97)
        damaged[i] = char(damaged[i] ^ 0x5a);
    QTest::newRow("damaged") << damaged;
    // A file format version this SQLite only reads: the pages could not change the table.
    QByteArray newerFormat = t.SaveToBytes();
    newerFormat[18] = char(0xE7);
    QTest::newRow("format only readable") << newerFormat;
}

void TestSubscriptionTable::loadRejectsOtherFiles() {
    QFETCH(QByteArray, bytes);
    SubscriptionTable t;
    Fill(t);
    // Every row must throw TableError, including the one with only the header byte changed.
    QVERIFY_THROWS_EXCEPTION(TableError, t.LoadFromBytes(bytes));
    // The table is left empty and usable.
    QCOMPARE(t.TotalCount(), 0);
    t.Append(Rec(QStringLiteral("After"), QStringLiteral("a@a"), QStringLiteral("p")));
    QCOMPARE(t.TotalCount(), 1);
}

void TestSubscriptionTable::putRecordReplacesOrAppends() {
    SubscriptionTable t;
    Fill(t);
    SubscriptionRecord changed =
        Rec(QStringLiteral("BETA"), QStringLiteral("ann@example.com"), QStringLiteral("x"));
    changed.SYSOPTIONS = 5;
    // PutRecord matches on DB ignoring case, so BETA replaces Beta in place at index 2 even though
    // Alpha and Delta share its email.
    t.PutRecord(changed);
    auto all = t.Records();
    QCOMPARE(all.size(), 6);
    QCOMPARE(all[2], changed);
    const SubscriptionRecord added = Rec(QStringLiteral("Zeta"), QStringLiteral("z@z"), QStringLiteral("z"));
    // A DB not yet in the table is appended at the end.
    t.PutRecord(added);
    all = t.Records();
    QCOMPARE(all.size(), 7);
    QCOMPARE(all.last(), added);
}

QTEST_GUILESS_MAIN(TestSubscriptionTable)
#include "tst_subscriptiontable.moc"

// The upload's three-way merge: the fields this run changed go onto the server's record, and the
// modules page's pause rule is applied to the server's record, so options or counts nobody prepared
// never end active, and a pause the maker ended stays ended when the options are what he prepared.
void TestSubscriptionTable::mergeAppliesThePauseRule_data() {
    QTest::addColumn<bool>("made");          // ours is a new record made by this run
    QTest::addColumn<bool>("fetchedPaused"); // the record as this run fetched it
    QTest::addColumn<int>("ourOptions");
    QTest::addColumn<int>("ourUsers");
    QTest::addColumn<int>("theirOptions"); // the server's record now, unpaused by the maker
    QTest::addColumn<int>("theirUsers");
    QTest::addColumn<int>("options"); // expected
    QTest::addColumn<int>("users");
    QTest::addColumn<bool>("paused");
    // Fetched with 0x3 and 3 users.
    QTest::newRow("unpaused meanwhile, modules changed")
        << false << true << 0x7 << 3 << 0x3 << 3 << 0x7 << 3 << true;
    QTest::newRow("unpaused meanwhile, users changed")
        << false << true << 0x3 << 5 << 0x3 << 3 << 0x3 << 5 << true;
    QTest::newRow("unpaused meanwhile, phone changed")
        << false << true << 0x3 << 3 << 0x3 << 3 << 0x3 << 3 << false;
    // A change of modules pauses even a record that was active when fetched.
    QTest::newRow("active, modules changed") << false << false << 0x7 << 3 << 0x3 << 3 << 0x7 << 3 << true;
    // The server already holds the options we chose, so nothing unprepared is left and the record
    // stays active.
    QTest::newRow("same change prepared meanwhile")
        << false << false << 0x7 << 3 << 0x7 << 3 << 0x7 << 3 << false;
    // Each side's own change wins: our options 0x7 and the other PC's 5 users. The result is
    // paused because 0x7 was not prepared.
    QTest::newRow("users changed by another PC")
        << false << false << 0x7 << 3 << 0x3 << 5 << 0x7 << 5 << true;
    // Only the server side changed, so its 5 users are kept and the maker's unpause stands.
    QTest::newRow("only the users changed, by another PC")
        << false << true << 0x3 << 3 << 0x3 << 5 << 0x3 << 5 << false;
    // A new record of the same owner that the server holds already (another PC, an earlier upload).
    QTest::newRow("made again, as prepared") << true << true << 0x3 << 3 << 0x3 << 3 << 0x3 << 3 << false;
    QTest::newRow("made again, other modules") << true << true << 0x7 << 3 << 0x3 << 3 << 0x7 << 3 << true;
    // The test expects the server's 3 users: our single user counts as no change against
    // NewRecordBase, so nothing pauses.
    QTest::newRow("made again, one user") << true << true << 0x3 << 1 << 0x3 << 3 << 0x3 << 3 << false;
}

void TestSubscriptionTable::mergeAppliesThePauseRule() {
    QFETCH(bool, made);
    QFETCH(bool, fetchedPaused);
    QFETCH(int, ourOptions);
    QFETCH(int, ourUsers);
    QFETCH(int, theirOptions);
    QFETCH(int, theirUsers);
    QFETCH(int, options);
    QFETCH(int, users);
    QFETCH(bool, paused);
    const QString setupIncomplete = QStringLiteral("Setup incomplete");

    SubscriptionRecord fetched =
        Rec(QStringLiteral("Shop"), QStringLiteral("me@shop.sa"), QStringLiteral("pw"));
    // The fetched record holds options 0x3 and 3 users, the base every row's expected values are
    // measured from.
    StoreModuleChoice(fetched, 0x3, 3, 0);
    fetched.Paused = fetchedPaused;
    fetched.PauseReason = fetchedPaused ? setupIncomplete : QString();

    // The server's record: the maker ended the pause; its dates are those of the first sign-up.
    SubscriptionRecord theirs = fetched;
    theirs.StartDate = QDate(2025, 1, 1);
    theirs.ExpiryDate = QDate(2026, 1, 1);
    theirs.PaymentDate = QDate(2025, 12, 1);
    theirs.SYSOPTIONS = theirOptions;
    theirs.UserCount = theirUsers;
    theirs.Paused = false;
    theirs.PauseReason.clear();

    // This run as the pages leave the record.
    SubscriptionRecord ours;
    if (made) {
        ours = NewSubscriptionRecord(fetched.DB, fetched.email, fetched.ControlPwd, QDate(2026, 12, 13));
        ours.Company = fetched.Company;
    } else {
        ours = fetched;
    }
    ours.Phone = QStringLiteral("0500000001");
    StoreModuleChoice(ours, ourOptions, ourUsers, 0);
    // A made record has no fetched copy, so its base comes from NewRecordBase(ours); otherwise the
    // base is the record as fetched.
    const SubscriptionRecord base = made ? NewRecordBase(ours) : fetched;

    const SubscriptionRecord merged = MergeRecord(base, ours, theirs);
    QCOMPARE(merged.SYSOPTIONS, options);
    QCOMPARE(merged.UserCount, users);
    QCOMPARE(merged.Paused, paused);
    // A pause from the merge carries OptionsChangedReason; an active result carries no reason.
    QCOMPARE(merged.PauseReason, paused ? OptionsChangedReason : QString());
    // What this run filled in arrives; the server's dates stay.
    QCOMPARE(merged.Phone, ours.Phone);
    QCOMPARE(merged.StartDate, theirs.StartDate);
    QCOMPARE(merged.ExpiryDate, theirs.ExpiryDate);
    QCOMPARE(merged.PaymentDate, theirs.PaymentDate);
}

// A reader finds the table missing in the middle of another run's replace and lists the copies;
// that run goes on before the reader downloads the newest copy. The reader then reads the table
// again, never an older copy that lacks what the replace wrote.
void TestSubscriptionTable::goneCopyMakesReaderReadTheTableAgain_data() {
    QTest::addColumn<QString>("goneAt"); // the copy whose download the other run's step precedes
    QTest::addColumn<bool>("listing");   // the step comes while the copies are listed, else after
    QTest::newRow("new copy put in place, after the listing") << "DBsT.CDS.new-a" << false;
    QTest::newRow("new copy put in place, during the listing") << "DBsT.CDS.new-a" << true;
}

void TestSubscriptionTable::goneCopyMakesReaderReadTheTableAgain() {
    QFETCH(QString, goneAt);
    QFETCH(bool, listing);
    MemoryStore store;
    // At first there is no DBsT.CDS, only the kept old copy at generation 4 and a new copy at
    // generation 5, as in the middle of a replace.
    store.files[QStringLiteral("DBsT.CDS.old-a")] = TableBytes(4, QStringLiteral("Before"));
    store.files[QStringLiteral("DBsT.CDS.new-a")] = TableBytes(5, QStringLiteral("After"));
    int fetches = 0;
    bool stepped = false;
    store.beforeFetch = [&](const QString& name) {
        ++fetches;
        // Accesses 1 to 3: the table's download, then the listing's header reads of each copy in
        // name order; the reader's own download of the newest copy comes after them.
        const bool now = name == goneAt && (listing || fetches > 3);
        if (now && !stepped) {
            stepped = true;
            // This is the other run's step: the new copy becomes the table, so the reader's access
            // to new-a finds it gone.
            QVERIFY(store.Rename(QStringLiteral("DBsT.CDS.new-a"), QStringLiteral("DBsT.CDS")));
        }
    };
    QTemporaryDir dir;
    SubscriptionTable t;
    const TableReadResult read =
        ReadNewestTable(store, QStringLiteral("DBsT.CDS"), dir.filePath(QStringLiteral("w")), t, 0);
    // stepped confirms that the rename really happened at the chosen access.
    QVERIFY(stepped);
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.source, QStringLiteral("DBsT.CDS"));
    // The reader must end with generation 5 from DBsT.CDS, not generation 4 from the old copy.
    QCOMPARE(t.Generation(), qint64(5));
    t.DecodeServerForm();
    QCOMPARE(t.Records().first().DB, QStringLiteral("After"));
}

// Ranking the copies of a missing table reads their headers; only the copy taken is downloaded.
void TestSubscriptionTable::copiesAreRankedByTheirHeaders() {
    MemoryStore store;
    store.files[QStringLiteral("DBsT.CDS.old-a")] = TableBytes(7, QStringLiteral("Seven"));
    store.files[QStringLiteral("DBsT.CDS.new-b")] = TableBytes(9, QStringLiteral("Nine"));
    store.files[QStringLiteral("DBsT.CDS.new-c")] = TableBytes(8, QStringLiteral("Eight"));
    // Starts like a SQLite file but stops after 27 bytes, so it has no readable generation.
    store.files[QStringLiteral("DBsT.CDS.new-d")] = QByteArray("SQLite format 3\0 cut short", 27);
    QCOMPARE(SubscriptionTable::HeaderGeneration(store.files[QStringLiteral("DBsT.CDS.new-b")]), qint64(9));
    QCOMPARE(SubscriptionTable::HeaderGeneration(store.files[QStringLiteral("DBsT.CDS.new-d")]),
             std::nullopt);
    QTemporaryDir dir;
    SubscriptionTable t;
    const TableReadResult read =
        ReadNewestTable(store, QStringLiteral("DBsT.CDS"), dir.filePath(QStringLiteral("w")), t, 0);
    QVERIFY2(read.ok, qPrintable(read.error));
    // The highest generation, 9, wins over 8 and 7, whatever the order of the names.
    QCOMPARE(read.source, QStringLiteral("DBsT.CDS.new-b"));
    // Header reads go through Read, which MemoryStore does not record, so only the failed download
    // of DBsT.CDS and the download of new-b appear.
    QCOMPARE(store.fetched, (QStringList{QStringLiteral("DBsT.CDS"), QStringLiteral("DBsT.CDS.new-b")}));
}

// Each replace keeps the table it replaced as its ".old-" copy and removes the one an earlier
// replace kept, with the copies of runs that died: exactly the previous generation stays.
void TestSubscriptionTable::replaceKeepsThePreviousGeneration() {
    MemoryStore store;
    store.files[QStringLiteral("DBsT.CDS")] = TableBytes(3, QStringLiteral("Three"));
    // A copy left behind by a run that died, at generation 1.
    store.files[QStringLiteral("DBsT.CDS.old-dead")] = TableBytes(1, QStringLiteral("One"));
    QTemporaryDir dir;
    for (qint64 generation : {4, 5}) {
        ServerTableLock lock(store, QStringLiteral("DBsT.CDS"), 60);
        QVERIFY(lock.Acquire());
        SubscriptionTable t;
        const TableReadResult read =
            ReadNewestTable(store, QStringLiteral("DBsT.CDS"), dir.filePath(QStringLiteral("w")), t, 0);
        QVERIFY2(read.ok, qPrintable(read.error));
        // ReplaceTable is given the generation just read, and the stored table comes out one
        // higher: 3 to 4, then 4 to 5.
        const ServerResult r = ReplaceTable(store, lock, QStringLiteral("DBsT.CDS"), t, t.Generation(), read,
                                            dir.filePath(QStringLiteral("w")));
        QVERIFY2(r, qPrintable(r.error));
        // The replaced table is kept under ".old-" followed by this lock's Id.
        const QString previous = QStringLiteral("DBsT.CDS.old-") + lock.Id();
        lock.Release();
        QStringList names;
        for (const auto& [name, content] : store.files)
            names << name;
        // After Release only the table and this replace's copy remain: old-dead goes in the first
        // round, the first round's copy goes in the second, and no lock file is left. std::map
        // puts DBsT.CDS first because it is a prefix of the other name.
        QCOMPARE(names, (QStringList{QStringLiteral("DBsT.CDS"), previous}));
        QCOMPARE(SubscriptionTable::HeaderGeneration(store.files[QStringLiteral("DBsT.CDS")]), generation);
        QCOMPARE(SubscriptionTable::HeaderGeneration(store.files[previous]), generation - 1);
    }
}
