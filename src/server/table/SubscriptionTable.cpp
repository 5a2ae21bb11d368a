/*
 * Keeps the subscription table in a private in-memory SQLite connection and gives the pages a
 * filtered cursor over it. The Db struct owns the connection, prepares and binds statements, and
 * turns every SQLite failure into TableError. Loading goes through Deserialize: it opens a new
 * connection, fills it, checks the schema, and falls back to an empty table on any failure.
 * Filters store the matching rowids in view_ with pos_ as the cursor, so Current, Post and
 * FetchedRecord look rows up by rowid. PutAt and EmptyDataSet rebuild the view, and Append
 * rebuilds it unless the new row can simply be added at the end. The file header's user_version
 * and application_id carry the generation and stamp.
 */
#include "SubscriptionTable.h"

#include "DigitCode.h"
#include "PrivateFile.h"
#include "TableFunctions.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace {
// The stored layout: names and declared types in field order.
struct Column {
    const char* name;
    const char* type;
};
// The order must match SelectColumns, ReadRecord and BindRecord; CheckLayout rejects a file whose
// columns differ in name, declared type (case aside) or position.
constexpr Column Columns[] = {
    {"DB", "VARCHAR(100)"},          {"Company", "VARCHAR(450)"},   {"UserCount", "INTEGER"},
    {"PosUsers", "SMALLINT"},        {"ControlPwd", "VARCHAR(60)"}, {"StartDate", "DATE"},
    {"ExpiryDate", "DATE"},          {"PaymentDate", "DATE"},       {"Paused", "BOOLEAN"},
    {"PauseReason", "VARCHAR(450)"}, {"SYSOPTIONS", "INTEGER"},     {"email", "VARCHAR(150)"},
    {"Country", "VARCHAR(2)"},       {"Address", "VARCHAR(200)"},   {"Contact", "VARCHAR(200)"},
    {"Phone", "VARCHAR(20)"},        {"RegNbr", "VARCHAR(15)"},     {"VATNbr", "VARCHAR(15)"},
};
// 18 entries, the count BindRecord and the ?1 .. ?18 parameters of the INSERT and UPDATE rely on.
constexpr int ColumnCount = int(std::size(Columns));

// Same order as Columns, so ReadRecord can read from index 0 and BindRecord can bind from 1 for
// every query built from this list.
const char* const SelectColumns = "DB, Company, UserCount, PosUsers, ControlPwd, StartDate, ExpiryDate, "
                                  "PaymentDate, Paused, PauseReason, SYSOPTIONS, email, Country, Address, "
                                  "Contact, Phone, RegNbr, VATNbr";

// Finalizes on scope exit, also when Fail throws between prepare and step.
struct StmtDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

// sqlite3_close_v2 lets the handle close once outstanding statements are finalized, so destruction
// order with Stmt objects does not matter.
struct ConnDeleter {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// text16 must be fetched before bytes16; the byte count divided by 2 gives UTF-16 units, and a
// NULL column gives a null QString.
QString ColumnText(sqlite3_stmt* s, int i) {
    const void* p = sqlite3_column_text16(s, i);
    if (!p)
        return QString();
    return QString(static_cast<const QChar*>(p), sqlite3_column_bytes16(s, i) / 2);
}

// NULL reads as an invalid date, the inverse of BindDate; text not in ISO form also gives an
// invalid date.
QDate ColumnDate(sqlite3_stmt* s, int i) {
    if (sqlite3_column_type(s, i) == SQLITE_NULL)
        return QDate();
    return QDate::fromString(ColumnText(s, i), Qt::ISODate);
}

// first is the column offset; every caller passes 0. The integer casts keep only what fits qint32
// or qint16.
SubscriptionRecord ReadRecord(sqlite3_stmt* s, int first) {
    SubscriptionRecord r;
    int i = first;
    r.DB = ColumnText(s, i++);
    r.Company = ColumnText(s, i++);
    r.UserCount = qint32(sqlite3_column_int64(s, i++));
    r.PosUsers = qint16(sqlite3_column_int64(s, i++));
    r.ControlPwd = ColumnText(s, i++);
    r.StartDate = ColumnDate(s, i++);
    r.ExpiryDate = ColumnDate(s, i++);
    r.PaymentDate = ColumnDate(s, i++);
    r.Paused = sqlite3_column_int64(s, i++) != 0;
    r.PauseReason = ColumnText(s, i++);
    r.SYSOPTIONS = qint32(sqlite3_column_int64(s, i++));
    r.email = ColumnText(s, i++);
    r.Country = ColumnText(s, i++);
    r.Address = ColumnText(s, i++);
    r.Contact = ColumnText(s, i++);
    r.Phone = ColumnText(s, i++);
    r.RegNbr = ColumnText(s, i++);
    r.VATNbr = ColumnText(s, i++);
    return r;
}
} // namespace

struct SubscriptionTable::Db {
    std::unique_ptr<sqlite3, ConnDeleter> conn;

    sqlite3* get() const { return conn.get(); }

    // The message reads "what: SQLite's error text" for the connection's last error.
    [[noreturn]] void Fail(const QString& what) const {
        throw TableError(
            QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(get()))).toStdString());
    }

    // Throws instead of returning a null statement, so callers never check for one.
    Stmt Prepare(const QByteArray& sql) const {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(get(), sql.constData(), int(sql.size()), &s, nullptr) != SQLITE_OK)
            Fail(QStringLiteral("Subscription table"));
        return Stmt(s);
    }

    void Exec(const char* sql) const {
        if (sqlite3_exec(get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            Fail(QStringLiteral("Subscription table"));
    }

    // The length is in bytes (size * 2); SQLITE_TRANSIENT makes SQLite copy the text, so
    // temporaries such as a formatted date may be passed.
    void BindText(sqlite3_stmt* s, int i, const QString& v) const {
        // Never NULL: an empty text is stored as the empty string, so comparisons see it.
        if (sqlite3_bind_text16(s, i, v.isNull() ? static_cast<const void*>(u"") : v.utf16(),
                                int(v.size() * 2), SQLITE_TRANSIENT) != SQLITE_OK)
            Fail(QStringLiteral("Subscription table"));
    }

    // An invalid date is stored as NULL, and ColumnDate reads it back as invalid.
    void BindDate(sqlite3_stmt* s, int i, const QDate& d) const {
        if (d.isValid())
            BindText(s, i, d.toString(Qt::ISODate));
        else
            sqlite3_bind_null(s, i);
    }

    // Binds the record's eighteen fields to parameters first .. first + 17.
    void BindRecord(sqlite3_stmt* s, int first, const SubscriptionRecord& in) const {
        // Binding the cut copy keeps every stored text within its field size.
        const SubscriptionRecord r = CutToFieldSizes(in);
        int i = first;
        BindText(s, i++, r.DB);
        BindText(s, i++, r.Company);
        sqlite3_bind_int64(s, i++, r.UserCount);
        sqlite3_bind_int64(s, i++, r.PosUsers);
        BindText(s, i++, r.ControlPwd);
        BindDate(s, i++, r.StartDate);
        BindDate(s, i++, r.ExpiryDate);
        BindDate(s, i++, r.PaymentDate);
        sqlite3_bind_int64(s, i++, r.Paused ? 1 : 0);
        BindText(s, i++, r.PauseReason);
        sqlite3_bind_int64(s, i++, r.SYSOPTIONS);
        BindText(s, i++, r.email);
        BindText(s, i++, r.Country);
        BindText(s, i++, r.Address);
        BindText(s, i++, r.Contact);
        BindText(s, i++, r.Phone);
        BindText(s, i++, r.RegNbr);
        BindText(s, i++, r.VATNbr);
    }

    // Only for INSERT and UPDATE: a returned row counts as a failure as well.
    void StepDone(sqlite3_stmt* s) const {
        if (sqlite3_step(s) != SQLITE_DONE)
            Fail(QStringLiteral("Subscription table"));
    }
};

// The table is open from construction on, so db_ is never null for the other methods.
SubscriptionTable::SubscriptionTable() {
    CreateEmpty();
}

SubscriptionTable::~SubscriptionTable() = default;

std::unique_ptr<SubscriptionTable::Db> SubscriptionTable::OpenConnection() {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    auto db = std::make_unique<Db>();
    // Db takes the handle before the error check, so a handle returned with a failed open is still
    // closed.
    db->conn.reset(raw);
    if (rc != SQLITE_OK)
        db->Fail(QStringLiteral("Cannot open the subscription table"));
    // A loaded file comes from the network: no triggers, views or schema tricks run from it.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    // Filters and the server-form statements use the ZFOLD collation and digit functions that are
    // not built into SQLite, so registration has to succeed first.
    if (RegisterTableFunctions(raw) != SQLITE_OK)
        db->Fail(QStringLiteral("Cannot open the subscription table"));
    return db;
}

// The fetched state is dropped as well, so FetchedRecord gives nothing after any load or reset.
void SubscriptionTable::Reset(std::unique_ptr<Db> db) {
    db_ = std::move(db);
    fetched_.clear();
    view_.clear();
    pos_ = 0;
    filtered_ = false;
}

const QByteArray& SubscriptionTable::EmptyImage() {
    // Built once: a new or refused table is a copy of it, which spares building the schema each time.
    static const QByteArray image = [] {
        auto db = OpenConnection();
        QByteArray sql = "CREATE TABLE DBsT (";
        for (int i = 0; i < ColumnCount; ++i) {
            if (i)
                sql += ", ";
            sql += Columns[i].name;
            sql += ' ';
            sql += Columns[i].type;
        }
        sql += ")";
        db->Exec(sql.constData());
        sqlite3_int64 size = 0;
        // Flag 0 makes SQLite return its own copy, which is copied again into the QByteArray and
        // then freed.
        unsigned char* data = sqlite3_serialize(db->get(), "main", &size, 0);
        if (!data)
            db->Fail(QStringLiteral("Cannot open the subscription table"));
        QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
        sqlite3_free(data);
        return bytes;
    }();
    return image;
}

void SubscriptionTable::LoadInto(const Db& db, const std::function<bool(unsigned char*, qint64)>& fill,
                                 qint64 size) {
    // qMax gives a zero-byte file a non-null buffer too; it then loads as an empty database and
    // CheckLayout rejects it because it has no table.
    auto* buf = static_cast<unsigned char*>(sqlite3_malloc64(sqlite3_uint64(qMax<qint64>(size, 1))));
    if (!buf)
        throw TableError("Out of memory loading the subscription table");
    // SQLite does not own buf yet, so it is freed here.
    if (!fill(buf, size)) {
        sqlite3_free(buf);
        throw TableError("Cannot read the subscription table file");
    }
    // A file whose format write version (byte 18) is above 2 is only read, never written, by
    // SQLite: the pages could not post to it.
    if (size > 18 && buf[18] > 2) {
        sqlite3_free(buf);
        throw TableError("The subscription table file has a format that cannot be changed");
    }
    // SQLite owns buf from here on, also when this fails.
    if (sqlite3_deserialize(db.get(), "main", buf, size, size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK)
        db.Fail(QStringLiteral("The subscription table file cannot be loaded"));
}

// Every empty table is a byte copy of the same image, so it always has exactly the schema
// CheckLayout expects.
void SubscriptionTable::CreateEmpty() {
    const QByteArray& image = EmptyImage();
    auto db = OpenConnection();
    LoadInto(*db, [&](unsigned char* buf, qint64 size) {
        std::memcpy(buf, image.constData(), size_t(size));
        return true;
    }, image.size());
    Reset(std::move(db));
}

void SubscriptionTable::CheckLayout() {
    {
        // Exactly one schema object, the table DBsT, is accepted; any index, trigger, view or
        // second table rejects the file. With one object, the last row seen is the only one.
        Stmt s = db_->Prepare("SELECT type, name FROM sqlite_schema");
        int objects = 0;
        bool table = false;
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            ++objects;
            table = ColumnText(s.get(), 0) == u"table" && ColumnText(s.get(), 1) == u"DBsT";
        }
        if (rc != SQLITE_DONE)
            db_->Fail(QStringLiteral("The subscription table file cannot be read"));
        if (objects != 1 || !table)
            throw TableError("The subscription table file does not hold the subscription table");
    }
    Stmt s = db_->Prepare("SELECT name, type FROM pragma_table_info('DBsT') ORDER BY cid");
    int i = 0;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        // The i >= ColumnCount test catches an extra column before Columns is indexed past its
        // end.
        if (i >= ColumnCount || ColumnText(s.get(), 0) != QLatin1String(Columns[i].name) ||
            ColumnText(s.get(), 1).compare(QLatin1String(Columns[i].type), Qt::CaseInsensitive) != 0)
            throw TableError("The subscription table file has other fields than the subscription table");
        ++i;
    }
    // Fewer columns than expected fail here.
    if (i != ColumnCount)
        throw TableError("The subscription table file has other fields than the subscription table");
    Stmt check = db_->Prepare("PRAGMA quick_check");
    // quick_check's first row is "ok" only when it finds no problem.
    if (sqlite3_step(check.get()) != SQLITE_ROW || ColumnText(check.get(), 0) != u"ok")
        throw TableError("The subscription table file is damaged");
}

void SubscriptionTable::Deserialize(const std::function<bool(unsigned char*, qint64)>& fill, qint64 size) {
    // The loaded file brings its own schema: the connection it goes into starts without one.
    Reset(OpenConnection());
    try {
        LoadInto(*db_, fill, size);
        CheckLayout();
        // Reads every page of the table: a damaged or cut file fails here, not later.
        ClearFilter();
    } catch (...) {
        // Any failure leaves an empty, usable table before the error goes on to the caller.
        CreateEmpty();
        throw;
    }
}

void SubscriptionTable::LoadFromBytes(const QByteArray& bytes) {
    Deserialize(
        [&](unsigned char* buf, qint64 size) {
            std::memcpy(buf, bytes.constData(), size_t(size));
            return true;
        },
        bytes.size());
}

void SubscriptionTable::LoadFromFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw TableError(QStringLiteral("Cannot read the subscription table file %1: %2")
                             .arg(path, f.errorString())
                             .toStdString());
    // Read straight into SQLite's buffer: the file can be tens of megabytes.
    const qint64 size = f.size();
    // A short read, for example from a file that shrank after size() was taken, counts as a failed
    // fill.
    Deserialize([&](unsigned char* buf, qint64 n) { return f.read(reinterpret_cast<char*>(buf), n) == n; },
                size);
}

QByteArray SubscriptionTable::SaveToBytes() const {
    sqlite3_int64 size = 0;
    unsigned char* data = sqlite3_serialize(db_->get(), "main", &size, 0);
    if (!data)
        db_->Fail(QStringLiteral("Cannot write the subscription table"));
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    sqlite3_free(data);
    return bytes;
}

void SubscriptionTable::SaveToFile(const QString& path) const {
    QString error;
    // The in-memory database's own buffer, without a copy, when SQLite can hand it out.
    sqlite3_int64 size = 0;
    // NOCOPY returns null when the database is not one contiguous memory block; the copying path
    // is used then. fromRawData does not copy, so data is written before anything else can change
    // the database.
    const unsigned char* data = sqlite3_serialize(db_->get(), "main", &size, SQLITE_SERIALIZE_NOCOPY);
    const bool ok =
        data ? WritePrivateFile(path, QByteArray::fromRawData(reinterpret_cast<const char*>(data), size),
                                &error)
             : WritePrivateFile(path, SaveToBytes(), &error);
    if (!ok)
        throw TableError(
            QStringLiteral("Cannot write the subscription table file %1: %2").arg(path, error).toStdString());
}

void SubscriptionTable::EmptyDataSet() {
    // fetched_ is cleared too, so FetchedRecord gives nullopt afterwards.
    db_->Exec("DELETE FROM DBsT");
    fetched_.clear();
    ClearFilter();
}

// where is always a literal from the named filters; values bind to ?1, ?2 in list order.
void SubscriptionTable::RunFilter(const char* where, std::initializer_list<QString> values) {
    QByteArray sql = "SELECT rowid FROM DBsT";
    if (where) {
        sql += " WHERE ";
        sql += where;
    }
    // Rowid order is the table order the pages see.
    sql += " ORDER BY rowid";
    Stmt s = db_->Prepare(sql);
    int i = 1;
    for (const QString& v : values)
        db_->BindText(s.get(), i++, v);
    std::vector<qint64> rows;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        rows.push_back(sqlite3_column_int64(s.get(), 0));
    if (rc != SQLITE_DONE)
        db_->Fail(QStringLiteral("Subscription table filter"));
    view_ = std::move(rows);
    pos_ = 0;
    // Only ClearFilter passes null, so it alone leaves the view unfiltered.
    filtered_ = where != nullptr;
}

// Text comparisons go through the folding collation; a NULL stored by another writer reads as
// the empty text, as the pages expect of an empty field.
void SubscriptionTable::SetEmailFilter(const QString& email) {
    RunFilter("IFNULL(email, '') = ?1 COLLATE ZFOLD", {email});
}

void SubscriptionTable::SetAccountFilter(const QString& email, const QString& controlPwd) {
    RunFilter("IFNULL(email, '') = ?1 COLLATE ZFOLD AND IFNULL(ControlPwd, '') = ?2 COLLATE BINARY",
              {email, controlPwd});
}

void SubscriptionTable::SetDatabaseFilter(const QString& db) {
    RunFilter("IFNULL(DB, '') = ?1 COLLATE ZFOLD", {db});
}

void SubscriptionTable::SetRegistrationFilter(const QString& regNbr, const QString& db) {
    // Excluding db's own record means a number counts only when another database holds it.
    RunFilter("IFNULL(RegNbr, '') = ?1 COLLATE ZFOLD AND IFNULL(DB, '') <> ?2 COLLATE ZFOLD", {regNbr, db});
}

void SubscriptionTable::SetVatFilter(const QString& vatNbr, const QString& db) {
    RunFilter("IFNULL(VATNbr, '') = ?1 COLLATE ZFOLD AND IFNULL(DB, '') <> ?2 COLLATE ZFOLD", {vatNbr, db});
}

void SubscriptionTable::ClearFilter() {
    RunFilter(nullptr, {});
}

// The cursor stops at Eof (pos_ equal to the view size) and never moves beyond it.
void SubscriptionTable::Next() {
    if (pos_ < view_.size())
        ++pos_;
}

QStringList SubscriptionTable::DatabaseNames() const {
    QStringList names;
    // One statement is reset and rebound for each rowid; a rowid whose row is gone is skipped.
    Stmt s = db_->Prepare("SELECT DB FROM DBsT WHERE rowid = ?1");
    for (const qint64 row : view_) {
        sqlite3_reset(s.get());
        sqlite3_bind_int64(s.get(), 1, row);
        if (sqlite3_step(s.get()) == SQLITE_ROW)
            names << ColumnText(s.get(), 0);
    }
    return names;
}

std::optional<SubscriptionRecord> SubscriptionTable::Current() const {
    if (Eof())
        return std::nullopt;
    // Each call reads the row afresh, so a Post shows immediately; a vanished rowid gives nullopt.
    Stmt s = db_->Prepare(QByteArray("SELECT ") + SelectColumns + " FROM DBsT WHERE rowid = ?1");
    sqlite3_bind_int64(s.get(), 1, view_[pos_]);
    if (sqlite3_step(s.get()) != SQLITE_ROW)
        return std::nullopt;
    return ReadRecord(s.get(), 0);
}

void SubscriptionTable::WriteRow(qint64 rowid, const SubscriptionRecord& record) {
    Stmt s = db_->Prepare("UPDATE DBsT SET DB = ?1, Company = ?2, UserCount = ?3, PosUsers = ?4, "
                          "ControlPwd = ?5, StartDate = ?6, ExpiryDate = ?7, PaymentDate = ?8, Paused = ?9, "
                          "PauseReason = ?10, SYSOPTIONS = ?11, email = ?12, Country = ?13, Address = ?14, "
                          "Contact = ?15, Phone = ?16, RegNbr = ?17, VATNbr = ?18 WHERE rowid = ?19");
    db_->BindRecord(s.get(), 1, record);
    // An UPDATE that matches no rowid changes nothing and still ends with SQLITE_DONE.
    sqlite3_bind_int64(s.get(), 19, rowid);
    db_->StepDone(s.get());
}

qint64 SubscriptionTable::InsertRow(const SubscriptionRecord& record) {
    Stmt s = db_->Prepare(QByteArray("INSERT INTO DBsT (") + SelectColumns +
                          ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
                          "?17, ?18)");
    db_->BindRecord(s.get(), 1, record);
    db_->StepDone(s.get());
    return sqlite3_last_insert_rowid(db_->get());
}

void SubscriptionTable::Post(const SubscriptionRecord& record) {
    if (Eof())
        throw TableError("No current subscription record to post");
    WriteRow(view_[pos_], record);
}

void SubscriptionTable::Append(const SubscriptionRecord& record) {
    const qint64 row = InsertRow(record);
    // Otherwise the view is rebuilt unfiltered, so both paths end without a filter.
    if (!filtered_ && (view_.empty() || row > view_.back())) {
        // The usual new rowid is above all others, so the unfiltered view just grows at its end.
        view_.push_back(row);
    } else {
        ClearFilter();
    }
    // pos_ goes to the view's last entry, which is the new row in the growing case.
    pos_ = view_.empty() ? 0 : view_.size() - 1;
}

QList<SubscriptionRecord> SubscriptionTable::Records() const {
    QList<SubscriptionRecord> out;
    Stmt s = db_->Prepare(QByteArray("SELECT ") + SelectColumns + " FROM DBsT ORDER BY rowid");
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        out << ReadRecord(s.get(), 0);
    if (rc != SQLITE_DONE)
        db_->Fail(QStringLiteral("Subscription table"));
    return out;
}

// Counts every row, ignoring the filter, unlike RecordCount.
int SubscriptionTable::TotalCount() const {
    Stmt s = db_->Prepare("SELECT count(*) FROM DBsT");
    if (sqlite3_step(s.get()) != SQLITE_ROW)
        db_->Fail(QStringLiteral("Subscription table"));
    return int(sqlite3_column_int64(s.get(), 0));
}

void SubscriptionTable::ConvertServerForm(const char* sql) {
    Stmt s = db_->Prepare(sql);
    // The single UPDATE either finishes or changes no row, so a failure leaves the table as it
    // was.
    const int rc = sqlite3_step(s.get());
    if (rc != SQLITE_DONE) {
        const QString msg = QString::fromUtf8(sqlite3_errmsg(db_->get()));
        // A function error whose message starts with this text becomes DigitGroupError; any other
        // failure becomes TableError.
        if (msg.startsWith(u"Subscription record"))
            throw DigitGroupError(msg.toStdString());
        db_->Fail(QStringLiteral("Subscription table"));
    }
}

void SubscriptionTable::DecodeServerForm() {
    // One statement: it changes every record or, on a bad group, none.
    ConvertServerForm("UPDATE DBsT SET DB = decode_digits(DB, 'DB', rowid), "
                      "ControlPwd = decode_digits(ControlPwd, 'ControlPwd', rowid)");
}

void SubscriptionTable::EncodeServerForm() {
    ConvertServerForm("UPDATE DBsT SET DB = encode_digits(DB), ControlPwd = encode_digits(ControlPwd)");
}

void SubscriptionTable::PutAt(const char* where, const QString& db, const SubscriptionRecord& record) {
    // where must compare against ?1; the lowest matching rowid wins when several match.
    Stmt s = db_->Prepare(QByteArray("SELECT rowid FROM DBsT WHERE ") + where + " ORDER BY rowid LIMIT 1");
    db_->BindText(s.get(), 1, db);
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) {
        const qint64 row = sqlite3_column_int64(s.get(), 0);
        // The SELECT is finalized before the write, so no read is pending on the table while it
        // changes.
        s.reset();
        WriteRow(row, record);
    } else if (rc == SQLITE_DONE) {
        s.reset();
        InsertRow(record);
    } else {
        db_->Fail(QStringLiteral("Subscription table"));
    }
    // The write may add a row or change which rows a filter matches, so the view is rebuilt.
    ClearFilter();
}

void SubscriptionTable::PutRecord(const SubscriptionRecord& record) {
    // The key is cut as BindRecord will store DB, so a long DB finds the row it wrote earlier.
    PutAt("IFNULL(DB, '') = ?1 COLLATE ZFOLD", CutToSize(record.DB, FieldSize::DB), record);
}

void SubscriptionTable::PutServerRecord(const SubscriptionRecord& record) {
    SubscriptionRecord encoded = record;
    encoded.DB = EncodeDigits(record.DB);
    encoded.ControlPwd = EncodeDigits(record.ControlPwd);
    // The stored copy is encoded, and the lookup compares record.DB in plain form with each stored
    // DB decoded.
    PutAt("decode_digits_or_null(DB) = ?1 COLLATE ZFOLD", record.DB, encoded);
}

std::optional<SubscriptionRecord> SubscriptionTable::FindServerRecord(const QString& db) const {
    Stmt s = db_->Prepare(QByteArray("SELECT ") + SelectColumns +
                          " FROM DBsT WHERE decode_digits_or_null(DB) = ?1 COLLATE ZFOLD ORDER BY rowid LIMIT 1");
    db_->BindText(s.get(), 1, CutToSize(db, FieldSize::DB));
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        db_->Fail(QStringLiteral("Subscription table"));
    SubscriptionRecord r = ReadRecord(s.get(), 0);
    // Only DB and ControlPwd are decoded; the other fields come back as stored.
    r.DB = DecodeDigits(r.DB);
    r.ControlPwd = DecodeDigits(r.ControlPwd);
    return r;
}

bool SubscriptionTable::ServerNumberUsed(const char* where, const QString& number, const QString& db) const {
    // A DB that does not decode names no database db can be, so it counts as another one.
    Stmt s = db_->Prepare(QByteArray("SELECT 1 FROM DBsT WHERE ") + where +
                          " AND IFNULL(decode_digits_or_null(DB), '') <> ?2 COLLATE ZFOLD LIMIT 1");
    db_->BindText(s.get(), 1, number);
    db_->BindText(s.get(), 2, CutToSize(db, FieldSize::DB));
    const int rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        db_->Fail(QStringLiteral("Subscription table"));
    return rc == SQLITE_ROW;
}

bool SubscriptionTable::ServerRegistrationUsed(const QString& regNbr, const QString& db) const {
    return ServerNumberUsed("IFNULL(RegNbr, '') = ?1 COLLATE ZFOLD", CutToSize(regNbr, FieldSize::RegNbr),
                            db);
}

bool SubscriptionTable::ServerVatUsed(const QString& vatNbr, const QString& db) const {
    return ServerNumberUsed("IFNULL(VATNbr, '') = ?1 COLLATE ZFOLD", CutToSize(vatNbr, FieldSize::VATNbr),
                            db);
}

void SubscriptionTable::MarkFetched() {
    // The whole table is serialized, so the snapshot holds every row regardless of the filter.
    fetched_ = SaveToBytes();
}

std::optional<SubscriptionRecord> SubscriptionTable::FetchedRecord() const {
    if (fetched_.isEmpty() || Eof())
        return std::nullopt;
    // The snapshot is loaded into a temporary table and searched by the current rowid, so a row
    // appended since has no match and gives nullopt. Each call deserializes and checks the whole
    // snapshot.
    SubscriptionTable then;
    then.LoadFromBytes(fetched_);
    Stmt s = then.db_->Prepare(QByteArray("SELECT ") + SelectColumns + " FROM DBsT WHERE rowid = ?1");
    sqlite3_bind_int64(s.get(), 1, view_[pos_]);
    if (sqlite3_step(s.get()) != SQLITE_ROW)
        return std::nullopt;
    return ReadRecord(s.get(), 0);
}

qint64 SubscriptionTable::Generation() const {
    Stmt s = db_->Prepare("PRAGMA user_version");
    if (sqlite3_step(s.get()) != SQLITE_ROW)
        db_->Fail(QStringLiteral("Subscription table"));
    return sqlite3_column_int64(s.get(), 0);
}

std::optional<qint64> SubscriptionTable::HeaderGeneration(const QByteArray& header) {
    // user_version is the big-endian word at offset 60 of the header that starts with this text.
    static const QByteArray magic("SQLite format 3", 16);
    // The header is 100 bytes; the magic includes its terminating zero byte, 16 bytes in all.
    if (header.size() < 100 || !header.startsWith(magic))
        return std::nullopt;
    return qFromBigEndian<quint32>(header.constData() + 60);
}

SubscriptionTable::Version SubscriptionTable::TableVersion() const {
    Stmt s = db_->Prepare("PRAGMA application_id");
    if (sqlite3_step(s.get()) != SQLITE_ROW)
        db_->Fail(QStringLiteral("Subscription table"));
    return {Generation(), quint32(sqlite3_column_int64(s.get(), 0))};
}

std::optional<SubscriptionTable::Version> SubscriptionTable::HeaderVersion(const QByteArray& header) {
    const std::optional<qint64> generation = HeaderGeneration(header);
    if (!generation)
        return std::nullopt;
    // application_id is the big-endian word at offset 68.
    return Version{*generation, qFromBigEndian<quint32>(header.constData() + 68)};
}

void SubscriptionTable::SetNextVersion(qint64 generation) {
    SetGeneration(generation);
    quint32 stamp = 0;
    // 0 marks a table from before stamps, so the draw repeats until it is nonzero.
    while (stamp == 0)
        stamp = QRandomGenerator::system()->generate();
    // application_id is a signed 32-bit field; the same bits are read back unsigned.
    const QByteArray sql = "PRAGMA application_id = " + QByteArray::number(qint32(stamp));
    db_->Exec(sql.constData());
}

void SubscriptionTable::SetGeneration(qint64 generation) {
    // user_version is a 32-bit field of the file header.
    const QByteArray sql = "PRAGMA user_version = " + QByteArray::number(std::clamp<qint64>(generation, 0, 0x7fffffff));
    db_->Exec(sql.constData());
}
